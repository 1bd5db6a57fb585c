/*
 * Drives one root widget in a window: it owns the canvas, event loop, layout tree, overlay layer,
 * focus and pending damage. dispatch routes each event to the topmost overlay entry that takes it
 * and then, unless blocked, to the root. It turns each handler's report into device-pixel damage
 * in pending_. update runs loop callbacks and moves due scheduled repaints into damage, then
 * paints pending_ if anything is there. paint syncs the document, rebuilds layout when dirty, lays
 * out overlays and draws the root, then each overlay entry. Widgets refill schedule_ through the
 * PaintContext during that draw.
 */
#include "vorn_ui/host.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vorn_ui/scene.hpp"

#include "vorn_ui/widget.hpp"

namespace vorn::ui {
namespace {
// Never less than one device pixel: 100.4 logical at scale 1.5 gives lround(150.6) = 151.
int device_px(double logical, double scale) { return std::max(1, static_cast<int>(std::lround(logical * scale))); }
// A non-finite or non-positive scale becomes 1; any other value is kept within 0.25 to 8.
double sane_scale(double s) { return std::isfinite(s) && s > 0 ? std::clamp(s, 0.25, 8.0) : 1.0; }
Size sane_size(Size s) {
    // Each dimension is kept between 1 and 16384 logical units, and a non-finite one becomes 1.
    auto dim = [](double v) { return std::isfinite(v) ? std::clamp(v, 1.0, 16384.0) : 1.0; };
    return {dim(s.width), dim(s.height)};
}

PixelArea unite(const PixelArea& a, const PixelArea& b) {
    // An empty area adds nothing, so pending_ can start empty and grow.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Pointer and window events change what immediate-mode views draw (hover) even
// when nobody consumes them; the rest only when someone did.
bool repaints_unless_told(const Event& e, bool consumed) {
    // Only consulted when the handler asked for neither a frame nor specific damage.
    if (consumed) return true;
    return std::holds_alternative<PointerMove>(e) || std::holds_alternative<PointerPress>(e) ||
           std::holds_alternative<PointerRelease>(e) || std::holds_alternative<Wheel>(e) ||
           std::holds_alternative<Resize>(e) || std::holds_alternative<FocusLost>(e) ||
           std::holds_alternative<FocusGained>(e);
}
}  // namespace

FrameHost::FrameHost(Widget& root, HostOptions options)
    : root_(root),
      size_(sane_size(options.size)),
      scale_(sane_scale(options.scale)),
      theme_(options.theme ? *options.theme : Theme::from_environment()),
      canvas_(device_px(size_.width, scale_), device_px(size_.height, scale_)),
      clock_([] { return Clock::now(); }) {
    // The canvas above is sized from the sanitized size and scale, not from the raw options.
    text_.set_line_spacing(theme_.line_spacing);
    // A wake comes from another thread with news for the window (a worker's answer, a file
    // chooser's choice): the next step repaints.
    loop_.set_on_wake([this] { damage_all(); });
}

FrameHost::~FrameHost() = default;

void FrameHost::set_document(DocumentHost* doc) {
    // The previous document's watch is removed before any new one is added; a source id of 0 means
    // none.
    if (doc_source_) loop_.remove_fd_source(doc_source_);
    doc_source_ = 0;
    doc_ = doc;
    // A negative change descriptor means nothing is watched for this document.
    if (doc_ && doc_->change_fd() >= 0) {
        // Other writers' changes: a whole frame, whose sync takes them in.
        doc_source_ = loop_.add_fd_source(doc_->change_fd(), kFdReadable, [this](unsigned) { damage_all(); });
    }
}

PixelArea FrameHost::full_area() const { return {0, 0, canvas_.width(), canvas_.height()}; }

void FrameHost::damage(const Rect& area) {
    // Empty or non-finite areas add no damage.
    if (area.is_empty() || !std::isfinite(area.x0) || !std::isfinite(area.y0) || !std::isfinite(area.x1) ||
        !std::isfinite(area.y1)) {
        return;
    }
    // One device pixel of margin for antialiased edges.
    auto lo = [this](double v) { return static_cast<int>(std::clamp(std::floor(v * scale_) - 1, -1.0, 1e6)); };
    auto hi = [this](double v) { return static_cast<int>(std::clamp(std::ceil(v * scale_) + 1, -1.0, 1e6)); };
    const PixelArea full = full_area();
    PixelArea a{std::max(lo(area.x0), 0), std::max(lo(area.y0), 0), std::min(hi(area.x1), full.x1),
                std::min(hi(area.y1), full.y1)};
    if (a.empty()) return;
    pending_ = unite(pending_, a);
}

void FrameHost::damage_all() { pending_ = full_area(); }

std::optional<TimePoint> FrameHost::next_wake() const {
    const TimePoint now = clock_();
    // Pending damage or a running animation means the next step is due now.
    if (!pending_.empty() || wants_frame()) return now;
    // Otherwise the earliest of the loop's next timer and every scheduled repaint; nullopt means
    // nothing is waiting.
    std::optional<TimePoint> best = loop_.next_timer();
    for (const auto& s : schedule_) {
        if (!best || s.at < *best) best = s.at;
    }
    return best;
}

bool FrameHost::update() {
    const TimePoint now = clock_();
    // Loop callbacks run first, since wakes and document changes only add damage.
    loop_.dispatch(now);
    // Due repaint requests become damage; the rest wait for their time.
    std::vector<ScheduledRepaint> later;
    for (const auto& s : schedule_) {
        if (s.at > now) later.push_back(s);
        else if (s.area) damage(*s.area);
        else damage_all();
    }
    schedule_ = std::move(later);
    // While the root animates, every update repaints the whole window.
    if (wants_frame()) damage_all();
    // Returns whether a frame was painted.
    if (pending_.empty()) return false;
    paint(pending_);
    return true;
}

// Repaints everything, whatever is pending.
void FrameHost::frame() { paint(full_area()); }

void FrameHost::layout_overlay() {
    const Rect window{0, 0, size_.width, size_.height};
    for (const auto& e : overlay_.entries()) {
        MeasureRequest req;
        req.available_width = size_.width;
        req.available_height = size_.height;
        const Size want = e.widget->measure(req);
        if (e.kind == OverlayKind::Modal) {
            // A modal is centred and no larger than the window; every other kind is placed against
            // its anchor.
            const double w = std::min(want.width, size_.width), h = std::min(want.height, size_.height);
            const double x = (size_.width - w) / 2, y = (size_.height - h) / 2;
            e.widget->apply_layout({x, y, x + w, y + h});
        } else {
            e.widget->apply_layout(place_popup(e.anchor, want, window).rect);
        }
    }
}

void FrameHost::paint(const PixelArea& asked) {
    const TimePoint now = clock_();
    // Order matters: the hook runs first, then the document is synced, and the root sees it before
    // layout.
    if (before_frame_) before_frame_(root_);
    if (doc_) doc_->sync();
    root_.sync_document(doc_ ? doc_->document() : nullptr);

    // Asked every frame: the root compares its structure each time.
    const bool dirty = root_.take_layout_dirty();
    if (!layout_built_ || dirty) {
        layout_.clear();
        root_node_ = root_.build_layout(layout_);
        layout_built_ = true;
    }
    MeasureRequest req;
    req.known_width = size_.width;
    req.known_height = size_.height;
    req.available_width = size_.width;
    req.available_height = size_.height;
    Size wanted = root_.measure(req);
    // The negated comparison also catches NaN; a missing or bad size falls back to the window's
    // size.
    if (!(wanted.width > 0) || !std::isfinite(wanted.width)) wanted.width = size_.width;
    if (!(wanted.height > 0) || !std::isfinite(wanted.height)) wanted.height = size_.height;
    const Rect area{0, 0, wanted.width, wanted.height};
    // Without a layout node, the root is simply given the area.
    if (root_node_) layout_.compute(*root_node_, area);
    else root_.apply_layout(area);

    const int w = device_px(size_.width, scale_), h = device_px(size_.height, scale_);
    PixelArea region = asked;
    // A changed size or scale resizes the canvas and makes the whole frame the region.
    if (w != canvas_.width() || h != canvas_.height()) {
        canvas_.resize(w, h);
        region = full_area();
    }
    region = {std::max(region.x0, 0), std::max(region.y0, 0), std::min(region.x1, w), std::min(region.y1, h)};
    // Cleared before drawing, so damage reported after this paint starts a new area.
    pending_ = {};
    // The draw below asks again for every repaint still to come.
    schedule_.clear();
    layout_overlay();
    Scene& scene = canvas_.begin_frame(scale_, theme_.surface, region);
    PaintContext cx{scene, text_, theme_, now, scale_, window_active_, focus_visible_, &schedule_};
    root_.draw(cx);
    for (const auto& e : overlay_.entries()) {
        // Each modal dims everything drawn before it, so two modals dim the content twice.
        if (e.kind == OverlayKind::Modal) scene.fill_rect({0, 0, size_.width, size_.height}, theme_.scrim);
        e.widget->draw(cx);
    }
    canvas_.end_frame();
    // Records what this paint actually covered.
    last_damage_ = region;
    ++frames_;
}

bool FrameHost::deliver(Widget& target, const Event& event, bool& consumed) {
    EventContext cx(*clipboard_, modifiers_, clock_(), scale_);
    target.handle_event(cx, event);
    // The handler's requests are applied after it returns.
    if (cx.has_focus_request()) set_focus(cx.focus_request());
    // A frame request beats specific damage. Reported damage with no area means no repaint at all.
    // Only when neither was given does the per-event default decide.
    if (cx.frame_requested()) damage_all();
    else if (cx.damage_reported()) {
        if (cx.damaged()) damage(*cx.damaged());
    } else if (repaints_unless_told(event, cx.consumed())) {
        damage_all();
    }
    for (const auto& r : cx.overlay_requests()) {
        if (r.open) open_overlay(*r.widget, r.kind, r.anchor);
        else close_overlay(*r.widget);
    }
    // consumed accumulates across deliveries and is never reset here.
    consumed = consumed || cx.consumed();
    return cx.consumed();
}

bool FrameHost::dispatch(const Event& event) {
    // Resize is handled first so that routing below sees the new size and scale.
    if (auto* r = std::get_if<Resize>(&event)) resize(r->size, r->scale);
    const Point* at = event_position(event);
    if (at) pointer_ = *at;
    if (std::holds_alternative<FocusLost>(event)) window_active_ = false;
    if (std::holds_alternative<FocusGained>(event)) window_active_ = true;
    const bool press = std::holds_alternative<PointerPress>(event);
    const auto* key = std::get_if<KeyPress>(&event);
    // A press hides the focus ring, and Tab or an up/down arrow shows it; either change repaints
    // the ring around the focused widget.
    if (press && focus_visible_) {
        focus_visible_ = false;
        if (focused_) damage(focused_->bounds().inflate(4, 4));
    }
    if (key && (key->key.is(NamedKey::Tab) || key->key.named == NamedKey::ArrowUp || key->key.named == NamedKey::ArrowDown) &&
        !focus_visible_) {
        focus_visible_ = true;
        if (focused_) damage(focused_->bounds().inflate(4, 4));
    }

    bool consumed = false;
    bool to_root = true;
    if (!overlay_.empty()) {
        // A copy: handlers may open and close entries while we walk them.
        const auto entries = overlay_.entries();
        if (press) {
            for (const auto& e : entries) {
                // A press closes every tooltip before routing.
                if (e.kind == OverlayKind::Tooltip) close_overlay(*e.widget);
            }
        }
        if (at) {
            Widget* target = nullptr;
            bool blocked = false;
            // Walks from the top entry down, skipping tooltips. The first entry that captures the
            // pointer or contains it wins. A modal that does not contain it stops the walk and
            // blocks everything below.
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                if (it->kind == OverlayKind::Tooltip) continue;
                if (it->widget->has_pointer_capture() || it->widget->bounds().contains(*at)) {
                    target = it->widget;
                    break;
                }
                if (it->kind == OverlayKind::Modal) {
                    blocked = true;
                    break;
                }
            }
            if (target) {
                deliver(*target, event, consumed);
                to_root = false;
            } else if (press && !blocked && std::any_of(entries.begin(), entries.end(), [](const OverlayLayer::Entry& e) {
                           return e.kind == OverlayKind::Popup;
                       })) {
                // A press outside the popups closes them and goes no further.
                for (const auto& e : entries) {
                    // Closes every non-modal entry, tooltips included; overlay_closed is called
                    // only for those that were still open.
                    if (e.kind != OverlayKind::Modal && overlay_.close(*e.widget)) e.widget->overlay_closed();
                }
                damage_all();
                consumed = true;
                to_root = false;
            } else if (blocked || overlay_.has_modal()) {
                consumed = true;
                to_root = false;
            }
        } else if (!std::holds_alternative<Resize>(event) && !std::holds_alternative<FocusLost>(event) &&
                   !std::holds_alternative<FocusGained>(event)) {
            // Keys and text: the top entry that takes input, then (without a modal) the content.
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                if (it->kind == OverlayKind::Tooltip) continue;
                // Only the topmost non-tooltip entry gets the key. An Escape it leaves unconsumed
                // closes it if it is a popup.
                deliver(*it->widget, event, consumed);
                if (!consumed && key && key->key.is(NamedKey::Escape) && it->kind == OverlayKind::Popup) {
                    if (close_overlay(*it->widget)) it->widget->overlay_closed();
                    consumed = true;
                }
                break;
            }
            if (consumed || overlay_.has_modal()) to_root = false;
        }
    }
    // Resize and window focus events skip the overlay branch and reach the root even when overlays
    // are open.
    if (to_root) deliver(root_, event, consumed);
    if (!consumed && key && key->key.is(NamedKey::Tab) && !modifiers_.ctrl && !modifiers_.alt) {
        // An unconsumed plain Tab moves focus; Shift+Tab moves it backwards.
        consumed = move_focus(modifiers_.shift ? -1 : 1);
    }
    // The pointer's shape comes from the top entry under it, else the content.
    std::optional<CursorShape> shape;
    // Uses the live entries, since handlers may have opened or closed some.
    for (auto it = overlay_.entries().rbegin(); it != overlay_.entries().rend() && !shape; ++it) {
        if (it->kind != OverlayKind::Tooltip && it->widget->bounds().contains(pointer_)) {
            shape = it->widget->cursor_shape(pointer_).value_or(CursorShape::Default);
        }
    }
    cursor_ = shape ? *shape : root_.cursor_shape(pointer_).value_or(CursorShape::Default);
    return consumed;
}

