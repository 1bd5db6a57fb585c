#pragma once
// Colour helpers for text placed on coloured fills.
#include "vorn_ui/color.hpp"

namespace vorn::ui {

struct Colors {
    // A legible foreground for text on `fill`: light on dark fills, dark on light ones.
    static Color on_surface(Color fill);
    // Relative luminance 0–1 (sRGB, alpha ignored).
    static double luminance(Color c);
    // Per-channel blend a + (b − a) × t, t clamped to 0–1, rounded half away from zero; opaque.
    static Color mix(Color a, Color b, double t);
};

}  // namespace vorn::ui
