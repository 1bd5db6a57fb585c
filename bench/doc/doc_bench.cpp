// Typing into a shared text, the editor's keystroke path, bulk deletes, opening a large
// workspace and syncing a folder of many past launches.
// Baselines: the same edits into a plain std::string; the whole-text diff the editor used
// before; one stat of each log.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <malloc.h>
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

void per_key(benchmark::State& state, std::size_t keys) {
    // Seconds per keystroke ("1.5u" is 1.5 microseconds).
    state.counters["per_key"] = benchmark::Counter(static_cast<double>(keys),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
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
    per_key(state, KEYSTROKES);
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
    per_key(state, KEYSTROKES);
}
BENCHMARK(BM_TypeIntoStringBaseline)->Arg(0)->Arg(1)->ArgNames({"wander"})->Unit(benchmark::kMillisecond);

// A text of `n` characters in lines of 60.
vd::ObjId filled_text(vd::Document& doc, std::size_t n) {
    auto text = *doc.put_object(vd::ROOT, "t", vd::ObjType::Text);
    std::string line(59, 'a');
    line += '\n';
    std::string all;
    while (all.size() < n) all += line;
    all.resize(n);
    (void)doc.splice_text(text, 0, 0, all);
    return text;
}

// The editor's keystroke path: one splice at the caret in a 100 000-character text, the
// caret wandering. Each iteration types a character and deletes one, keeping the size.
void BM_EditorKeystroke(benchmark::State& state) {
    vd::Document doc;
    auto text = filled_text(doc, 100'000);
    std::mt19937 rng(3);
    for (auto _ : state) {
        std::size_t at = rng() % 100'000;
        (void)doc.splice_text(text, at, 0, "x");
        (void)doc.splice_text(text, at, 1, "");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_EditorKeystroke)->Unit(benchmark::kMicrosecond);

// Baseline: the whole-text diff the editor's path took before.
void BM_DiffedKeystrokeBaseline(benchmark::State& state) {
    vd::Document doc;
    auto text = filled_text(doc, 100'000);
    std::string buffer = doc.text(text);
    std::mt19937 rng(3);
    for (auto _ : state) {
        std::size_t at = rng() % 100'000;
        buffer.insert(at, 1, 'x');
        (void)doc.splice_text_diffed(text, buffer);
        buffer.erase(at, 1);
        (void)doc.splice_text_diffed(text, buffer);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_DiffedKeystrokeBaseline)->Unit(benchmark::kMicrosecond);

// Pasting a 1 MB script, then select-all delete of it.
void BM_PasteAndDeleteAll(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    std::string script(n, 's');
    double paste_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vd::Document doc;
        auto text = *doc.put_object(vd::ROOT, "t", vd::ObjType::Text);
        auto t0 = std::chrono::steady_clock::now();
        (void)doc.splice_text(text, 0, 0, script);
        paste_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.ResumeTiming();
        if (!doc.splice_text(text, 0, n, "")) state.SkipWithError("delete failed");
        state.PauseTiming();
        { vd::Document gone = std::move(doc); }  // tearing down is not part of the delete
        state.ResumeTiming();
    }
    state.counters["paste_ms"] = paste_ms;
}
BENCHMARK(BM_PasteAndDeleteAll)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Another instance pastes a script and deletes it again; this replica merges both with
// patches on, as the code editor runs.
void BM_RemotePasteAndDeleteWithPatches(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    vd::Document other;
    auto text = *other.put_object(vd::ROOT, "t", vd::ObjType::Text);
    auto base = other.changes();
    (void)other.splice_text(text, 0, 0, std::string(n, 'p'));
    (void)other.splice_text(text, 0, n, "");
    auto edits = other.changes_since(std::vector<vd::ChangeHash>{base.back().hash});
    std::size_t patches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vd::Document doc;
        doc.apply_changes(base);
        doc.record_patches(true);
        state.ResumeTiming();
        doc.apply_changes(edits);
        patches = doc.take_patches().size();
        state.PauseTiming();
        { vd::Document gone = std::move(doc); }
        state.ResumeTiming();
    }
    state.counters["patches"] = static_cast<double>(patches);
}
BENCHMARK(BM_RemotePasteAndDeleteWithPatches)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: erasing the same string.
void BM_DeleteAllStringBaseline(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::string s(n, 's');
        state.ResumeTiming();
        s.erase(0, n);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_DeleteAllStringBaseline)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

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

// Bytes the allocator has handed out and not taken back.
std::size_t heap_bytes() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// `changes` keystrokes written through the real log writer, one change each; reports the
// bytes on disk, and the opening's time and heap.
void BM_OpenWorkspace(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    fs::path folder = bench_folder();
    fs::remove_all(folder);
    {
        auto doc = vd::persist::open_folder(folder);
        if (!doc) {
            state.SkipWithError(doc.error().c_str());
            return;
        }
        auto text = *doc->put_object(vd::ROOT, "t", vd::ObjType::Text);
        std::mt19937 rng(1);
        for (std::size_t i = 1; i < n; ++i) (void)doc->splice_text(text, rng() % i, 0, "y");
    }
    // The first opening reads every log and writes a snapshot; later ones start from it.
    auto t0 = std::chrono::steady_clock::now();
    double first_heap = 0;
    {
        std::size_t heap = heap_bytes();
        auto doc = vd::persist::open_folder(folder);
        first_heap = static_cast<double>(heap_bytes() - heap);
    }
    double first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    double heap = 0;
    std::size_t length = 0;
    for (auto _ : state) {
        std::size_t before = heap_bytes();
        auto doc = vd::persist::open_folder(folder);
        heap = static_cast<double>(heap_bytes() - before);
        auto t = vd::as_object(doc->get(vd::ROOT, "t"));
        length = t ? doc->length(t->id) : 0;
        benchmark::DoNotOptimize(length);
    }
    state.counters["text_length"] = static_cast<double>(length);
    state.counters["disk_bytes"] = static_cast<double>(folder_size(folder));
    state.counters["heap_MiB"] = heap / (1 << 20);
    state.counters["first_open_ms"] = first_ms;
    state.counters["first_open_heap_MiB"] = first_heap / (1 << 20);
    fs::remove_all(folder);
}
BENCHMARK(BM_OpenWorkspace)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A folder of `launches` finished launches' logs, one change each, written directly in
// the log format (8-byte magic; length, ~length, SHA-256, change).
void write_past_launches(const fs::path& folder, std::size_t launches) {
    fs::create_directories(folder / "changes");
    for (std::size_t i = 0; i < launches; ++i) {
        vd::Document doc;
        (void)doc.put(vd::ROOT, "k" + std::to_string(i % 50), static_cast<std::int64_t>(i));
        const vd::Change& c = doc.changes().back();
        std::string rec = "VDOCLOG1";
        auto len = static_cast<std::uint32_t>(c.bytes.size());
        for (std::uint32_t v : {len, ~len})
            for (int b = 0; b < 4; ++b) rec += static_cast<char>(v >> (8 * b));
        rec.append(c.hash.begin(), c.hash.end());
        rec.append(c.bytes.begin(), c.bytes.end());
        std::ofstream(folder / "changes" / (vd::to_hex(doc.actor()) + ".log"), std::ios::binary) << rec;
    }
}

// The per-frame sync() in a workspace of many past launches, with another instance typing
// now and then; reports the 99th percentile of single calls.
void BM_SyncPastLaunches(benchmark::State& state) {
    auto launches = static_cast<std::size_t>(state.range(0));
    fs::path folder = bench_folder();
    fs::remove_all(folder);
    write_past_launches(folder, launches);
    auto doc = vd::persist::open_folder(folder);
    auto other = vd::persist::open_folder(folder);
    std::vector<double> samples;
    std::size_t frame = 0;
    for (auto _ : state) {
        if (++frame % 10 == 0) (void)other->put(vd::ROOT, "typing", static_cast<std::int64_t>(frame));
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(doc->sync());
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["p50_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[samples.size() * 99 / 100];
        state.counters["max_us"] = samples.back();
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_SyncPastLaunches)->Arg(1000)->Arg(3650)->Iterations(5000);

// Baseline: one stat of each log, the check without inotify.
void BM_StatEveryLogBaseline(benchmark::State& state) {
    fs::path folder = bench_folder();
    fs::remove_all(folder);
    write_past_launches(folder, static_cast<std::size_t>(state.range(0)));
    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(folder / "changes")) logs.push_back(e.path());
    for (auto _ : state) {
        std::uintmax_t total = 0;
        for (const auto& p : logs) total += fs::file_size(p);
        benchmark::DoNotOptimize(total);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_StatEveryLogBaseline)->Arg(3650)->Unit(benchmark::kMicrosecond);

// An own keystroke, stored durably, in a workspace of many past launches.
void BM_PersistedKeystroke(benchmark::State& state) {
    fs::path folder = bench_folder();
    fs::remove_all(folder);
    write_past_launches(folder, static_cast<std::size_t>(state.range(0)));
    auto doc = vd::persist::open_folder(folder);
    auto text = *doc->put_object(vd::ROOT, "t", vd::ObjType::Text);
    std::size_t n = 0;
    for (auto _ : state) {
        (void)doc->splice_text(text, n / 2, 0, "x");
        ++n;
        doc->sync();
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_PersistedKeystroke)->Arg(3650)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
