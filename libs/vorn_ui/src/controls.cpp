/*
 * Provides four basic widgets: a push button, a checkbox, a tab strip and a two-pane splitter.
 * Each keeps its own state flags, paints from its bounds in draw and updates that state in
 * handle_event. The button, checkbox and tab strip report to their owner through a one-shot take_
 * method that returns the pending result and clears it. accessibility publishes a node, and the
 * perform_ methods change the same state as input would but without damaging the screen. The
 * splitter exposes its layout through the pane rectangles computed from its fraction.
 */
#include "vorn_ui/controls.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vorn_ui/colors.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/surface.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn::ui {
namespace {

// Font size for every label drawn here.
constexpr double kLabelPx = 13;

// Enter or space activates a button; the checkbox accepts only space.
bool is_activation_key(const KeyPress& k) { return k.key.is(NamedKey::Enter) || k.key.is(" "); }

}  // namespace

// ---- PushButton ----

PushButton::PushButton(std::string id, std::string label, ButtonVariant variant)
    : id_(std::move(id)), label_(std::move(label)), variant_(variant) {}

// Returns whether the button was activated since the last call, and clears the flag.
bool PushButton::take_activated() { return std::exchange(activated_, false); }

Size PushButton::measure(const MeasureRequest& req) {
    // Text width is known only while painting: about 7.5 px a character at 12.5 px.
    const double w = 32 + 7.5 * static_cast<double>(label_.size());
    // Example: a 5-character label estimates 32 + 37.5 = 69.5 px. Sizes already fixed by the
    // request win over the estimate.
    return {req.known_width.value_or(w), req.known_height.value_or(32)};
}

void PushButton::draw(PaintContext& cx) {
    // Hover or press styling applies only when enabled. A disabled button gets a translucent
    // surface wash on top instead.
    Button::paint(cx.scene, cx.text, cx.theme, bounds_, label_, variant_, enabled_ && (hovered_ || pressed_));
    if (!enabled_) cx.scene.fill_rounded_rect(bounds_, bounds_.radius_capped(6), cx.theme.surface.with_alpha(110));
    if (focused_ && cx.focus_visible) surface::focus_ring(cx.scene, cx.theme, bounds_, bounds_.radius_capped(6));
}

void PushButton::handle_event(EventContext& cx, const Event& event) {
    const Rect area = bounds_.inflate(4, 4);  // room for the focus ring
    if (auto* m = std::get_if<PointerMove>(&event)) {
        const bool over = bounds_.contains(m->position);
        // Hover is tracked even while disabled, and only a change of hover repaints.
        if (over != hovered_) cx.damage(area);
        else cx.damage_nothing();
        hovered_ = over;
        return;
    }
    // A disabled button ignores presses, releases and keys.
    if (!enabled_) return;
    if (auto* p = std::get_if<PointerPress>(&event)) {
        if (p->button != PointerButton::Primary || !bounds_.contains(p->position)) return;
        pressed_ = true;
        cx.request_focus(this);
        cx.damage(area);
        cx.consume();
    } else if (auto* r = std::get_if<PointerRelease>(&event)) {
        // A release is consumed whenever a press began here, wherever the pointer is.
        if (!pressed_ || r->button != PointerButton::Primary) return;
        pressed_ = false;
        // Released elsewhere: no activation, as on every desktop.
        if (bounds_.contains(r->position)) activated_ = true;
        cx.damage(area);
        cx.consume();
    } else if (auto* k = std::get_if<KeyPress>(&event)) {
        // Key repeat does not activate the button again while the key is held.
        if (!focused_ || !is_activation_key(*k) || k->repeat) return;
        activated_ = true;
        cx.damage(area);
        cx.consume();
    }
}

std::optional<CursorShape> PushButton::cursor_shape(Point p) const {
    if (enabled_ && bounds_.contains(p)) return CursorShape::Pointer;
    return std::nullopt;
}

