/*
 * Implements two scrolling widgets that share one clamped-offset model and one scrollbar look.
 * ScrollView lays out a single child widget unscrolled at its full height, then shifts it by the
 * offset when drawing and when passing pointer events to it. VirtualList never holds row widgets:
 * it computes which rows are in view from the offset and row height and calls a painter for each
 * one. Both keep the offset in [0, max_offset()] by clamping it after every change to content
 * size, bounds or position. Both map a track press to paging, a thumb drag to an offset, and a
 * wheel to a pixel delta.
 */
#include "vorn_ui/scroll.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vorn_ui/scene.hpp"
#include "vorn_ui/surface.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn::ui {
namespace {

// Width of the scrollbar strip at the right edge; content and rows are laid out this much narrower
// so the bar never covers them.
constexpr double kBar = 8;

// Non-finite offsets reset to 0, and a negative max (content shorter than the view) is treated as
// 0. Example: v = 500, max = 300 gives 300; v = -4 gives 0.
double clamp_offset(double v, double max) { return std::isfinite(v) ? std::clamp(v, 0.0, std::max(0.0, max)) : 0.0; }

// Line-based deltas are turned into pixels; a positive dy is later subtracted from the offset, so
// it scrolls towards the top.
double wheel_pixels(const Wheel& w) { return (w.unit == WheelUnit::Lines ? w.dy * kWheelLine : w.dy); }

// Draws only the thumb, with no track background, brighter while it is being dragged.
void draw_bar(PaintContext& cx, const Rect& track, double content, double view, double offset, bool active) {
    // The half-pixel slack hides the bar when content barely exceeds the view through rounding.
    if (content <= view + 0.5) return;
    const Rect t = scroll_thumb(track, content, view, offset);
    cx.scene.fill_rounded_rect(t.inset(1.5, 0), 2.5, cx.theme.muted_text.with_alpha(active ? 200 : 120));
}

}  // namespace

// The thumb's length is proportional to view/content and its position to offset/(content - view).
// Example: track 400 high, view 400, content 1600 gives h = 100 and room = 300; offset 600 of a
// possible 1200 puts the top at y0 + 150.
Rect scroll_thumb(const Rect& track, double content, double view, double offset) {
    // The negated comparisons also catch NaN; with nothing to scroll the thumb is the whole track.
    if (!(content > view) || !(track.height() > 0)) return track;
    // A floor of 24 px keeps the thumb grabbable for very long content.
    const double h = std::max(24.0, track.height() * view / content);
    const double room = std::max(0.0, track.height() - h);
    const double y = track.y0 + room * std::clamp(offset / (content - view), 0.0, 1.0);
    // The min keeps the thumb inside the track.
    return {track.x0, y, track.x1, std::min(track.y1, y + h)};
}

// ---- ScrollView ----

ScrollView::ScrollView(std::string id, Widget& content) : id_(std::move(id)), content_(&content) {}

// Negative or non-finite heights become 0; the offset is re-clamped so shrinking content pulls the
// view back.
void ScrollView::set_content_height(double h) {
    content_h_ = std::isfinite(h) ? std::max(0.0, h) : 0.0;
    offset_ = clamp_offset(offset_, max_offset());
}

// Depends on bounds_, so it is only meaningful after apply_layout.
double ScrollView::max_offset() const { return std::max(0.0, content_h_ - bounds_.height()); }

void ScrollView::scroll_to(double offset) { offset_ = clamp_offset(offset, max_offset()); }

// r is in content (unscrolled) coordinates. The top edge is checked first, so a rectangle taller
// than the view is aligned by its top.
void ScrollView::scroll_into_view(const Rect& r) {
    if (r.y0 < offset_) scroll_to(r.y0);
    else if (r.y1 > offset_ + bounds_.height()) scroll_to(r.y1 - bounds_.height());
}

// The right-hand kBar-wide strip of the view, in view coordinates.
Rect ScrollView::track() const { return {bounds_.x1 - kBar, bounds_.y0, bounds_.x1, bounds_.y1}; }

// The view height may have changed, so the offset is re-clamped before the child is laid out.
void ScrollView::apply_layout(const Rect& rect) {
    bounds_ = rect;
    offset_ = clamp_offset(offset_, max_offset());
    // The child is at least as tall as the view, so short content still fills it.
    content_->apply_layout({rect.x0, rect.y0, rect.x1 - kBar, rect.y0 + std::max(content_h_, rect.height())});
}

