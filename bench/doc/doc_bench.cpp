// Typing into a shared text one keystroke at a time, and opening a large workspace.
// Baselines: the same keystrokes into a plain std::string.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "vorn_doc/persist.hpp"

namespace vd = vorn::doc;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t KEYSTROKES = 100'000;

// Where the caret goes for keystroke i of n: at the end, or wandering through the text.
std::size_t caret(bool wander, std::size_t i, std::mt19937& rng) {
    if (!wander || i == 0) return i;
    return rng() % (i + 1);
}

void BM_TypeIntoText(benchmark::State& state) {
    bool wander = state.range(0) != 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vd::Document doc;
        auto text = *doc.put_object(vd::ROOT, "t", vd::ObjType::Text);
        std::mt19937 rng(7);
        state.ResumeTiming();
        for (std::size_t i = 0; i < KEYSTROKES; ++i) {
            if (!doc.splice_text(text, caret(wander, i, rng), 0, "x")) state.SkipWithError("splice failed");
        }
        state.PauseTiming();
        bytes = doc.save().size();
        state.ResumeTiming();
    }
    // Seconds per keystroke ("1.5u" is 1.5 microseconds).
    state.counters["per_key"] = benchmark::Counter(static_cast<double>(KEYSTROKES),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    state.counters["saved_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TypeIntoText)->Arg(0)->Arg(1)->ArgNames({"wander"})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TypeIntoStringBaseline(benchmark::State& state) {
    bool wander = state.range(0) != 0;
    for (auto _ : state) {
        std::string s;
        std::mt19937 rng(7);
        for (std::size_t i = 0; i < KEYSTROKES; ++i) s.insert(caret(wander, i, rng), 1, 'x');
        benchmark::DoNotOptimize(s.data());
    }
    state.counters["per_key"] = benchmark::Counter(static_cast<double>(KEYSTROKES),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypeIntoStringBaseline)->Arg(0)->Arg(1)->ArgNames({"wander"})->Unit(benchmark::kMillisecond);

fs::path bench_folder() {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("vorn-doc-bench-" + std::to_string(::getpid()));
}

std::uintmax_t folder_size(const fs::path& p) {
    std::uintmax_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

// 100 000 changes written through the real log writer, one keystroke each.
void BM_OpenWorkspace(benchmark::State& state) {
    fs::path folder = bench_folder();
    fs::remove_all(folder);
    {
        auto doc = vd::persist::open_folder(folder);
        if (!doc) {
            state.SkipWithError(doc.error().c_str());
            return;
        }
        auto text = *doc->put_object(vd::ROOT, "t", vd::ObjType::Text);
        for (std::size_t i = 1; i < KEYSTROKES; ++i) (void)doc->splice_text(text, i - 1, 0, "y");
    }
    std::size_t changes = 0;
    for (auto _ : state) {
        auto doc = vd::persist::open_folder(folder);
        changes = doc->changes().size();
        benchmark::DoNotOptimize(changes);
    }
    state.counters["changes"] = static_cast<double>(changes);
    state.counters["disk_bytes"] = static_cast<double>(folder_size(folder));
    fs::remove_all(folder);
}
BENCHMARK(BM_OpenWorkspace)->Unit(benchmark::kMillisecond)->Iterations(3);

// The per-frame call when nobody wrote anything, over a folder of 50 other actors' logs.
// Baseline: one stat of each log, the check without inotify.
void BM_SyncWhenIdle(benchmark::State& state) {
    fs::path folder = bench_folder();
    fs::remove_all(folder);
    for (int i = 0; i < 50; ++i) {
        auto writer = vd::persist::open_folder(folder);
        (void)writer->put(vd::ROOT, "k" + std::to_string(i), std::int64_t{i});
    }
    auto doc = vd::persist::open_folder(folder);
    doc->sync();
    for (auto _ : state) benchmark::DoNotOptimize(doc->sync());
    fs::remove_all(folder);
}
BENCHMARK(BM_SyncWhenIdle);

void BM_StatEveryLogBaseline(benchmark::State& state) {
    fs::path folder = bench_folder();
    fs::remove_all(folder);
    for (int i = 0; i < 50; ++i) {
        auto writer = vd::persist::open_folder(folder);
        (void)writer->put(vd::ROOT, "k", std::int64_t{i});
    }
    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(folder / "changes")) logs.push_back(e.path());
    for (auto _ : state) {
        std::uintmax_t total = 0;
        for (const auto& p : logs) total += fs::file_size(p);
        benchmark::DoNotOptimize(total);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_StatEveryLogBaseline);

}  // namespace

BENCHMARK_MAIN();
