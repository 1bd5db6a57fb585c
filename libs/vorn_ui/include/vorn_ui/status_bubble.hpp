#pragma once
// A small status pill that appears when poked, stays while hovered and fades out.
// Times are passed in, so callers (and tests) own the clock.
#include <optional>
#include <string_view>

#include "vorn_ui/color.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/time.hpp"

namespace vorn::ui {

class Scene;
class TextRenderer;
struct Theme;

namespace status_bubble {

inline constexpr double kFadeInSeconds = 0.15;
inline constexpr double kHoldSeconds = 2.5;
inline constexpr double kFadeOutSeconds = 0.6;

// Size of the pill holding `text` at `px`, at most `max_width` wide (its label then ends in
// "…" when drawn).
Size pill_size(TextRenderer& text, std::string_view label, double px,
               std::optional<double> max_width = std::nullopt);
// Draws the pill into `r` (as sized by pill_size).
void draw_pill(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& r, std::string_view label, double px);

}  // namespace status_bubble

class StatusBubble {
public:
    // Show (again) from `now`: fade in, hold, fade out.
    void poke(TimePoint now);
    // While hovered the bubble shows fully; leaving starts the hold again.
    void set_hover(bool hovered, TimePoint now);
    bool hovered() const { return hovered_; }
    // Opacity 0–1 at `now`.
    double alpha(TimePoint now) const;
    // True while the opacity is still changing or will change without input.
    bool needs_frame(TimePoint now) const;
    // When the next frame of the bubble is due: soon while fading, the end of
    // the hold while holding, none once gone. For PaintContext::wake_at with
    // the pill's rectangle, so the hold costs no frames at all.
    std::optional<TimePoint> next_change(TimePoint now) const;

    static Size pill_size(TextRenderer& text, std::string_view label, double px,
                          std::optional<double> max_width = std::nullopt) {
        return status_bubble::pill_size(text, label, px, max_width);
    }
    static void draw_pill(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& r, std::string_view label,
                          double px) {
        status_bubble::draw_pill(scene, text, theme, r, label, px);
    }

private:
    std::optional<TimePoint> shown_at_;  // start of the current showing
    std::optional<TimePoint> hold_from_;  // hold counts from here (poke or end of hover)
    bool hovered_ = false;
};

}  // namespace vorn::ui
