/*
 * A placeholder widget that draws a centred stack of badge, bold title, wrapped body and one
 * primary button, and treats a press on the button as an activation. draw recomputes the layout
 * from measured text on each paint and stores button_rect_. handle_event, cursor_shape and
 * accessibility all read that stored rectangle. activated_ is set by a primary press on the button
 * or by a semantic Activate, and take_activation reads it and clears it.
 */
#include "vorn_ui/empty_state.hpp"

#include <algorithm>

#include "vorn_ui/button.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn::ui {
namespace {
constexpr double kTitlePx = 18;
constexpr double kBodyPx = 13;
constexpr double kButtonPx = 13;
// Upper bound on the body's wrap width; kIcon is the badge's side length.
constexpr double kBodyWidth = 420;
constexpr double kIcon = 44;
}  // namespace

EmptyState::EmptyState(std::string title, std::string body, std::string action_label, std::string action_id)
    : title_(std::move(title)), body_(std::move(body)), action_label_(std::move(action_label)),
      action_id_(std::move(action_id)) {}

bool EmptyState::take_activation() {
    const bool was = activated_;
    activated_ = false;
    return was;
}

Size EmptyState::measure(const MeasureRequest& req) {
    // Uses the known size, else the available size, else 480 by 320.
    return {req.known_width.value_or(req.available_width.value_or(480)),
            req.known_height.value_or(req.available_height.value_or(320))};
}

void EmptyState::apply_layout(const Rect& rect) { bounds_ = rect; }

void EmptyState::draw(PaintContext& cx) {
    const Theme& th = cx.theme;
    const Rect b = bounds_;
    if (b.is_empty()) return;
    auto clip = ScopedLayer::clip(cx.scene, b);
    // The body wraps at the width less 48, kept between 40 and 420; a 300-wide state wraps at 252.
    const double body_w = std::max(40.0, std::min(kBodyWidth, b.width() - 48));
    const TextSize title = cx.text.measure(title_, Font{kTitlePx, FontFamily::Sans, FontWeight::Bold});
    const TextSize body = cx.text.measure_wrapped(body_, Font{kBodyPx}, body_w, TextRenderer::Align::Center);
    const TextSize label = cx.text.measure(action_label_, kButtonPx);
    const double button_h = std::max(34.0, label.height + 2 * th.control_padding);
    const double button_w = label.width + 40;
    // Full height of the stack with its gaps (18, 8, 22), used to centre it vertically.
    const double total = kIcon + 18 + title.height + 8 + body.height + 22 + button_h;
    // The stack never starts closer than 16 to the top. A stack taller than the bounds runs past
    // the bottom, where the clip cuts it.
    double y = b.y0 + std::max(16.0, (b.height() - total) / 2);
    const double cx_mid = (b.x0 + b.x1) / 2;

    // A quiet badge above the title.
    const Rect icon{cx_mid - kIcon / 2, y, cx_mid + kIcon / 2, y + kIcon};
    cx.scene.fill_rounded_rect(icon, 12, th.highlight.with_alpha(14));
    const TextSize glyph = cx.text.measure("▦", 22);
    cx.text.draw_text(cx.scene, "▦", cx_mid - glyph.width / 2, icon.y0 + (kIcon - glyph.height) / 2, 22,
                      th.muted_text);
    y += kIcon + 18;

    // The title is centred on its measured width, capped at the drawable width, and that cap is
    // also passed as its maximum width.
    const double title_w = std::min(title.width, b.width() - 24);
    cx.text.draw_text(cx.scene, title_, cx_mid - title_w / 2, y, Font{kTitlePx, FontFamily::Sans, FontWeight::Bold},
                      th.text, b.width() - 24);
    y += title.height + 8;
    cx.text.draw_wrapped(cx.scene, body_, cx_mid - body_w / 2, y, Font{kBodyPx}, th.muted_text, body_w,
                         TextRenderer::Align::Center);
    y += body.height + 22;
    // Stored so that events, the cursor and accessibility all use the rectangle last painted.
    button_rect_ = {cx_mid - button_w / 2, y, cx_mid + button_w / 2, y + button_h};
    Button::paint(cx.scene, cx.text, th, button_rect_, action_label_, ButtonVariant::Primary, hovered_, 6, kButtonPx);
}

void EmptyState::handle_event(EventContext& cx, const Event& event) {
    if (auto* m = std::get_if<PointerMove>(&event)) {
        // Updated on every move. The host repaints after pointer moves even when they are not
        // consumed, and that repaint shows the hover.
        hovered_ = button_rect_.contains(m->position);
    } else if (auto* p = std::get_if<PointerPress>(&event)) {
        if (p->button == PointerButton::Primary && button_rect_.contains(p->position)) {
            activated_ = true;
            // Only a primary press inside the button is consumed; other presses pass on.
            cx.consume();
        }
    }
}

std::optional<CursorShape> EmptyState::cursor_shape(Point p) const {
    if (button_rect_.contains(p)) return CursorShape::Pointer;
    return std::nullopt;
}

std::optional<AccessNode> EmptyState::accessibility() const {
    AccessNode button(Role::Button, action_label_, action_id_);
    button.actions = {action_id_};
    button.states.focusable = true;
    button.rect = button_rect_;
    AccessNode root(Role::Group, title_);
    root.description = body_;
    root.rect = bounds_;
    // The button is the group's only child, and its action id matches the one
    // perform_semantic_action accepts.
    return std::move(root).with_children({std::move(button)});
}

bool EmptyState::perform_action(const SemanticAction& action) {
    // Focus is accepted but changes nothing; only Activate sets the flag.
    if (action.kind != ActionKind::Activate && action.kind != ActionKind::Focus) return false;
    if (action.kind == ActionKind::Activate) activated_ = true;
    return true;
}

bool EmptyState::perform_semantic_action(std::string_view id, const SemanticAction& action) {
    // Only the button's own id is handled here.
    if (id != action_id_) return false;
    return perform_action(action);
}

}  // namespace vorn::ui
