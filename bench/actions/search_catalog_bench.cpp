// Replacing a provider's 50 000 entries and querying them with typed prefixes
// (targets: a replacement under 200 ms, a query under 2 ms), against a plain
// scan of the folded search texts as the baseline.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn_actions/search_catalog.hpp"
#include "vorn_actions/search_text.hpp"

using namespace vorn::actions;

namespace {

// The workload loop stops at exactly this many entries, and both of its vectors are reserved to
// it.
constexpr std::size_t entry_count = 50'000;
// The catalog is built for this provider name, and every entry's address and every replace call
// use it too, so they must all agree.
constexpr const char* provider = "Database";

// Twenty words, the last two with non-ASCII letters, so folding also meets multi-byte UTF-8 text.
const char* const words[] = {"orders", "customer", "invoice", "product", "shipment", "warehouse", "payment",
                             "account", "session", "event", "metric", "report", "region", "supplier",
                             "category", "employee", "ledger", "audit", "zürich", "été"};
const char* const types[] = {"integer", "text", "timestamp", "numeric", "boolean", "uuid"};

struct Workload {
    std::vector<SearchEntry> entries;
    std::vector<Resource> resources;
};

// Schemas of tables of columns, named from a small vocabulary like real catalogs.
Workload make_workload() {
    Workload w;
    w.entries.reserve(entry_count);
    w.resources.reserve(entry_count);
    constexpr std::size_t word_count = std::size(words);
    // One entry per i. For i = 0: schema "orders_s0", table "orders_customer0", column
    // "orders_id", type "integer". Since 7 and 20 share no factor, the column word cycles through
    // all twenty words. Appending i to the id keeps each id unique even when the names repeat.
    for (std::size_t i = 0; w.entries.size() < entry_count; ++i) {
        auto schema = std::string(words[i % word_count]) + "_s" + std::to_string(i % 7);
        auto table = std::string(words[(i / 3) % word_count]) + "_" + words[(i / 5 + 1) % word_count] +
                     std::to_string(i / 20);
        auto column = std::string(words[(i * 7) % word_count]) + "_id";
        auto type = types[i % std::size(types)];
        auto id = "column/conn/" + schema + "/" + table + "/" + column + std::to_string(i);
        w.resources.push_back(Resource{"database.column", id, column, {ActionSpec{.id = "browse", .label = "Browse"}}});
        w.entries.push_back(SearchEntry{column, schema + "." + table + " · " + type,
                                        ActionAddress{provider, "database.column", id, "browse"},
                                        schema + " " + table + " " + column + " " + type});
    }
    return w;
}

const Workload& workload() {
    // Built once, on first use, and shared by every benchmark, so building it is never timed.
    static const Workload w = make_workload();
    return w;
}

SearchCatalog& filled_catalog() {
    static SearchCatalog catalog({provider});
    // The lambda runs only on the first call, so the replace happens once however many query
    // benchmarks use the catalog.
    static bool ready = [] {
        const auto& w = workload();
        return catalog.replace_provider(provider, w.entries, w.resources).has_value();
    }();
    (void)ready;
    return catalog;
}

// Prefixes of "warehouse_", one to ten characters long, as typed.
std::string typed_prefix(std::int64_t length) {
    static const std::string typed = "warehouse_";
    // Lengths run from 1 to 10, and "warehouse_" has 10 characters: 4 gives "ware", 10 the whole
    // text.
    return typed.substr(0, static_cast<std::size_t>(length));
}

void BM_ReplaceProvider(benchmark::State& state) {
    SearchCatalog catalog({provider});
    const auto& w = workload();
    for (auto _ : state) {
        // The copies are made with the timer paused, because replace_provider consumes them by
        // move, so only the replacement itself is measured.
        state.PauseTiming();
        auto entries = w.entries;
        auto resources = w.resources;
        state.ResumeTiming();
        auto replaced = catalog.replace_provider(provider, std::move(entries), std::move(resources));
        benchmark::DoNotOptimize(replaced);
    }
    state.counters["entries"] = static_cast<double>(w.entries.size());
    state.counters["target_ms"] = 200;
}
// Five fixed iterations, each replacing the full 50 000 entries.
BENCHMARK(BM_ReplaceProvider)->Unit(benchmark::kMillisecond)->Iterations(5);

// Baseline: only folding the three texts of every entry, the least any index must do.
void BM_ReplaceBaselineFoldOnly(benchmark::State& state) {
    const auto& w = workload();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& entry : w.entries) {
            bytes += normalize_search_text(entry.title).size() + normalize_search_text(entry.subtitle).size() +
                     normalize_search_text(entry.search_text).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReplaceBaselineFoldOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QueryPrefix(benchmark::State& state) {
    auto& catalog = filled_catalog();
    auto query = typed_prefix(state.range(0));
    std::size_t total = 0;
    for (auto _ : state) {
        auto page = catalog.query_page(query, 0, 50);
        // Only the last iteration's total is kept, and it is reported as the match count.
        total = page.total;
        benchmark::DoNotOptimize(page);
    }
    state.counters["matches"] = static_cast<double>(total);
    // Given in microseconds, to match this benchmark's unit: 2000 µs is the 2 ms target.
    state.counters["target_us"] = 2000;
}
BENCHMARK(BM_QueryPrefix)->DenseRange(1, 10)->Unit(benchmark::kMicrosecond);

// Baseline: fold every search text once, then scan them all for the folded query.
void BM_QueryPrefixBaselineScan(benchmark::State& state) {
    // Folded once across all the lengths, so only the scan is timed.
    static const std::vector<std::string> folded = [] {
        std::vector<std::string> out;
        for (const auto& entry : workload().entries) out.push_back(normalize_search_text(entry.search_text));
        return out;
    }();
    // The query is folded the same way as the texts, so both sides are compared in the same form.
    auto query = normalize_search_text(typed_prefix(state.range(0)));
    for (auto _ : state) {
        std::size_t matches = 0;
        // find matches anywhere in the text, not only at the start of a word, so this counts every
        // entry that contains the query.
        for (const auto& text : folded) matches += text.find(query) != std::string::npos;
        benchmark::DoNotOptimize(matches);
    }
}
// A step of 3 runs lengths 1, 4, 7 and 10.
BENCHMARK(BM_QueryPrefixBaselineScan)->DenseRange(1, 10, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
