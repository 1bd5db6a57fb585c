// Legibility: every text colour on every fill the theme draws it on, both themes.
#include <gtest/gtest.h>

#include <cmath>

#include "vorn_ui/theme.hpp"

using namespace vorn::ui;

namespace {

// Converts one 8-bit sRGB channel to linear light: a straight division for dark values up to
// 0.04045, the power curve above.
double channel(std::uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// Weights the linear channels, green most; white gives 1 and black 0.
double luminance(Color c) { return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b); }

// WCAG contrast of `text` (blended over `fill` when translucent) against `fill`.
double contrast(Color text, Color fill) {
    const double a = text.a / 255.0;
    // Per-channel alpha blend with rounding. At alpha 255 the shown colour is the text colour, and
    // results stay within 0..255 because the two weights sum to 1.
    auto blend = [a](std::uint8_t t, std::uint8_t f) { return static_cast<std::uint8_t>(std::lround(t * a + f * (1 - a))); };
    const Color shown = Color::rgb(blend(text.r, fill.r), blend(text.g, fill.g), blend(text.b, fill.b));
    const double l1 = luminance(shown), l2 = luminance(fill);
    // White on black: (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

TEST(ThemeContrast, EveryTextOnEveryFillReachesFourAndAHalf) {
    for (const Theme& theme : {Theme::dark_theme(), Theme::light_theme()}) {
        const auto pairs = theme.text_pairs();
        // Keeps an empty pair list from passing the loop with nothing checked.
        ASSERT_FALSE(pairs.empty());
        for (const auto& p : pairs) {
            EXPECT_GE(contrast(p.text, p.fill), 4.5)
                << (theme.dark ? "dark" : "light") << ": " << p.text_role << " on " << p.fill_role;
        }
    }
}

TEST(ThemeContrast, ContrastOfKnownPairs) {
    EXPECT_NEAR(contrast(Color::rgb(255, 255, 255), Color::rgb(0, 0, 0)), 21.0, 1e-9);
    // Grey 118 has luminance about 0.181, so 1.05 / 0.231 ≈ 4.54, just above the 4.5 threshold.
    EXPECT_NEAR(contrast(Color::rgb(118, 118, 118), Color::rgb(255, 255, 255)), 4.54, 0.01);
}

}  // namespace
