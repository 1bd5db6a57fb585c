/*
 * A popup menu of labelled actions, optional shortcuts and separators that computes its own row
 * geometry and reports a choice through take_chosen. open_anchored resets state and places the
 * panel beside an anchor within bounds. When a host lays the menu out on an overlay layer,
 * apply_layout supplies the panel instead, and draw asks for another frame whenever the measured
 * width changes. Pointer, wheel and keyboard events drive hover, focus and scrolling. Choosing an
 * item records its index and closes the menu, and handle_event then takes it off the overlay.
 */
#include "vorn_ui/context_menu.hpp"

#include <algorithm>

#include <cmath>

#include "vorn_ui/overlay.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/surface.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn::ui {
namespace {
// Font size for labels and shortcuts, used both to measure width and to draw.
constexpr double kLabelPx = 13;
// Distance passed to place_popup between the anchor and the panel.
constexpr double kGap = 4;
}  // namespace

void ContextMenu::push(std::string label, std::string action_id) {
    // Fields are, in order, label, action id, shortcut, enabled and separator. This overload adds
    // an enabled item with no shortcut.
    items_.push_back({std::move(label), std::move(action_id), {}, true, false});
}

void ContextMenu::push(std::string label, std::string action_id, std::string shortcut, bool enabled) {
    items_.push_back({std::move(label), std::move(action_id), std::move(shortcut), enabled, false});
}

// A separator is stored disabled as well, so choosable rejects it and keyboard stepping and clicks
// pass over it.
void ContextMenu::push_separator() { items_.push_back({{}, {}, {}, false, true}); }

// Gives an item's top relative to the panel's top before scrolling: the padding plus every earlier
// row's height. Indices past the end are capped at the item count, so item_top(size) is the bottom
// of the last row.
double ContextMenu::item_top(std::size_t index) const {
    double y = kPadding;
    for (std::size_t i = 0; i < index && i < items_.size(); ++i) y += items_[i].separator ? kSeparatorHeight : kItemHeight;
    return y;
}

double ContextMenu::content_height() const { return item_top(items_.size()) + kPadding; }

bool ContextMenu::choosable(std::size_t i) const { return i < items_.size() && items_[i].enabled && !items_[i].separator; }

// Moves to the next choosable item forward (direction > 0) or back, wrapping round. With no
// starting item it begins just outside the list, so the first candidate is item 0 going forward or
// the last item going back. At most n candidates are tried, the last being from itself, so a lone
// choosable item is returned again. Example: with three enabled items, stepping forward from 2
// gives 0.
std::optional<std::size_t> ContextMenu::step(std::optional<std::size_t> from, int direction) const {
    const std::size_t n = items_.size();
    if (n == 0) return std::nullopt;
    std::size_t i = from ? *from : (direction > 0 ? n - 1 : 0);
    for (std::size_t k = 0; k < n; ++k) {
        i = direction > 0 ? (i + 1) % n : (i + n - 1) % n;
        if (choosable(i)) return i;
    }
    return std::nullopt;
}

// Lets place_popup fit the full content height within bounds, then clamps scroll_ to what the
// resulting panel height allows.
void ContextMenu::place(const Rect& anchor, const Rect& bounds) {
    panel_ = place_popup(anchor, {width_, content_height()}, bounds, kGap, 0).rect;
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, content_height() - panel_.height()));
}

Size ContextMenu::measure(const MeasureRequest&) { return {width_, content_height()}; }

// Marks the panel as host-placed, so draw requests a new frame instead of repositioning itself
// when the width changes.
void ContextMenu::apply_layout(const Rect& rect) {
    placed_by_host_ = true;
    panel_ = rect;
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, content_height() - panel_.height()));
}

// Clears any unread choice as well as hover, focus and scroll, so a reopened menu starts fresh.
void ContextMenu::open_anchored(const Rect& anchor, const Rect& bounds) {
    open_ = true;
    placed_by_host_ = false;
    chosen_.reset();
    hovered_.reset();
    focused_.reset();
    scroll_ = 0;
    anchor_ = anchor;
    area_ = bounds;
    place(anchor, bounds);
}