std::optional<AccessNode> PushButton::accessibility() const {
    AccessNode n(Role::Button, label_, id_);
    if (enabled_) n.actions = {id_};
    n.states.focusable = enabled_;
    n.states.focused = focused_;
    n.states.disabled = !enabled_;
    n.rect = bounds_;
    return n;
}

// Sets the same flag as a click but paints nothing, since there is no event context.
bool PushButton::perform_action(const SemanticAction& action) {
    if (!enabled_ || action.kind != ActionKind::Activate) return false;
    activated_ = true;
    return true;
}

// ---- Checkbox ----

Checkbox::Checkbox(std::string id, std::string label, bool checked)
    : id_(std::move(id)), label_(std::move(label)), checked_(checked) {}

bool Checkbox::take_toggled() { return std::exchange(toggled_, false); }

Size Checkbox::measure(const MeasureRequest& req) {
    // Estimate: 28 px for the box and gap, plus 7.5 px a character.
    return {req.known_width.value_or(28 + 7.5 * static_cast<double>(label_.size())), req.known_height.value_or(24)};
}

void Checkbox::draw(PaintContext& cx) {
    const Theme& th = cx.theme;
    const double box = 16;
    // A 16 px box at the left edge, centred vertically.
    const Rect b{bounds_.x0, bounds_.center().y - box / 2, bounds_.x0 + box, bounds_.center().y + box / 2};
    if (checked_) {
        cx.scene.fill_rounded_rect(b, 4, th.primary);
        const Color mark = Colors::on_surface(th.primary);
        Path tick;
        // The tick runs from the left middle down to near the bottom, then up to the top right,
        // with each point 3.5 or 4 px inside the box.
        tick.move_to({b.x0 + 3.5, b.center().y}).line_to({b.x0 + 6.5, b.y1 - 4}).line_to({b.x1 - 3.5, b.y0 + 4});
        cx.scene.stroke_path(tick, mark, Stroke{.width = 2, .cap = LineCap::Round, .join = LineJoin::Round});
    } else {
        cx.scene.fill_rounded_rect(b, 4, th.code_background);
        surface::edge_outline(cx.scene, b, 4, th.muted_text);
    }
    const TextSize ts = cx.text.measure(label_, kLabelPx);
    // The label starts 8 px right of the box and is cut to the width left in the bounds.
    cx.text.draw_text(cx.scene, label_, b.x1 + 8, bounds_.center().y - ts.height / 2, kLabelPx, th.text,
                      std::max(0.0, bounds_.x1 - b.x1 - 8));
    // The focus ring goes round the box only.
    if (focused_ && cx.focus_visible) surface::focus_ring(cx.scene, th, b, 4);
}

// A null context, as passed by perform_action, toggles without damage.
void Checkbox::toggle(EventContext* cx) {
    checked_ = !checked_;
    toggled_ = true;
    if (cx) cx->damage(bounds_.inflate(4, 4));
}

// Toggles on press, not on release as PushButton does, and the checkbox has no disabled state.
void Checkbox::handle_event(EventContext& cx, const Event& event) {
    if (auto* p = std::get_if<PointerPress>(&event)) {
        if (p->button != PointerButton::Primary || !bounds_.contains(p->position)) return;
        cx.request_focus(this);
        toggle(&cx);
        cx.consume();
    } else if (auto* k = std::get_if<KeyPress>(&event)) {
        // Only space toggles, and never on key repeat.
        if (!focused_ || !k->key.is(" ") || k->repeat) return;
        toggle(&cx);
        cx.consume();
    } else if (std::holds_alternative<PointerMove>(event)) {
        // Pointer motion never changes the look, so it repaints nothing.
        cx.damage_nothing();
    }
}

std::optional<CursorShape> Checkbox::cursor_shape(Point p) const {
    if (bounds_.contains(p)) return CursorShape::Pointer;
    return std::nullopt;
}