void ScrollView::draw(PaintContext& cx) {
    // The content is laid out unscrolled; drawing moves it up by the offset.
    content_->apply_layout({bounds_.x0, bounds_.y0, bounds_.x1 - kBar, bounds_.y0 + std::max(content_h_, bounds_.height())});
    {
        // The clip is pushed before the translation, so it stays in view coordinates while the
        // content moves.
        auto clip = ScopedLayer::clip(cx.scene, bounds_);
        auto shift = ScopedLayer::translate(cx.scene, 0, -offset_);
        content_->draw(cx);
    }
    // Drawn after both layers have ended, so the bar is neither clipped nor shifted by the offset.
    draw_bar(cx, track(), content_h_, bounds_.height(), offset_, thumb_grab_.has_value());
}

// Scrollbar gestures are handled first, then the wheel, and anything left over is forwarded to the
// content in its own coordinates.
void ScrollView::handle_event(EventContext& cx, const Event& event) {
    const Point* at = event_position(event);
    // Any button pressed on the track counts, and only while there is something to scroll.
    if (auto* p = std::get_if<PointerPress>(&event); p && track().contains(p->position) && content_h_ > bounds_.height()) {
        const Rect t = scroll_thumb(track(), content_h_, bounds_.height(), offset_);
        if (!t.contains(p->position)) {
            // A press on the track pages towards it.
            scroll_to(offset_ + (p->position.y < t.y0 ? -1 : 1) * bounds_.height() * 0.9);
        }
        // Stores the pointer's distance from the thumb top. It is recomputed after paging so a
        // drag that starts from a page jump continues from the new thumb.
        thumb_grab_ = p->position.y - scroll_thumb(track(), content_h_, bounds_.height(), offset_).y0;
        cx.damage(bounds_);
        cx.consume();
        return;
    }
    // While dragging, moves and releases are consumed here even outside the bounds, so the content
    // never sees them.
    if (thumb_grab_) {
        if (auto* m = std::get_if<PointerMove>(&event)) {
            // The fraction of the free track above the thumb top maps linearly to the offset.
            // Example: view 400, thumb 100, so room = 300; a thumb top 150 px down scrolls to half
            // of max_offset().
            const double h = scroll_thumb(track(), content_h_, bounds_.height(), offset_).height();
            // A floor of 1 avoids dividing by zero when the thumb fills the track.
            const double room = std::max(1.0, bounds_.height() - h);
            scroll_to((m->position.y - *thumb_grab_ - bounds_.y0) / room * max_offset());
            cx.damage(bounds_);
            cx.consume();
            return;
        }
        if (std::holds_alternative<PointerRelease>(event)) {
            thumb_grab_.reset();
            cx.damage(bounds_);
            cx.consume();
            return;
        }
    }
    // A wheel event is consumed only if it actually moved the view. At either end it falls through
    // to the content, which may scroll itself.
    if (auto* w = std::get_if<Wheel>(&event); w && bounds_.contains(w->position)) {
        const double before = offset_;
        scroll_to(offset_ - wheel_pixels(*w));
        if (offset_ != before) {
            cx.damage(bounds_);
            cx.consume();
            return;
        }
    }
    // Pointer positions reach the content in its own (unscrolled) coordinates.
    if (at && !bounds_.contains(*at) && !content_->has_pointer_capture()) return;
    // A copy is needed because the event is const and only the y coordinate is shifted by the
    // offset.
    Event shifted = event;
    if (auto* m = std::get_if<PointerMove>(&shifted)) m->position.y += offset_;
    if (auto* p = std::get_if<PointerPress>(&shifted)) p->position.y += offset_;
    if (auto* r = std::get_if<PointerRelease>(&shifted)) r->position.y += offset_;
    if (auto* w = std::get_if<Wheel>(&shifted)) w->position.y += offset_;
    // A fresh context isolates the content's results so they can be translated back before
    // reaching the outer context.
    EventContext inner(cx.clipboard(), cx.modifiers(), cx.now(), cx.scale());
    content_->handle_event(inner, shifted);
    if (inner.has_focus_request()) cx.request_focus(inner.focus_request());
    if (inner.consumed()) cx.consume();
    // The content's damage is in its coordinates: repaint the view instead.
    if (inner.frame_requested()) cx.request_frame();
    else if (inner.damaged()) cx.damage(bounds_);
    else if (inner.damage_reported()) cx.damage_nothing();
}

// Reports the rounded scroll offset as the value and the content's node, if any, as its only
// child.
std::optional<AccessNode> ScrollView::accessibility() const {
    AccessNode n(Role::Region, {}, id_);
    n.rect = bounds_;
    n.value = std::to_string(static_cast<long>(std::lround(offset_)));
    std::vector<AccessNode> kids;
    if (auto c = content_->accessibility()) kids.push_back(std::move(*c));
    return std::move(n).with_children(std::move(kids));
}

