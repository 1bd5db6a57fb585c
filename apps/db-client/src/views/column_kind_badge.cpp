/*
 * Maps each column kind to a one-character glyph and a theme colour, and paints a badge from the
 * two. Both switches list the same kinds. Other, and any value outside the listed enumerators,
 * falls through to a bullet glyph and the muted text colour. Callers pass the glyph and the fill
 * separately, so paint_kind_badge draws any pair.
 */
#include "views/column_kind_badge.hpp"

#include <vorn_ui/colors.hpp>
#include <vorn_ui/scene.hpp>
#include <vorn_ui/text.hpp>
#include <vorn_ui/theme.hpp>

namespace dbc {

using vorn::ui::Color;

std::string_view kind_glyph(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Integer: return "#";
        case ColumnKind::Real: return "~";
        case ColumnKind::Text: return "T";
        case ColumnKind::Blob: return "B";
        case ColumnKind::Boolean: return "?";
        case ColumnKind::Temporal: return "@";
        case ColumnKind::Decimal: return "$";
        case ColumnKind::Other: break;
    }
    // Reached for Other and for any value the switch does not list.
    return "\u2022";
}

Color kind_badge_colour(const vorn::ui::Theme& theme, ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Integer: return theme.category_d;
        case ColumnKind::Real: return theme.category_a;
        case ColumnKind::Text: return theme.category_b;
        case ColumnKind::Blob: return theme.muted_text;
        case ColumnKind::Boolean: return theme.category_c;
        // Temporal has no theme category of its own, so it takes an even mix of the Integer and
        // Real colours.
        case ColumnKind::Temporal: return vorn::ui::Colors::mix(theme.category_d, theme.category_a, 0.5);
        case ColumnKind::Decimal: return theme.primary;
        case ColumnKind::Other: break;
    }
    return theme.muted_text;
}

void paint_kind_badge(vorn::ui::Scene& scene, vorn::ui::TextRenderer& text, const vorn::ui::Theme& theme,
                      double left, double centre_y, Color fill, std::string_view glyph) {
    const double side = theme.badge_size;
    const vorn::ui::Rect badge{left, centre_y - side / 2, left + side, centre_y + side / 2};
    // The corner radius is 4, capped through radius_capped by the badge's own size.
    scene.fill_rounded_rect(badge, badge.radius_capped(4), fill);
    // The glyph is measured at the same 10 px it is drawn at, then centred both ways in the
    // square. Its colour comes from on_surface for the fill.
    const vorn::ui::TextSize g = text.measure(glyph, 10);
    text.draw_text(scene, glyph, left + (side - g.width) / 2, centre_y - g.height / 2, 10,
                   vorn::ui::Colors::on_surface(fill));
}

}  // namespace dbc
