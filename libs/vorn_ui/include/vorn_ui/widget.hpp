#pragma once
// The Widget interface: every operation a widget may take part in, each with a
// default so a widget overrides only what it uses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ui/access.hpp"
#include "vorn_ui/clipboard.hpp"
#include "vorn_ui/cursor.hpp"
#include "vorn_ui/event.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/layout.hpp"
#include "vorn_ui/semantic_action.hpp"
#include "vorn_ui/time.hpp"

namespace vorn::doc {
class Document;
}

namespace vorn::ui {

class LoopHandle;
class Scene;
class TextRenderer;
struct Theme;
class Widget;

// Where an overlay entry sits: see overlay.hpp.
enum class OverlayKind : std::uint8_t;

// A frame a widget asks for: at `at`, repaint `area` (logical pixels; none: everything).
struct ScheduledRepaint {
    TimePoint at;
    std::optional<Rect> area;
};

// Everything a widget paints with during one frame.
struct PaintContext {
    Scene& scene;
    TextRenderer& text;
    const Theme& theme;
    TimePoint now;
    double scale = 1.0;  // device pixels per logical pixel
    // False while the window lacks the keyboard focus: carets stop blinking.
    bool window_active = true;
    // The keyboard moved the focus last (not the pointer): draw focus rings.
    bool focus_visible = false;
    // Where wake_at records its requests (none outside a host's frame).
    std::vector<ScheduledRepaint>* schedule = nullptr;

    // Every frame draws every widget, so a widget asks again on each draw for
    // the next change it will show by itself (a caret blink, a fade step).
    void wake_at(TimePoint at, std::optional<Rect> area = std::nullopt) {
        if (schedule) schedule->push_back({at, area});
    }
};

// Given with every event: the modifier keys held, where to mark the event used,
// and the requests a widget may make of the host.
class EventContext {
public:
    EventContext(Clipboard& clipboard, Modifiers modifiers, TimePoint now, double scale = 1.0)
        : clipboard_(&clipboard), modifiers_(modifiers), now_(now), scale_(scale) {}

    const Modifiers& modifiers() const { return modifiers_; }
    TimePoint now() const { return now_; }
    double scale() const { return scale_; }
    Clipboard& clipboard() { return *clipboard_; }

    void consume() { consumed_ = true; }
    bool consumed() const { return consumed_; }
    // Ask the host to move keyboard focus to this widget (null: to nobody).
    void request_focus(Widget* w) { focus_request_ = w; has_focus_request_ = true; }
    // Everything may have changed: repaint the whole window.
    void request_frame() { frame_requested_ = true; }
    // Only `area` (logical pixels) changed. Without any of these calls a consumed
    // or pointer event repaints the whole window; other events repaint nothing.
    void damage(const Rect& area) {
        if (area.is_empty()) return;
        damage_ = damage_ ? Rect{std::min(damage_->x0, area.x0), std::min(damage_->y0, area.y0),
                                 std::max(damage_->x1, area.x1), std::max(damage_->y1, area.y1)}
                          : area;
    }
    // This event changed nothing that is drawn.
    void damage_nothing() { damage_none_ = true; }
    // Opens `w` (the caller keeps it) on the overlay layer, or closes it, once the event is handled.
    void open_overlay(Widget& w, OverlayKind kind, const Rect& anchor = {}) {
        overlay_requests_.push_back({&w, true, kind, anchor});
    }
    void close_overlay(Widget& w) { overlay_requests_.push_back({&w, false, {}, {}}); }
    struct OverlayRequest {
        Widget* widget;
        bool open;
        OverlayKind kind;
        Rect anchor;
    };
    const std::vector<OverlayRequest>& overlay_requests() const { return overlay_requests_; }