std::optional<AccessNode> Checkbox::accessibility() const {
    AccessNode n(Role::CheckBox, label_, id_);
    n.actions = {id_};
    n.states.focusable = true;
    n.states.focused = focused_;
    n.states.checked = checked_;
    n.rect = bounds_;
    return n;
}

bool Checkbox::perform_action(const SemanticAction& action) {
    if (action.kind != ActionKind::Toggle && action.kind != ActionKind::Activate) return false;
    toggle(nullptr);
    return true;
}

// ---- TabStrip ----

TabStrip::TabStrip(std::string id, std::vector<std::string> labels) : id_(std::move(id)), labels_(std::move(labels)) {}

void TabStrip::select(std::size_t index) {
    // Out-of-range indices are ignored. Selecting here never sets changed_, so take_changed
    // reports only choices made by input or accessibility.
    if (index < labels_.size()) selected_ = index;
}

// Returns the pending changed index once and then clears it.
std::optional<std::size_t> TabStrip::take_changed() { return std::exchange(changed_, std::nullopt); }

Size TabStrip::measure(const MeasureRequest& req) {
    // Fills the available width when no width is fixed, or 400 px if neither is known.
    return {req.known_width.value_or(req.available_width.value_or(400)), req.known_height.value_or(34)};
}

void TabStrip::draw(PaintContext& cx) {
    const Theme& th = cx.theme;
    // Tab rectangles are rebuilt on every paint and used for hit testing, so presses before the
    // first draw match no tab.
    rects_.clear();
    double x = bounds_.x0;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const TextSize ts = cx.text.measure(labels_[i], kLabelPx);
        // Each tab is its text width plus 14 px of padding on each side. Tabs run left to right
        // from the strip's left edge with no gap.
        const Rect r{x, bounds_.y0, x + ts.width + 28, bounds_.y1};
        rects_.push_back(r);
        const bool on = i == selected_;
        cx.text.draw_text(cx.scene, labels_[i], r.x0 + 14, r.center().y - ts.height / 2, kLabelPx,
                          on ? th.text : th.muted_text);
        // The selected tab gets a 2 px underline inset 8 px from its sides.
        if (on) cx.scene.fill_rect({r.x0 + 8, r.y1 - 2, r.x1 - 8, r.y1}, th.primary);
        if (on && focused_ && cx.focus_visible) surface::focus_ring(cx.scene, th, r.inset(2, 4), 4);
        x = r.x1;
    }
    surface::edge_on(cx.scene, th, bounds_, Edge::Bottom);
}

// Re-choosing the selected tab still repaints and consumes the event but leaves changed_ as it
// was.
void TabStrip::choose(std::size_t index, EventContext& cx) {
    if (index >= labels_.size()) return;
    if (index != selected_) changed_ = index;
    selected_ = index;
    cx.damage(bounds_.inflate(4, 4));
    cx.consume();
}

void TabStrip::handle_event(EventContext& cx, const Event& event) {
    if (auto* p = std::get_if<PointerPress>(&event)) {
        if (p->button != PointerButton::Primary) return;
        for (std::size_t i = 0; i < rects_.size(); ++i) {
            if (rects_[i].contains(p->position)) {
                cx.request_focus(this);
                choose(i, cx);
                return;
            }
        }
    } else if (auto* k = std::get_if<KeyPress>(&event)) {
        if (!focused_ || labels_.empty()) return;
        const std::size_t n = labels_.size();
        // Arrows wrap: with three tabs and the first selected, ArrowLeft gives (0 + 3 - 1) % 3 =
        // 2.
        if (k->key.is(NamedKey::ArrowRight)) choose((selected_ + 1) % n, cx);
        else if (k->key.is(NamedKey::ArrowLeft)) choose((selected_ + n - 1) % n, cx);
        else if (k->key.is(NamedKey::Home)) choose(0, cx);
        else if (k->key.is(NamedKey::End)) choose(n - 1, cx);
    } else if (std::holds_alternative<PointerMove>(event)) {
        cx.damage_nothing();
    }
}

