/*
 * Builds the two fixed colour palettes and chooses between them by name or from the VORN_UI_THEME
 * environment variable, falling back to dark. text_pairs lists each foreground and background
 * combination the palette puts on screen. To build that list it uses danger_fill for the danger
 * buttons, on_surface to choose each fill's label colour, and an alpha blend for translucent
 * highlights, so every pair is opaque on opaque. The Colors helpers compute sRGB relative
 * luminance, choose a white or near-black label by contrast ratio, and mix two colours linearly
 * into an opaque result.
 */
#include "vorn_ui/theme.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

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
    t.primary = Color::hex(0x2f6fdb);
    t.primary_hover = Color::hex(0x2a64c9);
    t.secondary_button_fill = Color::hex(0x2f323a);
    t.code_background = Color::hex(0x16181c);
    t.success = Color::hex(0x3fb950);
    t.warning = Color::hex(0xd6a033);
    t.error = Color::hex(0xf2645a);
    // The scrim is the only translucent colour in either palette: alpha 140 of 255 here against 90
    // in the light theme.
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
    t.category_d = Color::hex(0x0277b5);
    return t;
}

// Returns 27 pairs: 2 texts on 4 grounds, 3 status colours on the first two grounds only, a label
// on each of 10 fills, and 3 highlight cases. Each entry is a foreground name, a ground name, a
// foreground colour and a ground colour.
std::vector<ThemeTextPair> Theme::text_pairs() const {
    std::vector<ThemeTextPair> out;
    const std::pair<std::string_view, Color> grounds[] = {
        {"surface", surface}, {"raised surface", raised_surface}, {"code background", code_background},
        {"secondary button", secondary_button_fill}};
    for (const auto& [gname, ground] : grounds) {
        out.push_back({"text", gname, text, ground});
        out.push_back({"muted text", gname, muted_text, ground});
    }
    // Status texts sit on the window's panels.
    for (const auto& [gname, ground] : {grounds[0], grounds[1]}) {
        out.push_back({"error", gname, error, ground});
        out.push_back({"success", gname, success, ground});
        out.push_back({"warning", gname, warning, ground});
    }
    // Labels on coloured fills: buttons, badges, chips.
    const std::pair<std::string_view, Color> fills[] = {
        {"primary", primary}, {"primary hover", primary_hover}, {"danger button", danger_fill(false)},
        {"danger button hover", danger_fill(true)}, {"success", success}, {"warning", warning},
        {"category a", category_a}, {"category b", category_b}, {"category c", category_c}, {"category d", category_d}};
    // The label colour is the one on_surface picks, so these pairs follow each fill's luminance
    // rather than a palette field.
    for (const auto& [fname, fill] : fills) out.push_back({"label", fname, Colors::on_surface(fill), fill});
    // Translucent highlights, as they end up on their panels.
    auto over = [](Color top, Color below) {
        // Source-over blend into an opaque colour. With alpha 60, a is about 0.235, so a top
        // channel of 200 over 40 gives 200·0.235 + 40·0.765 ≈ 77.6, which rounds to 78.
        const double a = top.a / 255.0;
        auto ch = [a](std::uint8_t t, std::uint8_t b) { return static_cast<std::uint8_t>(std::lround(t * a + b * (1 - a))); };
        return Color::rgb(ch(top.r, below.r), ch(top.g, below.g), ch(top.b, below.b));
    };
    out.push_back({"text", "focused menu item", text, over(primary.with_alpha(60), raised_surface)});
    out.push_back({"text", "selected text", text, over(primary.with_alpha(90), code_background)});
    out.push_back({"text", "hovered row", text, over(highlight.with_alpha(18), surface)});
    return out;
}

// In the dark theme the base is the error colour moved 30% toward black, so a channel of 200
// becomes 140. In the light theme the base is the error colour itself. Hovering moves the base a
// further 8% toward white.
Color Theme::danger_fill(bool hovered) const {
    // Dark: a deeper red, so that a light label reads on it; the error colour stays light for text.
    const Color base = dark ? Colors::mix(error, Color::rgb(0, 0, 0), 0.3) : error;
    return hovered ? Colors::mix(base, Color::rgb(255, 255, 255), 0.08) : base;
}

// Matching ignores case: "Light" and "LIGHT" give the light theme. Every other name, the empty one
// included, gives the dark theme.
Theme Theme::named(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "light" ? light_theme() : dark_theme();
}

Theme Theme::from_environment() {
    const char* v = std::getenv("VORN_UI_THEME");
    // An unset variable reads as "dark". A set but unknown value also ends in dark through named.
    return named(v ? v : "dark");
}

// WCAG relative luminance: each channel is linearised from sRGB, then the channels are weighted.
// The result runs from 0 for black to 1 for white.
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
    // These are contrast ratios (L1+0.05)/(L2+0.05): white has luminance 1, and 0.06 is close to
    // the near-black label's luminance plus 0.05. For a fill of luminance 0.2, white gives
    // 1.05/0.25 = 4.2 and dark gives 0.25/0.06 ≈ 4.17, so white wins. Ties also go to white.
    const double white_contrast = 1.05 / (l + 0.05);
    const double dark_contrast = (l + 0.05) / 0.06;
    // Opaque: a translucent label loses contrast to the fill showing through.
    return white_contrast >= dark_contrast ? Color::rgb(255, 255, 255) : Color::rgb(20, 22, 26);
}

Color Colors::mix(Color a, Color b, double t) {
    // Out-of-range t is clamped to 0..1. Each channel moves the fraction t from a toward b. The
    // result is always opaque, whatever the inputs' alpha.
    if (!(t >= 0)) t = 0;  // NaN too
    t = std::min(t, 1.0);
    auto ch = [t](std::uint8_t x, std::uint8_t y) {
        const double v = std::round(x + (static_cast<double>(y) - x) * t);  // half away from zero
        return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    };
    return Color::rgba(ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), 255);
}

}  // namespace vorn::ui
