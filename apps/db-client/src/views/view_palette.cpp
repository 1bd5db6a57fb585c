/*
 * Derives the views' nine colours from one theme. Some are copied as they are, some are darkened
 * by mixing toward black, and some are translucent alpha variants of a theme colour.
 */
#include "views/view_palette.hpp"

#include <vorn_ui/colors.hpp>
#include <vorn_ui/theme.hpp>

namespace dbc {

using vorn::ui::Colors;
using vorn::ui::kBlack;

ViewPalette ViewPalette::from_theme(const vorn::ui::Theme& theme) {
    return ViewPalette{
        .header_fill = Colors::mix(theme.raised_surface, kBlack, 0.10),
        .stripe = theme.highlight.with_alpha(8),
        .grid_line = theme.border,
        .null_text = theme.muted_text.with_alpha(150),
        .number_text = Colors::mix(theme.text, theme.category_d, 0.25),
        .navigator_fill = Colors::mix(theme.surface, kBlack, 0.08),
        .surface = theme.surface,
        .selection = theme.primary.with_alpha(60),
        .hover = theme.highlight.with_alpha(18),
    };
}

}  // namespace dbc
