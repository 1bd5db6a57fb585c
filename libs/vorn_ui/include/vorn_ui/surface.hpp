#pragma once
// Shared surface treatments: cards, edges and outlines.
#include "vorn_ui/color.hpp"
#include "vorn_ui/geometry.hpp"

namespace vorn::ui {

class Scene;
struct Theme;

enum class Edge { Top, Bottom, Left, Right };

namespace surface {

// A rounded card filled with `fill` and a faint hairline border.
void card(Scene& scene, const Theme& theme, const Rect& r, double radius, Color fill);
// A 1 px line in the border colour along one edge, inside the rectangle.
void edge_on(Scene& scene, const Theme& theme, const Rect& r, Edge edge);
// A 1 px outline drawn inside the rectangle's edge.
void edge_outline(Scene& scene, const Rect& r, double radius, Color colour);
// The keyboard focus ring: 2 px of the primary colour just outside `r`.
void focus_ring(Scene& scene, const Theme& theme, const Rect& r, double radius);

}  // namespace surface

namespace chrome::shell {

// Fill of floating panels (menus, dialogs).
Color panel_ground(const Theme& theme);
// Outline colour of floating panels.
Color panel_border(const Theme& theme);

}  // namespace chrome::shell

}  // namespace vorn::ui