void FrameHost::open_overlay(Widget& w, OverlayKind kind, const Rect& anchor) {
    const bool was_open = overlay_.is_open(w);
    overlay_.open(w, kind, anchor);
    // Only the first opening of a modal saves the current focus. Focus is cleared first, so
    // move_focus(1) lands on the modal's first focusable widget.
    if (kind == OverlayKind::Modal && !was_open) {
        overlay_.entries_mut().back().focus_before = focused_;
        set_focus(nullptr);
        move_focus(1);
    }
    damage_all();
}

bool FrameHost::close_overlay(const Widget& w) {
    Widget* give_back = nullptr;
    bool modal = false;
    // The entry is read before close removes it; if the widget appears more than once, the last
    // entry wins.
    for (const auto& e : overlay_.entries()) {
        if (e.widget == &w) {
            modal = e.kind == OverlayKind::Modal;
            give_back = e.focus_before;
        }
    }
    if (!overlay_.close(w)) return false;
    // Focus goes back only when a modal closes; it may be nullptr.
    if (modal) set_focus(give_back);
    damage_all();
    return true;
}

bool FrameHost::move_focus(int direction) {
    // The scope: inside the top modal, else the content.
    Widget* scope = &root_;
    for (const auto& e : overlay_.entries()) {
        // The last modal in the entries is the topmost, so it wins.
        if (e.kind == OverlayKind::Modal) scope = e.widget;
    }
    std::vector<Widget*> order;
    std::vector<Widget*> stack{scope};
    while (!stack.empty()) {
        Widget* w = stack.back();
        stack.pop_back();
        // Depth-first in document order: children are pushed in reverse so they pop first to last.
        // Null children are skipped.
        if (w->accepts_focus()) order.push_back(w);
        auto kids = w->children_mut();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            if (*it) stack.push_back(*it);
        }
    }
    if (order.empty()) return false;
    auto it = std::find(order.begin(), order.end(), focused_);
    std::size_t next;
    // With no focused widget in scope, forward starts at the first and backward at the last.
    if (it == order.end()) next = direction > 0 ? 0 : order.size() - 1;
    else {
        const auto i = static_cast<std::size_t>(it - order.begin());
        // Wraps at both ends: with 3 widgets and index 0, going back gives (0 + 3 - 1) % 3 = 2.
        next = direction > 0 ? (i + 1) % order.size() : (i + order.size() - 1) % order.size();
    }
    set_focus(order[next]);
    return true;
}

