// Frame cost of the views at 1280×800 against an empty frame in the same run:
// a 1000 × 50 grid of mixed cells and a schema tree with 2000 expanded rows;
// and the cost of adopting a 1000 × 50 result (warm and cold text cache).
// Prints the medians and the ratios to the empty frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <fmt/format.h>
#include <vorn_ui/canvas.hpp>
#include <vorn_ui/text.hpp>
#include <vorn_ui/theme.hpp>

#include "views/result_grid.hpp"
#include "views/schema_tree.hpp"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// Each cell's kind comes from (i + c) % 5, so every row cycles through integer, double, text, null
// and blob, shifted by one position per row. With 50 columns, each kind appears 10 times in each
// row. Example: row 2, column 0 gives 2, a text cell "text value 2 in column 0"; row 0, column 3
// gives 3, a null cell.
dbc::QueryResult mixed_result(std::size_t rows, std::size_t columns) {
    dbc::QueryResult r;
    r.returned_rows = true;
    for (std::size_t c = 0; c < columns; ++c) r.columns.push_back(fmt::format("column_{}", c));
    for (std::size_t i = 0; i < rows; ++i) {
        dbc::Row row;
        for (std::size_t c = 0; c < columns; ++c) {
            switch ((i + c) % 5) {
                case 0: row.emplace_back(static_cast<std::int64_t>(i * 37 + c)); break;
                case 1: row.emplace_back(static_cast<double>(i) * 1.25 + static_cast<double>(c)); break;
                case 2: row.emplace_back(fmt::format("text value {} in column {}", i, c)); break;
                case 3: row.emplace_back(dbc::NullCell{}); break;
                default: row.emplace_back(dbc::BlobCell{i * 3 + c}); break;
            }
        }
        r.rows.push_back(std::move(row));
    }
    return r;
}

// Builds 100 tables of 19 columns each. Odd columns are TEXT and even ones are INTEGER, column 0
// is the primary key, and columns whose index divides by 3 are not null. The table's second field
// is true only for every tenth table.
dbc::Catalog wide_catalog() {
    dbc::CatalogSchema schema{"main", {}};
    for (int t = 0; t < 100; ++t) {
        dbc::CatalogTable table{fmt::format("table_{}", t), t % 10 == 0, t * 11, {}, {}, {}};
        for (int c = 0; c < 19; ++c) {
            dbc::TableColumn col;
            col.name = fmt::format("col_{}", c);
            col.data_type = c % 2 ? "TEXT" : "INTEGER";
            col.kind = c % 2 ? dbc::ColumnKind::Text : dbc::ColumnKind::Integer;
            col.primary_key = c == 0;
            col.not_null = c % 3 == 0;
            table.columns.push_back(std::move(col));
        }
        schema.tables.push_back(std::move(table));
    }
    return {schema};
}

// Each benchmark makes its own Frame, so every frame measurement uses the same canvas size,
// renderer and dark theme as the empty baseline.
struct Frame {
    vorn::ui::Canvas canvas{kWidth, kHeight};
    vorn::ui::TextRenderer text;
    vorn::ui::Theme theme = vorn::ui::Theme::dark_theme();
};

// This is the baseline. main divides the median of every other "Frame" benchmark by this median.
void BM_EmptyFrame(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        f.canvas.begin_frame(1.0, f.theme.surface);
        f.canvas.end_frame();
    }
}

void BM_GridFrame(benchmark::State& state) {
    Frame f;
    const dbc::QueryResult result = mixed_result(1000, 50);
    dbc::ResultGrid grid;
    grid.rect = {0, 0, kWidth, kHeight};
    // The result is adopted before the timed loop, so the grid frame time excludes set_result,
    // which is measured on its own below.
    grid.set_result(result, f.text);
    // step % 40 < 20 scrolls down for 20 frames, then up for 20, so the view moves back and forth
    // near the top instead of drifting to the end.
    std::int64_t step = 0;
    for (auto _ : state) {
        // Scroll a little each frame, as a user reading the grid does.
        grid.scroll_rows((step++ % 40 < 20) ? 1 : -1, result.rows.size());
        vorn::ui::Scene& scene = f.canvas.begin_frame(1.0, f.theme.surface);
        // Heights are measured in every frame before painting, so their cost counts in the frame
        // time.
        grid.measure_heights(f.text);
        grid.paint(scene, f.text, f.theme, result);
        f.canvas.end_frame();
    }
}

