#include "vorn_ui/theme.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "vorn_ui/colors.hpp"

namespace vorn::ui {

Theme Theme::dark_theme() {
    Theme t;
    t.dark = true;
    t.surface = Color::hex(0x1d1f24);
    t.raised_surface = Color::hex(0x262930);
    t.border = Color::hex(0x393d46);
    t.text = Color::hex(0xe7e9ee);
    t.muted_text = Color::hex(0x9aa1ad);
    t.highlight = Color::hex(0xffffff);
    t.primary = Color::hex(0x3b7ff2);
    t.primary_hover = Color::hex(0x5793f5);
    t.secondary_button_fill = Color::hex(0x2f323a);
    t.code_background = Color::hex(0x16181c);
    t.success = Color::hex(0x3fb950);
    t.warning = Color::hex(0xd6a033);
    t.error = Color::hex(0xf2645a);
    t.scrim = Color::rgba(0, 0, 0, 140);
    t.category_a = Color::hex(0xf0a53c);
    t.category_b = Color::hex(0x3cc79a);
    t.category_c = Color::hex(0xb196f7);
    t.category_d = Color::hex(0x45bdf0);
    return t;
}

Theme Theme::light_theme() {
    Theme t;
    t.dark = false;
    t.surface = Color::hex(0xffffff);
    t.raised_surface = Color::hex(0xf5f6f8);
    t.border = Color::hex(0xd8dbe0);
    t.text = Color::hex(0x1f2328);
    t.muted_text = Color::hex(0x636c76);
    t.highlight = Color::hex(0x000000);
    t.primary = Color::hex(0x2563eb);
    t.primary_hover = Color::hex(0x1d4fd0);
    t.secondary_button_fill = Color::hex(0xeceef1);
    t.code_background = Color::hex(0xf3f4f6);
    t.success = Color::hex(0x1a7f37);
    t.warning = Color::hex(0x9a6700);
    t.error = Color::hex(0xcf222e);
    t.scrim = Color::rgba(0, 0, 0, 90);
    t.category_a = Color::hex(0xb45309);
    t.category_b = Color::hex(0x047857);
    t.category_c = Color::hex(0x7c3aed);
    t.category_d = Color::hex(0x0284c7);
    return t;
}

Theme Theme::named(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "light" ? light_theme() : dark_theme();
}

Theme Theme::from_environment() {
    const char* v = std::getenv("VORN_UI_THEME");
    return named(v ? v : "dark");
}

double Colors::luminance(Color c) {
    auto lin = [](std::uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

Color Colors::on_surface(Color fill) {
    // Contrast against white versus near-black; the better one wins.
    const double l = luminance(fill);
    const double white_contrast = 1.05 / (l + 0.05);
    const double dark_contrast = (l + 0.05) / 0.06;
    return white_contrast >= dark_contrast ? Color::rgba(255, 255, 255, 215) : Color::rgba(20, 22, 26, 200);
}

Color Colors::mix(Color a, Color b, double t) {
    if (!(t >= 0)) t = 0;  // NaN too
    t = std::min(t, 1.0);
    auto ch = [t](std::uint8_t x, std::uint8_t y) {
        const double v = std::round(x + (static_cast<double>(y) - x) * t);  // half away from zero
        return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    };
    return Color::rgba(ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), 255);
}

}  // namespace vorn::ui
