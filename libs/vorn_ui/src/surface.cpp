/*
 * Shared painting helpers for panels, edges, focus rings and buttons, all drawn on a Scene with
 * colours taken from the Theme. edge_outline draws the border stroke used by cards, status pills
 * and outlined buttons. Button::paint picks a fill, text colour and outline from the variant and
 * hover state, then centres the label.
 */
#include "vorn_ui/surface.hpp"

#include "vorn_ui/button.hpp"
#include "vorn_ui/colors.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn::ui {

namespace surface {

// The border alpha differs between dark and light themes.
void card(Scene& scene, const Theme& theme, const Rect& r, double radius, Color fill) {
    scene.fill_rounded_rect(r, radius, fill);
    edge_outline(scene, r, radius, theme.border.with_alpha(theme.dark ? 120 : 160));
}

// Each edge is a 1 px line inside the rectangle, not outside it.
void edge_on(Scene& scene, const Theme& theme, const Rect& r, Edge edge) {
    switch (edge) {
        case Edge::Top: scene.fill_rect({r.x0, r.y0, r.x1, r.y0 + 1}, theme.border); break;
        case Edge::Bottom: scene.fill_rect({r.x0, r.y1 - 1, r.x1, r.y1}, theme.border); break;
        case Edge::Left: scene.fill_rect({r.x0, r.y0, r.x0 + 1, r.y1}, theme.border); break;
        case Edge::Right: scene.fill_rect({r.x1 - 1, r.y0, r.x1, r.y1}, theme.border); break;
    }
}

void edge_outline(Scene& scene, const Rect& r, double radius, Color colour) {
    // Half a pixel in, so the 1 px line lands inside the rectangle.
    const Rect in = r.inset(0.5, 0.5);
    // The radius is reduced to match the inset so the stroke follows the fill's curve.
    scene.stroke_rounded_rect(in, std::max(0.0, radius - 0.5), colour, Stroke{1.0});
}

}  // namespace surface

namespace surface {

void focus_ring(Scene& scene, const Theme& theme, const Rect& r, double radius) {
    // Drawn 2 px outside the rectangle, with the radius grown by the same amount, so the ring
    // surrounds the shape without covering it.
    scene.stroke_rounded_rect(r.inflate(2, 2), radius + 2, theme.primary, Stroke{.width = 2});
}

}  // namespace surface

namespace chrome::shell {

Color panel_ground(const Theme& theme) { return theme.raised_surface; }
// In dark themes the border is lightened slightly towards white.
Color panel_border(const Theme& theme) { return theme.dark ? Colors::mix(theme.border, kWhite, 0.08) : theme.border; }

}  // namespace chrome::shell

void Button::paint(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& r, std::string_view label,
                   ButtonVariant variant, bool hovered, double radius, double label_px) {
    // The defaults serve the Secondary variant; the other variants override them.
    Color fill = theme.secondary_button_fill;
    Color fg = theme.text;
    bool outline = true;
    switch (variant) {
        case ButtonVariant::Secondary:
            fill = hovered ? Colors::mix(theme.secondary_button_fill, theme.highlight, 0.08) : theme.secondary_button_fill;
            break;
        case ButtonVariant::Quiet:
            fill = hovered ? theme.highlight.with_alpha(18) : kTransparent;
            outline = false;
            break;
        case ButtonVariant::Primary:
            fill = hovered ? theme.primary_hover : theme.primary;
            // Text colour is derived from the fill for contrast on solid buttons.
            fg = Colors::on_surface(fill);
            outline = false;
            break;
        case ButtonVariant::Danger:
            fill = theme.danger_fill(hovered);
            fg = Colors::on_surface(fill);
            outline = false;
            break;
    }
    // The requested radius is capped by the rectangle.
    const double rad = r.radius_capped(radius);
    scene.fill_rounded_rect(r, rad, fill);
    if (outline) surface::edge_outline(scene, r, rad, theme.border);
    const TextSize ts = text.measure(label, label_px);
    // 8 px is kept clear on each side, and the label is centred on its clipped width, so a
    // truncated label stays centred.
    const double max_w = std::max(0.0, r.width() - 16);
    const double w = std::min(ts.width, max_w);
    text.draw_text(scene, label, r.x0 + (r.width() - w) / 2, r.y0 + (r.height() - ts.height) / 2, label_px, fg, max_w);
}

}  // namespace vorn::ui
