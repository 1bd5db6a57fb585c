# The two commands of the README, and a few more for developers.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= 2

# Where `make install` puts the program, its desktop entry and icon (XDG user places by default).
PREFIX ?= $(HOME)/.local
ARGS ?=

.PHONY: all deps configure build test run install bench fuzz sanitize clean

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

# Builds only the program, then opens it (ARGS=--empty for the empty workspace).
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target db-client
	$(BUILD)/apps/db-client/db-client $(ARGS)

install: configure
	cmake --build $(BUILD) -j $(JOBS) --target db-client
	cmake --install $(BUILD) --prefix $(PREFIX)
	-update-desktop-database $(PREFIX)/share/applications 2>/dev/null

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
