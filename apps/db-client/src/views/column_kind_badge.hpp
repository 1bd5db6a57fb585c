#pragma once
// The one-character glyph and badge colour of each column kind, shared by the
// schema tree and the structure view.
#include <string_view>

#include <vorn_ui/color.hpp>
#include <vorn_ui/geometry.hpp>

#include "engines/catalog.hpp"
#include "views/paint_forward.hpp"

namespace dbc {

std::string_view kind_glyph(ColumnKind kind);
vorn::ui::Color kind_badge_colour(const vorn::ui::Theme& theme, ColumnKind kind);

// A square badge of the theme's badge size at `left`, centred on `centre_y`,
// filled with `fill` and carrying `glyph` at 10 px.
void paint_kind_badge(vorn::ui::Scene& scene, vorn::ui::TextRenderer& text, const vorn::ui::Theme& theme,
                      double left, double centre_y, vorn::ui::Color fill, std::string_view glyph);

}  // namespace dbc
