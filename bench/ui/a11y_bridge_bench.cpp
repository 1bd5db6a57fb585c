// The accessibility bridge's per-frame cost with a 1000-row grid (10 000 nodes):
// comparing an unchanged tree, one changed label, a focus move and a scroll that
// moves every rectangle, against building the tree itself (what every frame with
// the bridge on pays anyway). Mirror only: no bus, so no listener costs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vorn_ui/atspi_bridge.hpp"

using namespace vorn::ui;

namespace {

constexpr int kRows = 1000;
constexpr int kCols = 9;

// Builds a window holding a table of kRows list-item rows, each with kCols label cells, so the
// tree has 1000 × 9 cells + 1000 rows + table + window = 10 002 nodes. Cells sit on a 40 px column
// pitch and a 20 px row pitch, 38 × 18 px each, shifted up by scroll. For example, r = 2, c = 3
// with scroll 7 gives {120, 33, 158, 51}. Only cell 0,0 takes first_label, and focused_row = -1
// leaves every row unfocused.
AccessNode grid_tree(double scroll = 0, int focused_row = -1, const std::string& first_label = "cell 0,0") {
    std::vector<AccessNode> rows;
    rows.reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
        std::vector<AccessNode> cells;
        cells.reserve(kCols);
        for (int c = 0; c < kCols; ++c) {
            AccessNode cell(Role::Label, r == 0 && c == 0 ? first_label : fmt::format("cell {},{}", r, c),
                            fmt::format("grid.cell:{}:{}", r, c));
            cell.rect = {40.0 * c, 20.0 * r - scroll, 40.0 * c + 38, 20.0 * r + 18 - scroll};
            cells.push_back(std::move(cell));
        }
        AccessNode row(Role::ListItem, fmt::format("row {}", r), fmt::format("grid.row:{}", r));
        row.rect = {0, 20.0 * r - scroll, 400, 20.0 * r + 18 - scroll};
        row.states.focusable = true;
        row.states.focused = r == focused_row;
        rows.push_back(std::move(row).with_children(std::move(cells)));
    }
    AccessNode grid(Role::Table, "Query results", "grid");
    grid.rect = {0, 0, 400, 800};
    AccessNode win(Role::Window, "Bench");
    win.rect = {0, 0, 1280, 800};
    return std::move(win).with_children({std::move(grid).with_children(std::move(rows))});
}

// A bridge with connect = false keeps only the mirror, so updates cost the tree diff and no bus
// traffic; the value returned by start is unwrapped straight away.
std::unique_ptr<AtspiBridge> mirror() {
    AtspiOptions o;
    o.app_name = "bench";
    o.connect = false;
    return std::move(*AtspiBridge::start(std::move(o)));
}

void BM_BuildTreeOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(grid_tree());
}

// A fresh bridge each iteration makes every update a first publication of all nodes.
void BM_FirstPublication(benchmark::State& state) {
    const AccessNode tree = grid_tree();
    for (auto _ : state) {
        auto b = mirror();
        b->update(tree, {});
        benchmark::DoNotOptimize(b->object_count());
    }
}

// The untimed first update fills the mirror, so the loop measures a diff that finds nothing
// changed.
void BM_UpdateUnchanged(benchmark::State& state) {
    const AccessNode tree = grid_tree();
    auto b = mirror();
    b->update(tree, {});
    for (auto _ : state) b->update(tree, {});
    state.counters["nodes"] = static_cast<double>(b->object_count());
}

// The two trees differ only in the label of cell 0,0. Alternating between them, and starting with
// c because a is already published, makes every timed update see exactly one change.
void BM_UpdateOneLabel(benchmark::State& state) {
    const AccessNode a = grid_tree(0, -1, "first");
    const AccessNode c = grid_tree(0, -1, "second");
    auto b = mirror();
    b->update(a, {});
    bool flip = false;
    for (auto _ : state) {
        b->update(flip ? a : c, {});
        flip = !flip;
    }
}

// Rows 10 and 11 swap focus on each update, which is two state changes per iteration.
void BM_UpdateFocusMoves(benchmark::State& state) {
    const AccessNode a = grid_tree(0, 10);
    const AccessNode c = grid_tree(0, 11);
    auto b = mirror();
    b->update(a, {});
    bool flip = false;
    for (auto _ : state) {
        b->update(flip ? a : c, {});
        flip = !flip;
    }
}

// A scroll of 7 px moves the rectangle of every row and cell, so every node except the table and
// window differs between the two trees.
void BM_UpdateScrolled(benchmark::State& state) {
    const AccessNode a = grid_tree(0);
    const AccessNode c = grid_tree(7);
    auto b = mirror();
    b->update(a, {});
    bool flip = false;
    for (auto _ : state) {
        b->update(flip ? a : c, {});
        flip = !flip;
    }
}

}  // namespace

BENCHMARK(BM_BuildTreeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPublication)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateOneLabel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateFocusMoves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateScrolled)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