    bool has_focus_request() const { return has_focus_request_; }
    Widget* focus_request() const { return focus_request_; }
    bool frame_requested() const { return frame_requested_; }
    const std::optional<Rect>& damaged() const { return damage_; }
    bool damage_reported() const { return damage_ || damage_none_; }

private:
    Clipboard* clipboard_;
    Modifiers modifiers_;
    TimePoint now_;
    double scale_;
    bool consumed_ = false;
    bool has_focus_request_ = false;
    Widget* focus_request_ = nullptr;
    bool frame_requested_ = false;
    std::optional<Rect> damage_;
    bool damage_none_ = false;
    std::vector<OverlayRequest> overlay_requests_;
};

// An action a control offers, for automation and assistive tools.
struct ControlActionBinding {
    std::string id;
    std::string label;
    bool available = true;
};

struct ControlInvocation {
    std::string id;
    SemanticAction action;
};

class Widget {
public:
    virtual ~Widget() = default;

    // Each frame, before layout, with the replicated document (null when the
    // host runs without persistence).
    virtual void sync_document(vorn::doc::Document* /*doc*/) {}

    // Add this widget's nodes; returns its own node, or none to take no space.
    virtual std::optional<NodeId> build_layout(LayoutTree& tree) { return tree.add_leaf(*this, {}); }
    virtual Size measure(const MeasureRequest& req) {
        return {req.known_width.value_or(req.available_width.value_or(0)),
                req.known_height.value_or(0)};
    }
    virtual void apply_layout(const Rect& rect) { bounds_ = rect; }
    // True when the layout tree must be rebuilt before the next layout.
    virtual bool take_layout_dirty() { return false; }

    virtual void draw(PaintContext& /*cx*/) {}
    virtual void handle_event(EventContext& /*cx*/, const Event& /*event*/) {}

    virtual std::vector<Widget*> children_mut() { return {}; }
    virtual std::vector<const Widget*> children() const { return {}; }

    // Typed operation kinds routed to this widget.
    virtual std::vector<std::string> operation_kinds() const { return {}; }
    virtual std::string_view type_label() const { return "Widget"; }
    virtual std::vector<std::string> exposed_action_ids() const { return {}; }
    virtual Rect bounds() const { return bounds_; }

    // Pointer shape over `p`; none lets the host use the default.
    virtual std::optional<CursorShape> cursor_shape(Point /*p*/) const { return std::nullopt; }
    // The caret rectangle, so the input method's window sits beside it.
    virtual std::optional<Rect> ime_cursor_rect() const { return std::nullopt; }

    virtual std::optional<AccessNode> accessibility() const { return std::nullopt; }

    virtual bool perform_action(const SemanticAction& /*action*/) { return false; }
    virtual bool perform_semantic_action(std::string_view /*id*/, const SemanticAction& /*action*/) {
        return false;
    }

    virtual bool needs_commit() const { return false; }

    virtual std::optional<ControlInvocation> take_control_invocation() { return std::nullopt; }
    // By default: every action id found in the accessibility tree.
    virtual std::vector<ControlActionBinding> control_action_bindings() const;
    virtual void refresh_control_action_availability() {}

    virtual std::optional<std::string> get_state() const { return std::nullopt; }
    virtual void set_state(std::string_view /*state*/) {}
    virtual std::optional<std::string> text_review() const { return std::nullopt; }

    virtual bool wants_frame() const { return false; }
    // The window's loop, given before the first frame. A widget whose state changes on other
    // threads keeps it and wakes the loop when they have news: a wake repaints the window.
    virtual void attach_loop(const LoopHandle& /*loop*/) {}
    // Work on another thread will change what the widget shows, and the loop will be woken
    // for it: no frames are drawn meanwhile, but automation waits for it to end.
    virtual bool has_pending_work() const { return false; }
    // The user asked to close the window. False keeps it open; the widget then shows why
    // (for the root only).
    virtual bool confirm_close() { return true; }

    virtual bool is_focused() const { return false; }
    // The host took this widget off its overlay layer (a press outside, Escape).
    virtual void overlay_closed() {}
    // Whether Tab stops here (the host's focus order is the children order, depth first).
    virtual bool accepts_focus() const { return false; }
    // Called by the host when keyboard focus arrives or leaves.
    virtual void set_focused(bool /*focused*/) {}
    // While true the widget receives pointer events even outside its bounds.
    virtual bool has_pointer_capture() const { return false; }

protected:
    Rect bounds_;
};

}  // namespace vorn::ui