// ---- VirtualList ----

VirtualList::VirtualList(std::string id, double row_height, RowPainter painter)
    : id_(std::move(id)), row_h_(std::isfinite(row_height) && row_height >= 1 ? row_height : 24), painter_(std::move(painter)) {}

// A selection past the new end is dropped without recording a change, so take_selection_changed()
// does not report it.
void VirtualList::set_row_count(std::size_t n) {
    rows_ = n;
    if (selected_ && *selected_ >= n) selected_.reset();
    offset_ = clamp_offset(offset_, max_offset());
}

// Total content height is rows × row height, which is never stored separately.
double VirtualList::max_offset() const { return std::max(0.0, static_cast<double>(rows_) * row_h_ - bounds_.height()); }

// Out-of-range rows are ignored and nullopt clears the selection. Unlike choose(), this neither
// records a change nor scrolls.
void VirtualList::select(std::optional<std::size_t> row) {
    if (row && *row >= rows_) return;
    selected_ = row;
}

// Both accessors are one-shot: they return the pending row and clear it, so each change or
// activation is reported once.
std::optional<std::size_t> VirtualList::take_selection_changed() { return std::exchange(changed_, std::nullopt); }
std::optional<std::size_t> VirtualList::take_activated() { return std::exchange(activated_, std::nullopt); }

void VirtualList::scroll_to(double offset) { offset_ = clamp_offset(offset, max_offset()); }

// Rows above the view are aligned to the top, and rows below to the bottom.
void VirtualList::scroll_into_view(std::size_t row) {
    if (row >= rows_) return;
    const double top = static_cast<double>(row) * row_h_;
    if (top < offset_) scroll_to(top);
    else if (top + row_h_ > offset_ + bounds_.height()) scroll_to(top + row_h_ - bounds_.height());
}

// Points on the scrollbar strip belong to no row. Example: bounds y0 = 100, offset 50, row height
// 24, p.y = 130 gives y = 80 and row 3.
std::optional<std::size_t> VirtualList::row_at(Point p) const {
    if (!bounds_.contains(p) || p.x >= track().x0) return std::nullopt;
    const double y = p.y - bounds_.y0 + offset_;
    const auto row = static_cast<std::size_t>(std::max(0.0, std::floor(y / row_h_)));
    if (row >= rows_) return std::nullopt;
    return row;
}

Rect VirtualList::track() const { return {bounds_.x1 - kBar, bounds_.y0, bounds_.x1, bounds_.y1}; }

void VirtualList::apply_layout(const Rect& rect) {
    bounds_ = rect;
    offset_ = clamp_offset(offset_, max_offset());
}

// Only rows that intersect the view are painted. Example: offset 30, height 100, row height 24
// gives first = 1 and last = ceil(130 / 24) = 6, so rows 1 to 5.
void VirtualList::draw(PaintContext& cx) {
    auto clip = ScopedLayer::clip(cx.scene, bounds_);
    const auto first = static_cast<std::size_t>(std::floor(offset_ / row_h_));
    const auto last = std::min(rows_, static_cast<std::size_t>(std::ceil((offset_ + bounds_.height()) / row_h_)));
    // The min keeps the range from being inverted when the offset points past the last row. The
    // range is kept for accessibility().
    drawn_ = {std::min(first, last), last};
    for (std::size_t row = drawn_.first; row < drawn_.second; ++row) {
        const double y = bounds_.y0 + static_cast<double>(row) * row_h_ - offset_;
        const Rect r{bounds_.x0, y, bounds_.x1 - kBar, y + row_h_};
        const bool sel = selected_ == row;
        if (sel) cx.scene.fill_rect(r, cx.theme.primary.with_alpha(60));
        if (painter_) painter_(cx, row, r, sel);
        // The focus ring is drawn only on the selected row, and only when the list has focus and
        // the frame shows focus indicators.
        if (sel && focused_ && cx.focus_visible) surface::focus_ring(cx.scene, cx.theme, r.inset(2, 2), 3);
    }
    draw_bar(cx, track(), static_cast<double>(rows_) * row_h_, bounds_.height(), offset_, thumb_grab_.has_value());
}

// Records a change only when the row differs, then scrolls it into view. It always damages and
// consumes, even when the row was already selected.
void VirtualList::choose(std::size_t row, EventContext& cx) {
    if (row >= rows_) return;
    if (selected_ != row) changed_ = row;
    selected_ = row;
    scroll_into_view(row);
    cx.damage(bounds_);
    cx.consume();
}