void BM_TreeFrame(benchmark::State& state) {
    Frame f;
    const dbc::Catalog catalog = wide_catalog();
    dbc::SchemaTree tree;
    tree.rect = {0, 0, 280, kHeight};
    // Every table is toggled before rows are rebuilt, so the rebuilt row list holds each table and
    // its columns.
    for (const auto& t : catalog[0].tables) tree.toggle_table("main", t.name);
    tree.rebuild_rows(catalog);
    // 100 tables times (1 table row + 19 column rows) gives 2000 rows, plus one more row. Any
    // other count means the setup changed, and the benchmark is reported as skipped.
    if (tree.rows.size() != 2001) state.SkipWithError("expected 2001 rows");
    std::int64_t step = 0;
    for (auto _ : state) {
        tree.scroll_rows((step++ % 40 < 20) ? 1 : -1);
        vorn::ui::Scene& scene = f.canvas.begin_frame(1.0, f.theme.surface);
        tree.paint(f.text, scene, f.theme, catalog);
        f.canvas.end_frame();
    }
}

void BM_SetResultWarm(benchmark::State& state) {
    vorn::ui::TextRenderer text;
    const dbc::QueryResult result = mixed_result(1000, 50);
    dbc::ResultGrid grid;
    for (auto _ : state) {
        // The same renderer is reused across iterations, so only the first iteration is cold and
        // every later one finds its text already cached.
        grid.set_result(result, text);
        benchmark::DoNotOptimize(grid.column_widths.data());
    }
}

void BM_SetResultCold(benchmark::State& state) {
    vorn::ui::TextRenderer text;
    const dbc::QueryResult result = mixed_result(1000, 50);
    dbc::ResultGrid grid;
    for (auto _ : state) {
        // Clearing the cache is kept out of the timing, so each timed set_result starts with an
        // empty text cache.
        state.PauseTiming();
        text.clear_cache();
        state.ResumeTiming();
        grid.set_result(result, text);
        benchmark::DoNotOptimize(grid.column_widths.data());
    }
}

constexpr int kRepetitions = 7;
// With aggregates only, each benchmark reports mean, median and standard deviation over 7
// repetitions. The reporter keeps only the median.
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_GridFrame)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_TreeFrame)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_SetResultWarm)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_SetResultCold)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Filled by MedianReporter while the benchmarks run and read by main afterwards, keyed by
// benchmark function name.
std::map<std::string, double> g_median_ms;

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Only aggregate runs carry an aggregate name. Per-repetition runs are skipped here.
            if (run.aggregate_name == "median")
                g_median_ms[run.run_name.function_name] = run.GetAdjustedRealTime();  // in the run's unit (ms)
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // If the empty frame did not run, operator[] yields 0, and the empty > 0 check then drops
    // every ratio.
    const double empty = g_median_ms["BM_EmptyFrame"];
    // Skips benchmarks that a filter left out. A target of 0 prints no verdict. Example: a grid
    // median of 3.0 ms with an empty median of 0.5 ms prints "6.0x the empty frame" and "target
    // under 6 ms: met".
    auto line = [&](const char* name, const char* what, double target) {
        const auto it = g_median_ms.find(name);
        if (it == g_median_ms.end()) return;
        std::printf("%-40s median %.3f ms", what, it->second);
        if (empty > 0 && std::string(name).find("Frame") != std::string::npos)
            std::printf("  (%.1fx the empty frame)", it->second / empty);
        if (target > 0) std::printf("  target under %.0f ms: %s", target, it->second < target ? "met" : "MISSED");
        std::printf("\n");
    };
    line("BM_EmptyFrame", "empty 1280x800 frame", 0);
    line("BM_GridFrame", "grid 1000x50 frame", 6);
    line("BM_TreeFrame", "tree 2000 expanded rows frame", 0);
    line("BM_SetResultWarm", "set_result 1000x50, warm text cache", 20);
    line("BM_SetResultCold", "set_result 1000x50, cold text cache", 20);
    benchmark::Shutdown();
}