// Stores the anchor and bounds even while closed, but only repositions an open menu.
void ContextMenu::reanchor(const Rect& anchor, const Rect& bounds) {
    anchor_ = anchor;
    area_ = bounds;
    if (open_) place(anchor, bounds);
}

// Leaves chosen_ alone, so the owner can still read the choice with take_chosen after click_item
// closes the menu.
void ContextMenu::close() {
    open_ = false;
    hovered_.reset();
    focused_.reset();
}

void ContextMenu::focus_first_action() {
    focused_ = step(std::nullopt, 1);
    if (focused_) scroll_to(*focused_);
}

// Scrolls the least amount needed to show the whole row inside the padded viewport, then clamps to
// the scrollable range. Example: a row whose bottom lies 30 px below the padded visible bottom
// raises scroll_ by exactly 30.
void ContextMenu::scroll_to(std::size_t index) {
    const double top = item_top(index);
    const double bottom = top + (items_[index].separator ? kSeparatorHeight : kItemHeight);
    if (top - scroll_ < kPadding) scroll_ = top - kPadding;
    if (bottom - scroll_ > panel_.height() - kPadding) scroll_ = bottom - panel_.height() + kPadding;
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, content_height() - panel_.height()));
}

// Returns the row in screen coordinates, inset horizontally by the padding and shifted up by
// scroll_. It returns nullopt while closed, so draw and hit, which dereference it, rely on the
// menu being open.
std::optional<Rect> ContextMenu::item_rect(std::size_t index) const {
    if (!open_ || index >= items_.size()) return std::nullopt;
    const double y = panel_.y0 + item_top(index) - scroll_;
    const double h = items_[index].separator ? kSeparatorHeight : kItemHeight;
    return Rect{panel_.x0 + kPadding, y, panel_.x1 - kPadding, y + h};
}

// Refuses separators, disabled items and out-of-range indices; otherwise it records the choice and
// closes the menu.
bool ContextMenu::click_item(std::size_t index) {
    if (!choosable(index)) return false;
    chosen_ = index;
    close();
    return true;
}

// One-shot: the choice is returned once and then cleared.
std::optional<std::size_t> ContextMenu::take_chosen() {
    auto c = chosen_;
    chosen_.reset();
    return c;
}

std::optional<NodeId> ContextMenu::build_layout(LayoutTree& tree) {
    // Floats over the content: a leaf that takes no room in the column.
    NodeStyle style;
    style.height = 0;
    return tree.add_leaf(*this, style);
}

