#pragma once
// Colour roles and metrics every view draws with. Dark by default; the
// VORN_UI_THEME setting ("dark" or "light") picks the other.
#include <string_view>
#include <vector>

#include "vorn_ui/color.hpp"

namespace vorn::ui {

struct Spacing {
    double xs = 4;
    double sm = 8;
    double md = 12;
    double lg = 16;
    double xl = 24;
};

// A text colour and a fill the toolkit draws it on.
struct ThemeTextPair {
    std::string_view text_role;
    std::string_view fill_role;
    Color text;
    Color fill;
};

struct Theme {
    bool dark = true;

    Color surface;
    Color raised_surface;
    Color border;
    Color text;
    Color muted_text;
    Color highlight;
    Color primary;
    Color primary_hover;
    Color secondary_button_fill;
    Color code_background;
    Color success;
    Color warning;
    Color error;
    Color scrim;
    Color category_a;
    Color category_b;
    Color category_c;
    Color category_d;  // doubles as the accent

    Spacing spacing;
    double control_padding = 8;
    double badge_size = 14;
    double line_spacing = 1.25;  // line height as a multiple of the font size
    double corner_radius = 6;

    Color accent() const { return category_d; }
    // The fill of a destructive button.
    Color danger_fill(bool hovered) const;
    // Every text colour with every fill it is drawn on, for contrast checks.
    std::vector<ThemeTextPair> text_pairs() const;

    static Theme dark_theme();
    static Theme light_theme();
    // "light" (any case) gives the light theme; anything else the dark one.
    static Theme named(std::string_view name);
    // From the VORN_UI_THEME setting.
    static Theme from_environment();
};

}  // namespace vorn::ui
