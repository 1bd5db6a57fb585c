/*
 * Places popups next to an anchor inside a window margin, draws a fixed-size tooltip, and keeps
 * the list of open overlays. place_popup prefers the space below the anchor, flips above only when
 * that side has more room, and clamps the result into the window. OverlayLayer keeps entries in
 * opening order, so reopening a widget moves it to the end while keeping the focus_before from its
 * earlier entry.
 */
#include "vorn_ui/overlay.hpp"

#include <algorithm>
#include <cmath>

#include "vorn_ui/scene.hpp"
#include "vorn_ui/surface.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/text_layout.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn::ui {

PopupPlacement place_popup(const Rect& anchor, Size wanted, const Rect& window, double gap, double margin) {
    // The margin is capped at half the window so the room never inverts. For a window 100 wide
    // with a margin of 80, the inset is 50 on each side.
    const Rect room = window.inset(std::min(margin, window.width() / 2), std::min(margin, window.height() / 2));
    // Non-finite sizes become 0. The width is cut to the room here, and the height is cut later
    // against the chosen side.
    const double w = std::clamp(std::isfinite(wanted.width) ? wanted.width : 0.0, 0.0, std::max(0.0, room.width()));
    const double h = std::max(0.0, std::isfinite(wanted.height) ? wanted.height : 0.0);
    // Room on each side, never more than the window has (the anchor may lie outside it).
    const double below = std::clamp(room.y1 - (anchor.y1 + gap), 0.0, std::max(0.0, room.height()));
    const double above = std::clamp((anchor.y0 - gap) - room.y0, 0.0, std::max(0.0, room.height()));
    PopupPlacement out;
    // Flip only when it does not fit below and the other side has more room.
    out.above = h > below && above > below;
    const double space = out.above ? above : below;
    const double height = std::min(h, space);
    out.clipped = height < h;
    // The left edge lines up with the anchor and is shifted left when the popup would cross the
    // room's right edge.
    double x = std::clamp(anchor.x0, room.x0, std::max(room.x0, room.x1 - w));
    double y = out.above ? anchor.y0 - gap - height : anchor.y1 + gap;
    // An anchor outside the window still gives a popup inside it.
    y = std::clamp(y, room.y0, std::max(room.y0, room.y1 - height));
    out.rect = {x, y, x + w, y + height};
    return out;
}

namespace {
constexpr double kTipPx = 12;
constexpr double kTipPadX = 8;
constexpr double kTipPadY = 4;
}  // namespace

// Measures the text once, at the fixed tooltip size, so measure does no text layout.
Tooltip::Tooltip(std::string text) : text_(std::move(text)) {
    TextLayout l;
    l.set_font(Font{kTipPx});
    l.set_text(text_);
    text_size_ = l.size();
}

// Adds the padding on both sides; text measuring 60 by 14 gives 76 by 22.
Size Tooltip::measure(const MeasureRequest&) { return {text_size_.width + 2 * kTipPadX, text_size_.height + 2 * kTipPadY}; }

void Tooltip::draw(PaintContext& cx) {
    const Theme& th = cx.theme;
    cx.scene.fill_rounded_rect(bounds_, 5, th.raised_surface);
    surface::edge_outline(cx.scene, bounds_, 5, chrome::shell::panel_border(th));
    // The last argument limits the text to the padded interior width.
    cx.text.draw_text(cx.scene, text_, bounds_.x0 + kTipPadX, bounds_.y0 + kTipPadY, kTipPx, th.text,
                      std::max(0.0, bounds_.width() - 2 * kTipPadX));
}

std::optional<AccessNode> Tooltip::accessibility() const {
    AccessNode n(Role::Tooltip, text_);
    n.rect = bounds_;
    return n;
}

// Reopening a widget that is already open moves it to the end and keeps its earlier focus_before.
// A new entry records nullptr.
void OverlayLayer::open(Widget& w, OverlayKind kind, const Rect& anchor) {
    Widget* before = nullptr;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->widget == &w) {
            before = it->focus_before;
            entries_.erase(it);
            break;
        }
    }
    entries_.push_back({&w, kind, anchor, before});
}

// Returns false when the widget is not open. open never leaves duplicates, so removing the first
// match removes the widget.
bool OverlayLayer::close(const Widget& w) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.widget == &w; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

void OverlayLayer::close_popups() {
    // Modal entries stay open.
    std::erase_if(entries_, [](const Entry& e) { return e.kind != OverlayKind::Modal; });
}

bool OverlayLayer::is_open(const Widget& w) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.widget == &w; });
}

bool OverlayLayer::has_modal() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.kind == OverlayKind::Modal; });
}

}  // namespace vorn::ui
