/*
 * Checks that ViewPalette::from_theme derives every view colour from theme roles, and that
 * Colors::mix clamps its factor and returns an opaque colour.
 */
#include <gtest/gtest.h>

#include <vorn_ui/colors.hpp>
#include <vorn_ui/theme.hpp>

#include "views/view_palette.hpp"

namespace {

using vorn::ui::Color;

TEST(ViewPaletteTest, DerivesEveryRoleFromTheTheme) {
    vorn::ui::Theme theme = vorn::ui::Theme::dark_theme();
    // Channels chosen so that every blend lands on exactly .5.
    theme.raised_surface = Color::rgb(15, 25, 255);
    theme.text = Color::rgb(0, 2, 255);
    theme.category_d = Color::rgb(2, 0, 253);
    theme.surface = Color::rgb(25, 75, 125);
    theme.highlight = Color::rgb(1, 2, 3);
    theme.muted_text = Color::rgb(4, 5, 6);
    theme.primary = Color::rgb(7, 8, 9);
    theme.border = Color::rgb(10, 11, 12);

    const dbc::ViewPalette p = dbc::ViewPalette::from_theme(theme);
    // The trailing comments give each unrounded blend. Every .5 lands on the next integer up.
    EXPECT_EQ(p.header_fill, Color::rgb(14, 23, 230));     // 13.5, 22.5, 229.5
    EXPECT_EQ(p.number_text, Color::rgb(1, 2, 255));       // 0.5, 1.5, 254.5
    EXPECT_EQ(p.navigator_fill, Color::rgb(23, 69, 115));  // 23, 69, 115
    // The translucent roles keep the theme colour's channels and only set alpha.
    EXPECT_EQ(p.stripe, Color::rgba(1, 2, 3, 8));
    EXPECT_EQ(p.hover, Color::rgba(1, 2, 3, 18));
    EXPECT_EQ(p.null_text, Color::rgba(4, 5, 6, 150));
    EXPECT_EQ(p.selection, Color::rgba(7, 8, 9, 60));
    EXPECT_EQ(p.grid_line, theme.border);
    EXPECT_EQ(p.surface, theme.surface);
}

TEST(ViewPaletteTest, MixClampsTheFactorAndIsOpaque) {
    const Color a = Color::rgba(10, 200, 0, 40);
    const Color b = Color::rgba(250, 0, 255, 90);
    struct Case {
        double t;
        Color expected;
    };
    // A factor below 0 acts as 0 and one above 1 acts as 1. The inputs' alpha values of 40 and 90
    // never reach the result.
    const Case cases[] = {
        {-1.0, Color::rgb(10, 200, 0)},
        {0.0, Color::rgb(10, 200, 0)},
        {0.5, Color::rgb(130, 100, 128)},  // 127.5 rounds up
        {1.0, Color::rgb(250, 0, 255)},
        {7.0, Color::rgb(250, 0, 255)},
    };
    // Traced at t = 0.5: red is 10 + (250 - 10) × 0.5 = 130, green is 200 × 0.5 = 100, and blue is
    // 255 × 0.5 = 127.5.
    for (const Case& c : cases) EXPECT_EQ(vorn::ui::Colors::mix(a, b, c.t), c.expected) << "t=" << c.t;
}

}  // namespace
