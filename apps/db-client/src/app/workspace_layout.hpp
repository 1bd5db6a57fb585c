#pragma once
// Where the workspace's pieces go: chrome heights, the regions of narrow and wide
// windows, the navigator's animation and the editor height rule. Pure functions.
#include <optional>

#include <vorn_ui/flap.hpp>
#include <vorn_ui/geometry.hpp>

#include "session/session_state.hpp"

namespace dbc {

struct ChromeMetrics {
    double header = 0;
    double toolbar = 0;
    double results_header = 0;
    double button = 0;
    double inset = 6;
    bool operator==(const ChromeMetrics&) const = default;
};

// h13 and h12: the height of "Ag" at 13 and 12 px.
ChromeMetrics chrome_metrics(double control_padding, double h13, double h12);

inline constexpr double NAVIGATOR_WIDTH = 268;
inline constexpr double WIDE_FROM = 820;

struct Regions {
    vorn::ui::Rect navigator;
    vorn::ui::Rect content;
    vorn::ui::Rect scrim;
    vorn::ui::Rect schema_tree;
    vorn::ui::Rect header;
    vorn::ui::Rect toolbar;
    vorn::ui::Rect editor;
    vorn::ui::Rect divider;
    vorn::ui::Rect results_header;
    vorn::ui::Rect grid;
    vorn::ui::Rect view;        // structure tab
    vorn::ui::Rect empty_state;
    double content_width = 1;
};

struct RegionInputs {
    vorn::ui::Rect bounds;
    ChromeMetrics metrics;
    WorkspaceTab tab = QueryTab;
    double reveal = 1;
    double slide = 1;
    std::size_t connections = 0;
    // Editor height rule inputs.
    bool manual = false;
    double query_height = 0;
    double line_height = 0;      // 0: unknown
    double font_size = 0;        // 0: none of its own
    double content_height = 0;   // height of the editor's text
};

Regions compute_regions(const RegionInputs& in);

// The editor's height inside `top`..`bottom` of the content.
double editor_height(const RegionInputs& in, double top, double bottom);

// Target progress of the navigator for a width class (1 open, 0 closed).
double navigator_target(const vorn::ui::FlapState& flap, bool narrow);
// One animation step over dt seconds; the first layout jumps to the target.
void step_navigator(vorn::ui::FlapState& flap, double width, double dt);
// Whether the toggle shows: narrow windows, or while the navigator is not fully docked.
bool toggle_shown(const vorn::ui::FlapState& flap, double width);

}  // namespace dbc