void ContextMenu::draw(PaintContext& cx) {
    if (!open_) return;
    const Theme& th = cx.theme;
    double widest = 0, widest_key = 0;
    for (const auto& item : items_) {
        widest = std::max(widest, cx.text.measure(item.label, kLabelPx).width);
        if (!item.shortcut.empty()) widest_key = std::max(widest_key, cx.text.measure(item.shortcut, kLabelPx).width);
    }
    // The width fits the widest label, plus the widest shortcut and a 32 px gap when any item has
    // one, plus 14 px of inner margin on each side and the padding, and is never below kMinWidth.
    // Example: a 100 px label and a 40 px shortcut give 100 + 72 + 28 + 2 * kPadding.
    const double wanted = std::max(kMinWidth, widest + (widest_key > 0 ? widest_key + 32 : 0) + 2 * 14 + 2 * kPadding);
    if (wanted != width_) {
        width_ = wanted;
        // On the overlay layer the host places it: at once on the next frame.
        if (placed_by_host_) cx.wake_at(cx.now);
        else place(anchor_, area_);
    }
    const double radius = 8;
    // Drop shadow: the panel shifted 3 px down and grown 2 px each way, darker on dark themes.
    cx.scene.fill_rounded_rect(panel_.translated(0, 3).inflate(2, 2), radius + 2, Color::rgba(0, 0, 0, th.dark ? 80 : 36));
    cx.scene.fill_rounded_rect(panel_, radius, chrome::shell::panel_ground(th));
    surface::edge_outline(cx.scene, panel_, radius, chrome::shell::panel_border(th));
    // Rows are clipped 1 px inside the panel, so scrolled rows do not paint over the outline.
    auto clip = ScopedLayer::clip(cx.scene, panel_.inset(1, 1));
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Rect r = *item_rect(i);
        // Rows lying wholly above or below the panel are skipped.
        if (r.y1 < panel_.y0 || r.y0 > panel_.y1) continue;
        const Item& item = items_[i];
        if (item.separator) {
            const double y = std::round(r.center().y);
            cx.scene.fill_rect({r.x0 + 8, y, r.x1 - 8, y + 1}, th.border);
            continue;
        }
        // A focused row gets the focus fill even when hovered, and disabled rows get no fill.
        if (item.enabled && focused_ == i) cx.scene.fill_rounded_rect(r, 5, th.primary.with_alpha(60));
        else if (item.enabled && hovered_ == i) cx.scene.fill_rounded_rect(r, 5, th.highlight.with_alpha(18));
        // Disabled items keep legible contrast: the muted text colour, not a faded one.
        const Color fg = item.enabled ? th.text : th.muted_text;
        const TextSize ts = cx.text.measure(item.label, kLabelPx);
        const double key_w = item.shortcut.empty() ? 0 : cx.text.measure(item.shortcut, kLabelPx).width;
        // The label is cut off before the right margin and, when there is a shortcut, before the
        // shortcut and a 24 px gap.
        cx.text.draw_text(cx.scene, item.label, r.x0 + 14, r.y0 + (r.height() - ts.height) / 2, kLabelPx, fg,
                          std::max(0.0, r.width() - 28 - (key_w > 0 ? key_w + 24 : 0)));
        if (key_w > 0) {
            // The shortcut is right-aligned 14 px from the row's edge and centred using the
            // label's measured height.
            cx.text.draw_text(cx.scene, item.shortcut, r.x1 - 14 - key_w, r.y0 + (r.height() - ts.height) / 2, kLabelPx,
                              th.muted_text);
        }
    }
    // A scroll bar when the items do not fit.
    const double content = content_height();
    // The 0.5 px slack keeps rounding from showing a bar when the content just fits. The thumb is
    // proportional to the visible share, at least 16 px, and slides along a track inset 4 px at
    // top and bottom. Example: a 200 px panel with 400 px of content gives a 96 px thumb, which at
    // half scroll sits 48 px down the track.
    if (content > panel_.height() + 0.5) {
        const double track = panel_.height() - 8;
        const double thumb = std::max(16.0, track * panel_.height() / content);
        const double y = panel_.y0 + 4 + (track - thumb) * (scroll_ / (content - panel_.height()));
        cx.scene.fill_rounded_rect({panel_.x1 - 6, y, panel_.x1 - 3, y + thumb}, 1.5, th.muted_text.with_alpha(140));
    }
}

// Padding bands lie inside the panel but match no row, so they give nullopt. A separator's index
// is returned, and callers filter it out.
std::optional<std::size_t> ContextMenu::hit(Point p) const {
    if (!panel_.contains(p)) return std::nullopt;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (item_rect(i)->contains(p)) return i;
    }
    return std::nullopt;
}

