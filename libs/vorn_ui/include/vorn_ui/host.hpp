#pragma once
// The frame cycle without a window: what the launcher runs each frame, usable
// directly by tests to drive a widget tree headlessly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn_ui/access.hpp"
#include "vorn_ui/canvas.hpp"
#include "vorn_ui/clipboard.hpp"
#include "vorn_ui/cursor.hpp"
#include "vorn_ui/event.hpp"
#include "vorn_ui/launch.hpp"
#include "vorn_ui/layout.hpp"
#include "vorn_ui/loop.hpp"
#include "vorn_ui/overlay.hpp"
#include "vorn_ui/semantic_action.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"
#include "vorn_ui/time.hpp"

namespace vorn::ui {

class Widget;
struct ScheduledRepaint;

struct HostOptions {
    Size size{1280, 800};  // logical pixels
    double scale = 1.0;
    std::optional<Theme> theme;  // default: from the environment
};

class FrameHost {
public:
    FrameHost(Widget& root, HostOptions options = {});
    ~FrameHost();
    FrameHost(const FrameHost&) = delete;
    FrameHost& operator=(const FrameHost&) = delete;

    // Where instants come from (tests inject a fake clock).
    void set_clock(std::function<TimePoint()> clock) { clock_ = std::move(clock); }
    TimePoint now() const { return clock_(); }
    // The document synced before each frame; its change_fd wakes the loop.
    void set_document(DocumentHost* doc);
    void set_before_frame(std::function<void(Widget&)> hook) { before_frame_ = std::move(hook); }
    void set_clipboard(Clipboard* clipboard) { clipboard_ = clipboard ? clipboard : &own_clipboard_; }

    // One frame of the whole window: before-frame hook, document sync, layout
    // rebuild when dirty, layout, draw into the canvas.
    void frame();
    // The loop's step: runs ready fd sources, due timers and wake callbacks,
    // turns due repaint requests into damage, and draws a frame limited to the
    // damage when there is any (everything while the root wants frames).
    // Returns whether a frame was drawn.
    bool update();
    std::size_t frames_drawn() const { return frames_; }

    // Marks a part of the window (logical pixels) to repaint in the next update().
    void damage(const Rect& area);
    void damage_all();
    bool has_damage() const { return !pending_.empty(); }
    // Device pixels the last frame repainted (what a window uploads).
    PixelArea last_damage() const { return last_damage_; }
    // When update() has work next: now while frames are wanted or damage waits,
    // else the earliest timer or repaint request; none: only input or a wake.
    std::optional<TimePoint> next_wake() const;

    EventLoop& loop() { return loop_; }

    // Whether the window has the keyboard focus (carets blink only then).
    bool window_active() const { return window_active_; }

    // The overlay layer: entries are laid out each frame, drawn above the
    // content and get input first. Opening a modal moves the focus into it;
    // closing it gives the focus back.
    void open_overlay(Widget& w, OverlayKind kind, const Rect& anchor = {});
    bool close_overlay(const Widget& w);
    const OverlayLayer& overlay() const { return overlay_; }
    // Moves the focus to the next (+1) or previous (-1) widget that accepts it,
    // inside the top modal when one is open. Returns whether it moved.
    bool move_focus(int direction);
    // True after keyboard navigation, false after a pointer press.
    bool focus_visible() const { return focus_visible_; }

    // Delivers one event to the root; returns whether it was consumed.
    bool dispatch(const Event& event);
    void set_modifiers(Modifiers m) { modifiers_ = m; }
    const Modifiers& modifiers() const { return modifiers_; }
    bool perform(std::string_view id, const SemanticAction& action);

    void resize(Size logical, double scale);
    Size size() const { return size_; }
    double scale() const { return scale_; }

    bool wants_frame() const;
    // Frames are wanted, or the root waits for work on another thread (see Widget::has_pending_work).
    bool busy() const;
    Widget* focused() const { return focused_; }
    void set_focus(Widget* w);
    CursorShape cursor() const { return cursor_; }
    Point pointer() const { return pointer_; }

    Canvas& canvas() { return canvas_; }
    TextRenderer& text() { return text_; }
    const Theme& theme() const { return theme_; }
    Clipboard& clipboard() { return *clipboard_; }
    Widget& root() { return root_; }
    // The root's accessibility tree (an empty window node when it has none).
    AccessNode accessibility() const;

private:
    Widget& root_;
    Size size_;
    double scale_;
    Theme theme_;
    TextRenderer text_;
    Canvas canvas_;
    LayoutTree layout_;
    std::optional<NodeId> root_node_;
    bool layout_built_ = false;
    DocumentHost* doc_ = nullptr;
    std::function<void(Widget&)> before_frame_;
    std::function<TimePoint()> clock_;
    MemoryClipboard own_clipboard_;
    Clipboard* clipboard_ = &own_clipboard_;
    Modifiers modifiers_;
    Widget* focused_ = nullptr;
    CursorShape cursor_ = CursorShape::Default;
    Point pointer_;
    std::size_t frames_ = 0;
    bool window_active_ = true;
    bool focus_visible_ = false;
    OverlayLayer overlay_;
    PixelArea pending_;      // device pixels to repaint
    PixelArea last_damage_;  // repainted by the last frame
    std::vector<ScheduledRepaint> schedule_;  // asked for by the last frame's draw
    EventLoop loop_;
    FdSourceId doc_source_ = 0;

    PixelArea full_area() const;
    void layout_overlay();
    bool deliver(Widget& target, const Event& event, bool& consumed);
    void paint(const PixelArea& region);
};

}  // namespace vorn::ui