std::optional<AccessNode> TabStrip::accessibility() const {
    AccessNode list(Role::TabList, {}, id_);
    list.rect = bounds_;
    std::vector<AccessNode> tabs;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        // Each tab's id is the strip id, a colon and the index, which is the form
        // perform_semantic_action matches.
        AccessNode t(Role::Tab, labels_[i], id_ + ":" + std::to_string(i));
        t.actions = {t.id};
        t.states.selected = i == selected_;
        t.states.focusable = true;
        // Only the selected tab reports focus, since the arrow keys move from it.
        t.states.focused = focused_ && i == selected_;
        if (i < rects_.size()) t.rect = rects_[i];
        tabs.push_back(std::move(t));
    }
    return std::move(list).with_children(std::move(tabs));
}

// Matches the id against each index in turn and selects without repainting.
bool TabStrip::perform_semantic_action(std::string_view id, const SemanticAction& action) {
    if (action.kind != ActionKind::Activate) return false;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        if (id == id_ + ":" + std::to_string(i)) {
            if (i != selected_) changed_ = i;
            selected_ = i;
            return true;
        }
    }
    return false;
}

// ---- Splitter ----

Splitter::Splitter(std::string id, Axis axis, double fraction, double min_pane)
    : id_(std::move(id)), axis_(axis), fraction_(0.5), min_pane_(std::max(0.0, min_pane)) {
    // fraction_ starts at 0.5, so a non-finite argument, which set_fraction ignores, still leaves
    // a defined value.
    set_fraction(fraction);
}

// Track length the handle can move along: the bounds' extent on the axis minus the handle's
// thickness, never negative.
double Splitter::length() const {
    return std::max(0.0, (axis_ == Axis::Horizontal ? bounds_.width() : bounds_.height()) - kHandle);
}

// Non-finite values are ignored. The fraction is clamped to [0, 1], narrowed so each pane keeps
// min_pane_ when the length exceeds twice that value. Example: with length 400 and min_pane_ 100
// the range is 0.25 to 0.75.
void Splitter::set_fraction(double f) {
    if (!std::isfinite(f)) return;
    const double len = length();
    double lo = 0, hi = 1;
    // Both panes keep their minimum when there is room for both.
    if (len > 2 * min_pane_) {
        lo = min_pane_ / len;
        hi = 1 - lo;
    }
    fraction_ = std::clamp(f, lo, hi);
}

double Splitter::along(Point p) const { return axis_ == Axis::Horizontal ? p.x - bounds_.x0 : p.y - bounds_.y0; }

Rect Splitter::handle_rect() const {
    // The handle offset is rounded to whole pixels. The panes take the space on either side of it,
    // so pane, handle and pane together fill the bounds.
    const double at = std::round(length() * fraction_);
    if (axis_ == Axis::Horizontal) return {bounds_.x0 + at, bounds_.y0, bounds_.x0 + at + kHandle, bounds_.y1};
    return {bounds_.x0, bounds_.y0 + at, bounds_.x1, bounds_.y0 + at + kHandle};
}

Rect Splitter::first_pane() const {
    const Rect h = handle_rect();
    return axis_ == Axis::Horizontal ? Rect{bounds_.x0, bounds_.y0, h.x0, bounds_.y1} : Rect{bounds_.x0, bounds_.y0, bounds_.x1, h.y0};
}

Rect Splitter::second_pane() const {
    const Rect h = handle_rect();
    return axis_ == Axis::Horizontal ? Rect{h.x1, bounds_.y0, bounds_.x1, bounds_.y1} : Rect{bounds_.x0, h.y1, bounds_.x1, bounds_.y1};
}

