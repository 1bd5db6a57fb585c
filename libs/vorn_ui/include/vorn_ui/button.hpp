#pragma once
// Stateless push-button painting; the caller owns hit testing and hover.
#include <cstdint>
#include <string_view>

#include "vorn_ui/geometry.hpp"

namespace vorn::ui {

class Scene;
class TextRenderer;
struct Theme;

enum class ButtonVariant : std::uint8_t {
    Secondary = 0,  // neutral fill
    Quiet = 1,      // no fill until hovered
    Primary = 2,    // emphasised: the primary colour
    Danger = 3,     // the error colour
};

struct Button {
    // Paints the button with its label centred.
    static void paint(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& r, std::string_view label,
                      ButtonVariant variant, bool hovered, double radius = 6, double label_px = 12.5);
};

}  // namespace vorn::ui
