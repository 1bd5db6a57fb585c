/*
 * Draws a rounded status label and times its fade. A StatusBubble keeps a show time and a hold
 * start: it fades in after being shown, stays fully visible while hovered or during a hold period
 * after the last poke or un-hover, then fades out linearly. alpha() derives opacity from those two
 * times, needs_frame() reports whether that opacity is still changing, and next_change() picks
 * when to wake next. The drawing helpers measure and paint the pill with fixed padding around the
 * label.
 */
#include "vorn_ui/status_bubble.hpp"

#include <algorithm>

#include "vorn_ui/scene.hpp"
#include "vorn_ui/surface.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn::ui {

namespace status_bubble {

namespace {
constexpr double kPadX = 12;
constexpr double kPadY = 6;
}  // namespace

// The width is clamped to max_width but never below the horizontal padding, so an empty pill still
// has a body.
Size pill_size(TextRenderer& text, std::string_view label, double px, std::optional<double> max_width) {
    const TextSize ts = text.measure(label, px);
    double width = ts.width + 2 * kPadX;
    if (max_width) width = std::max(2 * kPadX, std::min(width, *max_width));
    return {width, ts.height + 2 * kPadY};
}

void draw_pill(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& r, std::string_view label, double px) {
    // A radius of half the height makes the ends fully round.
    const double radius = r.height() / 2;
    // A soft shadow under the pill, then the pill itself.
    scene.fill_rounded_rect(r.translated(0, 2).inflate(1, 1), radius + 1, Color::rgba(0, 0, 0, theme.dark ? 70 : 30));
    scene.fill_rounded_rect(r, radius, chrome::shell::panel_ground(theme));
    surface::edge_outline(scene, r, radius, chrome::shell::panel_border(theme));
    const TextSize ts = text.measure(label, px);
    // The label is vertically centred and limited to the width inside the padding.
    text.draw_text(scene, label, r.x0 + kPadX, r.y0 + (r.height() - ts.height) / 2, px, theme.text,
                   std::max(0.0, r.width() - 2 * kPadX));
}

}  // namespace status_bubble

using namespace status_bubble;

// A poke while visible only extends the hold; the fade-in restarts only when the bubble had fully
// disappeared.
void StatusBubble::poke(TimePoint now) {
    if (alpha(now) <= 0) shown_at_ = now;
    hold_from_ = now;
}

// Leaving hover starts a new hold, so the bubble lingers before fading.
void StatusBubble::set_hover(bool hovered, TimePoint now) {
    if (hovered == hovered_) return;
    if (hovered && alpha(now) <= 0) shown_at_ = now;
    if (!hovered) hold_from_ = now;
    hovered_ = hovered;
}

// Opacity is the product of fade-in and fade-out. While hovered only the fade-in applies; with no
// hold start, the hold counts as expired and the result is 0.
double StatusBubble::alpha(TimePoint now) const {
    if (!shown_at_) return 0;
    const double since_shown = seconds_between(*shown_at_, now);
    const double fade_in = std::clamp(since_shown / kFadeInSeconds, 0.0, 1.0);
    if (hovered_) return fade_in;
    const double since_hold = hold_from_ ? seconds_between(*hold_from_, now) : kHoldSeconds + kFadeOutSeconds;
    const double fade_out = since_hold <= kHoldSeconds
                                ? 1.0
                                : std::clamp(1.0 - (since_hold - kHoldSeconds) / kFadeOutSeconds, 0.0, 1.0);
    return fade_in * fade_out;
}

// True while fading in, or while not hovered until hold plus fade-out have passed.
bool StatusBubble::needs_frame(TimePoint now) const {
    if (!shown_at_) return false;
    if (seconds_between(*shown_at_, now) < kFadeInSeconds) return true;
    if (hovered_) return false;
    return hold_from_ && seconds_between(*hold_from_, now) < kHoldSeconds + kFadeOutSeconds;
}

// During the hold nothing changes, so the next wake is the hold's end instead of every frame.
std::optional<TimePoint> StatusBubble::next_change(TimePoint now) const {
    if (!needs_frame(now)) return std::nullopt;
    using std::chrono::duration_cast;
    constexpr auto kStep = std::chrono::microseconds(16667);  // about 60 steps a second while fading
    const double since_shown = seconds_between(*shown_at_, now);
    if (since_shown < kFadeInSeconds) return now + kStep;
    // Safe here: needs_frame() being true past the fade-in implies the bubble is not hovered and
    // hold_from_ is set.
    const double since_hold = seconds_between(*hold_from_, now);
    if (since_hold < kHoldSeconds) {
        return *hold_from_ + duration_cast<Clock::duration>(Seconds(kHoldSeconds));
    }
    return now + kStep;
}

}  // namespace vorn::ui