void Splitter::draw(PaintContext& cx) {
    const Rect h = handle_rect();
    // The divider line turns the primary colour while dragged or visibly focused.
    const Color line = dragging_ || (focused_ && cx.focus_visible) ? cx.theme.primary : cx.theme.border;
    if (axis_ == Axis::Horizontal) cx.scene.fill_rect({h.center().x - 0.5, h.y0, h.center().x + 0.5, h.y1}, line);
    else cx.scene.fill_rect({h.x0, h.center().y - 0.5, h.x1, h.center().y + 0.5}, line);
    if (focused_ && cx.focus_visible) surface::focus_ring(cx.scene, cx.theme, h, 2);
}

void Splitter::handle_event(EventContext& cx, const Event& event) {
    if (auto* p = std::get_if<PointerPress>(&event)) {
        // The press area is the handle grown 2 px each way, which makes the thin handle easier to
        // hit.
        if (p->button != PointerButton::Primary || !handle_rect().inflate(2, 2).contains(p->position)) return;
        press_ = p->position;
        // Remembers where inside the handle the pointer grabbed, so the handle does not jump to
        // put its edge under the pointer.
        grab_offset_ = along(p->position) - along(handle_rect().origin());
        cx.request_focus(this);
        cx.consume();
    } else if (auto* m = std::get_if<PointerMove>(&event)) {
        if (!press_) {
            cx.damage_nothing();
            return;
        }
        // A click that wobbles a pixel is not a drag.
        if (!dragging_ && !beyond_drag_threshold(*press_, m->position)) {
            cx.damage_nothing();
            cx.consume();
            return;
        }
        dragging_ = true;
        const double len = length();
        // Example: grabbed 3 px into the handle, with the pointer 203 px along a 400 px length,
        // the fraction is 0.5 before clamping.
        if (len > 0) set_fraction((along(m->position) - grab_offset_) / len);
        cx.damage(bounds_);
        cx.consume();
    } else if (auto* r = std::get_if<PointerRelease>(&event)) {
        // Ends a press or drag; a press that never became a drag leaves only the focus change.
        if (!press_ || r->button != PointerButton::Primary) return;
        press_.reset();
        dragging_ = false;
        cx.damage(bounds_);
        cx.consume();
    } else if (auto* k = std::get_if<KeyPress>(&event)) {
        if (!focused_) return;
        const bool back = k->key.is(axis_ == Axis::Horizontal ? NamedKey::ArrowLeft : NamedKey::ArrowUp);
        const bool fwd = k->key.is(axis_ == Axis::Horizontal ? NamedKey::ArrowRight : NamedKey::ArrowDown);
        if (!back && !fwd) return;
        const double len = length();
        // Keys move the handle 8 px, or 40 px with Shift, expressed as a fraction: 0.02 per press
        // at length 400. The max with 1 avoids dividing by zero when there is no room.
        const double step = (cx.modifiers().shift ? 40.0 : 8.0) / std::max(1.0, len);
        set_fraction(fraction_ + (fwd ? step : -step));
        cx.damage(bounds_);
        cx.consume();
    } else if (std::holds_alternative<FocusLost>(event)) {
        // Losing focus cancels any press or drag in progress.
        press_.reset();
        dragging_ = false;
    }
}

std::optional<CursorShape> Splitter::cursor_shape(Point p) const {
    // Keeps the resize cursor for the whole press, even when the pointer leaves the handle.
    if (press_ || handle_rect().inflate(2, 2).contains(p)) {
        return axis_ == Axis::Horizontal ? CursorShape::ResizeHorizontal : CursorShape::ResizeVertical;
    }
    return std::nullopt;
}

std::optional<AccessNode> Splitter::accessibility() const {
    AccessNode n(Role::Separator, "Resize", id_);
    // The value is the first pane's share as a rounded percentage: a fraction of 0.333 reads "33".
    n.value = std::to_string(static_cast<int>(std::lround(fraction_ * 100)));
    n.states.focusable = true;
    n.states.focused = focused_;
    n.rect = handle_rect();
    return n;
}

}  // namespace vorn::ui
