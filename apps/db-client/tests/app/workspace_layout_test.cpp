/*
 * Tests the workspace layout functions. chrome_metrics turns three numbers into chrome sizes that
 * have minimums. compute_regions turns a RegionInputs into rectangles for the navigator, content,
 * scrim, schema tree, empty state, editor, divider and grid, and editor_height is checked on its
 * own. step_navigator and toggle_shown drive a FlapState across width changes and time steps.
 * Every layout test starts from the same inputs helper and changes only the fields it checks, so
 * expected numbers depend on those defaults.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/workspace_layout.hpp"

using namespace dbc;
using vorn::ui::FlapMode;
using vorn::ui::FlapState;
using vorn::ui::Rect;
using vorn::ui::WidthClass;

namespace {

// Shared defaults for every layout test. The automatic editor height in EditorHeightRule (2 × 16 +
// 64 = 96) comes straight from line_height 16 and content_height 64, so changing them changes
// those expectations.
RegionInputs inputs(double width, double height = 800) {
    RegionInputs in;
    in.bounds = {0, 0, width, height};
    in.metrics = chrome_metrics(8, 15, 14);
    in.connections = 3;
    in.line_height = 16;
    in.content_height = 64;
    return in;
}

}  // namespace

// With (0, 5, 5) each field lands on its minimum (38, 40, 26, 26). With (8, 20, 18) each field is
// larger, which shows the minimums only lift small inputs.
TEST(WorkspaceLayout, ChromeMetricsHaveFloors) {
    const auto small = chrome_metrics(0, 5, 5);
    EXPECT_EQ(small.header, 38);
    EXPECT_EQ(small.toolbar, 40);
    EXPECT_EQ(small.results_header, 26);
    EXPECT_EQ(small.button, 26);
    const auto big = chrome_metrics(8, 20, 18);
    EXPECT_EQ(big.header, 48);
    EXPECT_EQ(big.toolbar, 42);
    EXPECT_EQ(big.results_header, 28);
    EXPECT_EQ(big.button, 36);
}

// Rects are {x0, y0, x1, y1}. At 820 and above the navigator docks, so content starts at x 268.
// Below 820 the content keeps the full width and an open navigator lies over it with a scrim.
// Closed, a docked navigator shrinks to zero width, while a narrow one slides to −268..0. At 200
// the navigator is cut to the window width.
TEST(WorkspaceLayout, NarrowAndWideRegions) {
    struct Case {
        double width, reveal, slide;
        Rect navigator, content;
        bool scrim;
    };
    const Case cases[] = {
        {1280, 1, 1, {0, 0, 268, 800}, {268, 0, 1280, 800}, false},
        {1280, 0, 0, {0, 0, 0, 800}, {0, 0, 1280, 800}, false},
        {820, 1, 1, {0, 0, 268, 800}, {268, 0, 820, 800}, false},
        {819.9, 1, 1, {0, 0, 268, 800}, {0, 0, 819.9, 800}, true},
        {819.9, 0, 0, {-268, 0, 0, 800}, {0, 0, 819.9, 800}, false},
        {200, 1, 1, {0, 0, 200, 800}, {0, 0, 200, 800}, true},
    };
    for (const auto& c : cases) {
        auto in = inputs(c.width);
        in.reveal = c.reveal;
        in.slide = c.slide;
        const auto r = compute_regions(in);
        EXPECT_EQ(r.navigator, c.navigator) << c.width << " reveal " << c.reveal;
        EXPECT_EQ(r.content, c.content) << c.width;
        // Whether there is a scrim is read only from whether its rect is empty.
        EXPECT_EQ(!r.scrim.is_empty(), c.scrim) << c.width;
    }
}

// Two connections put the tree 36 units lower than none (88 against 52), and every other term is
// the same, so each connection adds 18.
TEST(WorkspaceLayout, SchemaTreeStartsBelowTheConnections) {
    auto in = inputs(1280);
    in.connections = 2;
    EXPECT_EQ(compute_regions(in).schema_tree.y0, 30 + 16 + 32 + 88);
    in.connections = 0;
    EXPECT_EQ(compute_regions(in).schema_tree.y0, 30 + 16 + 32 + 52);
}

// With no connections, each of the three tabs shows the empty state over the whole content area
// below the header (x from 268 at width 1280) and leaves the editor empty.
TEST(WorkspaceLayout, EmptyWorkspaceShowsTheEmptyStateInEveryTab) {
    for (auto tab : {QueryTab, DataTab, StructureTab}) {
        auto in = inputs(1280);
        in.connections = 0;
        in.tab = tab;
        const auto r = compute_regions(in);
        EXPECT_EQ(r.empty_state, (Rect{268, in.metrics.header, 1280, 800}));
        EXPECT_TRUE(r.editor.is_empty());
    }
}

TEST(WorkspaceLayout, EditorHeightRule) {
    const auto metrics = chrome_metrics(8, 15, 14);
    struct Case {
        const char* what;
        double height;  // window
        bool manual;
        double query_height;
        double expected;
    };
    // top = header + toolbar; available = height - top - 10 - results_header - 64.
    const double top = metrics.header + metrics.toolbar;
    // Everything in the column except the editor, so at height 800 the room for the editor is 800
    // − fixed.
    const double fixed = top + 10 + metrics.results_header + 64;
    const Case cases[] = {
        {"automatic: two lines plus the text", 800, false, 0, 2 * 16 + 64},
        {"manual height kept", 800, true, 300, 300},
        {"manual below three lines clamps up", 800, true, 0, 48},
        {"manual above the room clamps down", 800, true, 5000, 800 - fixed},
        {"room smaller than three lines: all of it", fixed + 30, true, 300, 30},
        {"no room at all", fixed - 50, false, 0, 0},
    };
    for (const auto& c : cases) {
        auto in = inputs(1280, c.height);
        in.manual = c.manual;
        in.query_height = c.query_height;
        const auto r = compute_regions(in);
        // Manual heights are held between three lines (48) and the room left. If the room is 30,
        // the room wins over the 48 minimum. If the room is negative (−50), the editor gets 0.
        EXPECT_DOUBLE_EQ(r.editor.height(), c.expected) << c.what;
        // Whatever the height, the 10-unit divider must start right where the editor ends.
        EXPECT_DOUBLE_EQ(r.divider.y0, r.editor.y1) << c.what;
        EXPECT_DOUBLE_EQ(r.divider.height(), 10) << c.what;
        // Even with no room, the grid must never turn inside out.
        EXPECT_GE(r.grid.y1, r.grid.y0) << c.what;
    }
    // Without a measured line: the font size × 1.25, else 20.
    auto in = inputs(1280);
    // Zeroing the measured line height and content height forces the fallback line height. A font
    // size of 16 gives 16 × 1.25 = 20, and a size of 0 falls back to 20, so both calls return the
    // 60 of three lines.
    in.line_height = 0;
    in.content_height = 0;
    in.font_size = 16;
    EXPECT_DOUBLE_EQ(editor_height(in, 0, 800), 60);  // three lines of 20
    in.font_size = 0;
    EXPECT_DOUBLE_EQ(editor_height(in, 0, 800), 60);
}

// On the first layout the width class is recorded and progress jumps straight to its target: at
// 819, narrow, that target is 0.
TEST(WorkspaceLayout, NavigatorFirstLayoutJumpsThenAnimates) {
    FlapState flap;
    step_navigator(flap, 819, 0.05);
    EXPECT_EQ(flap.last_width_class, WidthClass::Narrow);
    EXPECT_EQ(flap.progress, 0);  // no animation on the first layout

    // Crossing 820 switches to automatic and animates toward open.
    flap.mode = FlapMode::Closed;
    // Going from 819 to 900 crosses 820, which resets a Closed flap to Automatic. One 0.016 step
    // then moves progress only partway toward 1.
    step_navigator(flap, 900, 0.016);
    EXPECT_EQ(flap.mode, FlapMode::Automatic);
    EXPECT_GT(flap.progress, 0);
    EXPECT_LT(flap.progress, 1);
    // Two hundred 0.1 steps are enough for progress to settle at exactly 1 rather than creep
    // toward it.
    for (int i = 0; i < 200; ++i) step_navigator(flap, 900, 0.1);
    EXPECT_EQ(flap.progress, 1);  // snaps to the target within 0.001

    // A huge or broken dt is capped.
    FlapState f2;
    step_navigator(f2, 1280, 0);
    f2.mode = FlapMode::Closed;
    // A dt of 1e9 moves progress only to exp(−1.4), about 0.247, the same as one capped step,
    // rather than all the way to 0.
    step_navigator(f2, 1280, 1e9);
    EXPECT_NEAR(f2.progress, std::exp(-1.4), 1e-9);
    // A NaN dt must leave progress where it is.
    step_navigator(f2, 1280, std::nan(""));
    EXPECT_NEAR(f2.progress, std::exp(-1.4), 1e-9);
}

// A default FlapState at 1280 hides the toggle, so a default state counts as docked and open. The
// toggle shows at 819 because the window is narrow, or at 1280 once progress is 0.
TEST(WorkspaceLayout, ToggleShownWhenNarrowOrNotDocked) {
    FlapState open;
    EXPECT_FALSE(toggle_shown(open, 1280));
    EXPECT_TRUE(toggle_shown(open, 819));
    FlapState closed;
    closed.progress = 0;
    EXPECT_TRUE(toggle_shown(closed, 1280));
}