bool FrameHost::perform(std::string_view id, const SemanticAction& action) {
    const bool handled = root_.perform_semantic_action(id, action);
    if (handled) damage_all();  // what it changed must be drawn
    return handled;
}

void FrameHost::resize(Size logical, double scale) {
    size_ = sane_size(logical);
    // The canvas itself is resized by the next paint.
    scale_ = sane_scale(scale);
    damage_all();
}

bool FrameHost::wants_frame() const { return root_.wants_frame(); }

bool FrameHost::busy() const { return wants_frame() || root_.has_pending_work(); }

void FrameHost::set_focus(Widget* w) {
    // Setting the same widget again does nothing and adds no damage.
    if (w == focused_) return;
    // Room for a focus ring around the widget.
    if (focused_) {
        focused_->set_focused(false);
        damage(focused_->bounds().inflate(4, 4));
    }
    focused_ = w;
    if (focused_) {
        focused_->set_focused(true);
        damage(focused_->bounds().inflate(4, 4));
    }
}

AccessNode FrameHost::accessibility() const {
    // Without a node from the root, a bare window node labelled with the root's type covers the
    // whole window.
    if (auto node = root_.accessibility()) return *node;
    AccessNode window(Role::Window, std::string(root_.type_label()));
    window.rect = {0, 0, size_.width, size_.height};
    return window;
}

}  // namespace vorn::ui