void VirtualList::handle_event(EventContext& cx, const Event& event) {
    const double content = static_cast<double>(rows_) * row_h_;
    if (auto* p = std::get_if<PointerPress>(&event)) {
        // Only primary presses inside the view count; others pass on unconsumed.
        if (p->button != PointerButton::Primary || !bounds_.contains(p->position)) return;
        // Track handling is the same as in ScrollView: page towards a press outside the thumb,
        // then start a drag.
        if (track().contains(p->position) && content > bounds_.height()) {
            const Rect t = scroll_thumb(track(), content, bounds_.height(), offset_);
            if (!t.contains(p->position)) scroll_to(offset_ + (p->position.y < t.y0 ? -1 : 1) * bounds_.height() * 0.9);
            thumb_grab_ = p->position.y - scroll_thumb(track(), content, bounds_.height(), offset_).y0;
            cx.damage(bounds_);
            cx.consume();
            return;
        }
        // A press anywhere else in the list takes focus and is consumed, even in the empty space
        // below the last row.
        cx.request_focus(this);
        if (auto row = row_at(p->position)) {
            choose(*row, cx);
            // The second press of a double click both selects the row and marks it activated.
            if (p->click_count == 2) activated_ = row;
        }
        cx.consume();
    } else if (auto* m = std::get_if<PointerMove>(&event)) {
        if (!thumb_grab_) {
            // Reports that an idle move needs no repaint.
            cx.damage_nothing();
            return;
        }
        const double h = scroll_thumb(track(), content, bounds_.height(), offset_).height();
        const double room = std::max(1.0, bounds_.height() - h);
        scroll_to((m->position.y - *thumb_grab_ - bounds_.y0) / room * max_offset());
        cx.damage(bounds_);
        cx.consume();
    } else if (std::holds_alternative<PointerRelease>(event)) {
        if (!thumb_grab_) return;
        thumb_grab_.reset();
        cx.damage(bounds_);
        cx.consume();
    } else if (auto* w = std::get_if<Wheel>(&event)) {
        if (!bounds_.contains(w->position)) return;
        const double before = offset_;
        scroll_to(offset_ - wheel_pixels(*w));
        if (offset_ != before) {
            cx.damage(bounds_);
            cx.consume();
        }
    } else if (auto* k = std::get_if<KeyPress>(&event)) {
        // Keys are ignored while unfocused or empty; unhandled keys are not consumed.
        if (!focused_ || rows_ == 0) return;
        const std::size_t cur = selected_.value_or(0);
        // A page is the number of fully visible rows minus one, but at least one. Example: height
        // 240 with rows 24 high gives 10 - 1 = 9.
        const auto page = static_cast<std::size_t>(std::max(1.0, std::floor(bounds_.height() / row_h_) - 1));
        // With no selection, ArrowDown selects row 0, while the other keys work from row 0 as if
        // it were selected.
        if (k->key.is(NamedKey::ArrowDown)) choose(selected_ ? std::min(rows_ - 1, cur + 1) : 0, cx);
        else if (k->key.is(NamedKey::ArrowUp)) choose(cur == 0 ? 0 : cur - 1, cx);
        else if (k->key.is(NamedKey::PageDown)) choose(std::min(rows_ - 1, cur + page), cx);
        else if (k->key.is(NamedKey::PageUp)) choose(cur > page ? cur - page : 0, cx);
        else if (k->key.is(NamedKey::Home)) choose(0, cx);
        else if (k->key.is(NamedKey::End)) choose(rows_ - 1, cx);
        else if (k->key.is(NamedKey::Enter) && selected_) {
            activated_ = selected_;
            cx.consume();
        }
    }
}

// The value is the row count, and the list is focusable only when it has rows.
std::optional<AccessNode> VirtualList::accessibility() const {
    AccessNode n(Role::List, {}, id_);
    n.rect = bounds_;
    n.value = std::to_string(rows_);
    n.states.focusable = rows_ > 0;
    n.states.focused = focused_;
    // Only the rows in view are in the tree: a hundred thousand nodes help nobody.
    std::vector<AccessNode> kids;
    // drawn_ comes from the last draw, and the rows_ check covers a count that shrank since then.
    for (std::size_t row = drawn_.first; row < drawn_.second && row < rows_; ++row) {
        // Items are labelled by their row index, with ids derived from the list id; rects repeat
        // the geometry used in draw().
        AccessNode item(Role::ListItem, std::to_string(row), id_ + ":" + std::to_string(row));
        item.states.selected = selected_ == row;
        const double y = bounds_.y0 + static_cast<double>(row) * row_h_ - offset_;
        item.rect = {bounds_.x0, y, bounds_.x1 - kBar, y + row_h_};
        kids.push_back(std::move(item));
    }
    return std::move(n).with_children(std::move(kids));
}

}  // namespace vorn::ui
