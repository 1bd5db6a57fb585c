# The two commands of the README, and a few more for developers.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= 2

.PHONY: all deps configure build test run bench fuzz sanitize clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Unit and integration tests; the throwaway PostgreSQL and MariaDB servers are
# started and stopped by ctest fixtures around the tests that need them.
test: build
	cd $(BUILD) && ctest --output-on-failure

run: build
	@if [ -x $(BUILD)/apps/db-client/db-client ]; then \
		$(BUILD)/apps/db-client/db-client; \
	else \
		echo "The db-client program is not part of this build yet; the libraries and their tests are."; \
	fi

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# libFuzzer targets, built with clang into their own folder; never part of `make test`.
fuzz: deps
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(BUILD)-fuzz -G Ninja -DDBC_FUZZ=ON -DDBC_BENCH=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_all
	@set -e; for f in $(BUILD)-fuzz/fuzz/fuzz_*; do \
		name=$$(basename $$f); corpus=$$(find fuzz -type d -path "*/corpus/$$name" | head -n 1); \
		work=$(BUILD)-fuzz/corpus/$$name; mkdir -p $$work; \
		echo "== $$name"; $$f -max_total_time=60 $$work $$corpus; \
	done

# Unit tests under address and undefined-behaviour sanitizers.
sanitize: deps
	cmake -S . -B $(BUILD)-asan -G Ninja -DSANITIZE=ON -DDBC_BENCH=OFF
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -L unit

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz
