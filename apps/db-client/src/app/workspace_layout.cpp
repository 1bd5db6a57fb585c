/*
 * Works out where each workspace piece goes from the window bounds and the chrome heights.
 * chrome_metrics gives the header, toolbar and results-header heights. compute_regions places the
 * navigator beside the content on wide windows and over it on narrow ones, then stacks the header,
 * toolbar and the active tab's panes inside the content, asking editor_height how tall the query
 * editor may be. step_navigator eases FlapState.progress toward navigator_target once per frame.
 * WIDE_FROM is the one width threshold that both the layout and the animation use.
 */
#include "app/workspace_layout.hpp"

#include <algorithm>
#include <cmath>

namespace dbc {

using vorn::ui::FlapMode;
using vorn::ui::FlapState;
using vorn::ui::Rect;
using vorn::ui::WidthClass;

// Each height has a floor. For example, padding 6 and h13 16 give a header of max(12+16+12, 38) =
// 40 and a button of max(40-12, 26) = 28.
ChromeMetrics chrome_metrics(double control_padding, double h13, double h12) {
    ChromeMetrics m;
    m.header = std::max(2 * control_padding + h13 + 12, 38.0);
    m.toolbar = std::max(10 + h13 + 12, 40.0);
    m.results_header = std::max(h12 + 10, 26.0);
    m.button = std::max(m.header - 12, 26.0);
    m.inset = 6;
    return m;
}

double editor_height(const RegionInputs& in, double top, double bottom) {
    // Picks the first known value: the line height, then 1.25 times the font size (14 gives 17.5),
    // then 20.
    const double line = in.line_height > 0 ? in.line_height : in.font_size > 0 ? in.font_size * 1.25 : 20;
    // Takes the divider (10), the results header and a further 64 px from the span, and floors the
    // result at 0 so short windows give a zero-height editor.
    const double available = std::max(bottom - top - 10 - in.metrics.results_header - 56 - 8, 0.0);
    const double wanted = in.manual ? in.query_height : 2 * line + in.content_height;
    const double low = std::min(3 * line, available);
    return std::clamp(wanted, low, available);
}

Regions compute_regions(const RegionInputs& in) {
    Regions r;
    const Rect& b = in.bounds;
    const double w = b.width();
    const double nw = std::min(w, NAVIGATOR_WIDTH);
    if (w < WIDE_FROM) {
        // On a narrow window the navigator overlays the content and is shifted left by
        // (1-slide)*nw, so slide 0 puts it wholly left of the bounds.
        const double x0 = b.x0 - (1 - in.slide) * nw;
        r.navigator = {x0, b.y0, x0 + nw, b.y1};
        r.content = b;
        r.scrim = in.reveal > 0.001 ? b : Rect{};
    } else {
        // On a wide window the navigator is docked at reveal*nw wide, and the content starts at
        // its right edge.
        r.navigator = {b.x0, b.y0, b.x0 + in.reveal * nw, b.y1};
        r.content = {r.navigator.x1, b.y0, b.x1, b.y1};
        r.scrim = {};
    }
    const double n = static_cast<double>(in.connections);
    // With 2 connections the tree starts at y0+78+88 = y0+166. With none it starts at y0+78+52 =
    // y0+130.
    const double tree_top = r.navigator.y0 + 30 + 16 + 32 + 44 * n + (in.connections == 0 ? 52 : 0);
    r.schema_tree = {r.navigator.x0, tree_top, r.navigator.x1, std::max(tree_top, r.navigator.y1)};

    const Rect& c = r.content;
    const auto& m = in.metrics;
    r.header = {c.x0, c.y0, c.x1, c.y0 + m.header};
    r.toolbar = {c.x0, r.header.y1, c.x1, r.header.y1 + m.toolbar};
    r.content_width = std::max(c.x1 - c.x0 - 16, 1.0);
    // Without connections only the empty state is placed below the header, and the tab regions
    // stay default rectangles.
    if (in.connections == 0) {
        r.empty_state = {c.x0, c.y0 + m.header, c.x1, c.y1};
        return r;
    }
    switch (in.tab) {
        case QueryTab: {
            const double top = c.y0 + m.header + m.toolbar;
            const double h = editor_height(in, top, c.y1);
            r.editor = {c.x0 + 8, top, c.x1 - 8, top + h};
            r.divider = {c.x0 + 8, r.editor.y1, c.x1 - 8, r.editor.y1 + 10};
            r.results_header = {c.x0 + 8, r.divider.y1, c.x1 - 8, r.divider.y1 + m.results_header};
            // Each max keeps the grid's bottom from rising above its top when the window is short.
            r.grid = {c.x0 + 8, r.results_header.y1, c.x1 - 8, std::max(r.results_header.y1, c.y1 - 8)};
            break;
        }
        case DataTab: r.grid = {c.x0 + 8, r.toolbar.y1, c.x1 - 8, std::max(r.toolbar.y1, c.y1 - 8)}; break;
        case StructureTab: r.view = {c.x0 + 8, c.y0 + m.header + 8, c.x1 - 8, c.y1 - 8}; break;
    }
    return r;
}

double navigator_target(const FlapState& flap, bool narrow) {
    // An explicit mode wins. Any other mode opens the navigator only on wide windows with
    // auto_open set.
    if (flap.mode == FlapMode::Open) return 1;
    if (flap.mode == FlapMode::Closed) return 0;
    return !narrow && flap.auto_open ? 1 : 0;
}

void step_navigator(FlapState& flap, double width, double dt) {
    const bool narrow = width < WIDE_FROM;
    const WidthClass cls = narrow ? WidthClass::Narrow : WidthClass::Wide;
    // On the first call the width class is recorded and progress jumps to the target, with no
    // animation.
    if (flap.last_width_class == WidthClass::Unset) {
        flap.last_width_class = cls;
        flap.progress = navigator_target(flap, narrow);
        return;
    }
    // Crossing WIDE_FROM drops any explicit open or closed choice back to Automatic.
    if (flap.last_width_class != cls) {
        flap.last_width_class = cls;
        flap.mode = FlapMode::Automatic;
    }
    const double target = navigator_target(flap, narrow);
    const double step = std::isfinite(dt) ? std::clamp(dt, 0.0, 0.1) : 0.0;
    // The step covers 1-exp(-14*step) of the remaining gap. dt is capped at 0.1, which covers
    // about 75% of the gap, and a non-finite dt does not move it at all.
    flap.progress += (target - flap.progress) * (1 - std::exp(-14 * step));
    // Snaps to the target once within 0.001, so the animation ends on exactly 0 or 1.
    if (std::abs(target - flap.progress) <= 0.001) flap.progress = target;
}

bool toggle_shown(const FlapState& flap, double width) { return width < WIDE_FROM || flap.reveal() < 0.999; }

}  // namespace dbc