void ContextMenu::handle_event(EventContext& cx, const Event& event) {
    if (!open_) return;
    // Remembered so that a close caused by any branch below can be detected at the end.
    const bool was_open = open_;
    if (auto* m = std::get_if<PointerMove>(&event)) {
        auto h = hit(m->position);
        // Only choosable rows count as hovered.
        if (h && !choosable(*h)) h.reset();
        // Repaints only when the hovered row changes.
        if (h != hovered_) cx.damage(panel_);
        else cx.damage_nothing();
        hovered_ = h;
        if (panel_.contains(m->position)) cx.consume();
    } else if (auto* p = std::get_if<PointerPress>(&event)) {
        if (auto i = hit(p->position); i && p->button == PointerButton::Primary) {
            click_item(*i);  // a separator or disabled item does nothing
        } else if (!panel_.contains(p->position)) {
            close();  // a press elsewhere dismisses without choosing
        }
        // Every press is marked consumed while the menu is open, including a dismissing press
        // outside it.
        cx.consume();
    } else if (auto* r = std::get_if<PointerRelease>(&event)) {
        if (panel_.contains(r->position)) cx.consume();
    } else if (auto* w = std::get_if<Wheel>(&event)) {
        if (!panel_.contains(w->position)) return;
        // Line-based wheel deltas scroll one row height per line, and a positive dy moves the
        // content toward its top.
        const double px = w->unit == WheelUnit::Lines ? w->dy * kItemHeight : w->dy;
        scroll_ = std::clamp(scroll_ - px, 0.0, std::max(0.0, content_height() - panel_.height()));
        cx.damage(panel_);
        cx.consume();
    } else if (auto* k = std::get_if<KeyPress>(&event)) {
        const Key& key = k->key;
        if (key.is(NamedKey::ArrowDown)) {
            focused_ = step(focused_, 1);
        } else if (key.is(NamedKey::ArrowUp)) {
            focused_ = step(focused_, -1);
        } else if (key.is(NamedKey::Home)) {
            focused_ = step(std::nullopt, 1);
        } else if (key.is(NamedKey::End)) {
            focused_ = step(std::nullopt, -1);
        } else if (key.is(NamedKey::Enter) || key.is(" ")) {
            // Enter or space with no focused row is ignored and left unconsumed.
            if (!focused_) return;
            click_item(*focused_);
        } else if (key.is(NamedKey::Escape)) {
            close();
        } else {
            // Other keys pass through unconsumed.
            return;
        }
        // After Enter chooses an item the menu is closed, so there is no row to scroll to.
        if (focused_ && open_) scroll_to(*focused_);
        cx.damage(panel_);
        cx.consume();
    }
    // Closed by this event: off the overlay layer too, and repaint what it covered.
    if (was_open && !open_) {
        cx.close_overlay(*this);
        // Inflating by 4 and 6 covers the shadow, which reaches 5 px below the panel and 2 px to
        // each side.
        cx.damage(panel_.inflate(4, 6));
    }
}

std::vector<std::string> ContextMenu::exposed_action_ids() const {
    std::vector<std::string> ids;
    for (const auto& item : items_) {
        // The index comes from the item's position in items_, so only choosable items' ids are
        // listed, in menu order.
        if (choosable(static_cast<std::size_t>(&item - items_.data()))) ids.push_back(item.action_id);
    }
    return ids;
}

std::optional<CursorShape> ContextMenu::cursor_shape(Point p) const {
    if (open_ && panel_.contains(p)) return CursorShape::Pointer;
    return std::nullopt;
}

// Separators are left out, so child positions do not match item indices. While the menu is closed,
// its rect is empty and items carry no rect.
std::optional<AccessNode> ContextMenu::accessibility() const {
    AccessNode menu(Role::Menu, "Menu", id_);
    menu.rect = open_ ? panel_ : Rect{};
    std::vector<AccessNode> kids;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].separator) continue;
        AccessNode item(Role::MenuItem, items_[i].label, items_[i].action_id);
        if (items_[i].enabled) item.actions = {items_[i].action_id};
        item.description = items_[i].shortcut;
        item.states.focusable = items_[i].enabled;
        item.states.disabled = !items_[i].enabled;
        item.states.focused = open_ && focused_ == i;
        if (auto r = item_rect(i)) item.rect = *r;
        kids.push_back(std::move(item));
    }
    return std::move(menu).with_children(std::move(kids));
}

// Chooses the first choosable item with the given action id; later items with the same id are
// never reached.
bool ContextMenu::perform_semantic_action(std::string_view id, const SemanticAction& action) {
    if (action.kind != ActionKind::Activate) return false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (choosable(i) && items_[i].action_id == id) return click_item(i);
    }
    return false;
}

}  // namespace vorn::ui
