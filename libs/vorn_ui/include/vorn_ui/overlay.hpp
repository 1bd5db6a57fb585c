#pragma once
// The layer above the content: modals over a scrim, popups anchored to a
// rectangle (flipped and clamped to the window, scrolling when too tall) and
// tooltips. The host lays the entries out, draws them after the content and
// routes input to them first.
#include <optional>
#include <string>
#include <vector>

#include "vorn_ui/geometry.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn::ui {

enum class OverlayKind : std::uint8_t {  // declared in widget.hpp
    Modal,    // centred over a scrim; nothing below takes input; focus stays inside
    Popup,    // anchored; a press outside closes it
    Tooltip,  // anchored; never takes input
};

struct PopupPlacement {
    Rect rect;
    bool above = false;   // flipped above the anchor for lack of room below
    bool clipped = false; // shorter than wanted: the content scrolls
};

// Below the anchor when it fits, else above when that fits better; always
// inside `window` (inset by `margin`), never taller than the room on its side.
PopupPlacement place_popup(const Rect& anchor, Size wanted, const Rect& window, double gap = 4, double margin = 4);

// A small label hung from an anchor on the overlay layer.
class Tooltip final : public Widget {
public:
    explicit Tooltip(std::string text);
    const std::string& text() const { return text_; }
    Size measure(const MeasureRequest& req) override;
    void draw(PaintContext& cx) override;
    std::string_view type_label() const override { return "Tooltip"; }
    std::optional<AccessNode> accessibility() const override;

private:
    std::string text_;
    Size text_size_;
};

class OverlayLayer {
public:
    struct Entry {
        Widget* widget = nullptr;  // the caller's; it must outlive its entry
        OverlayKind kind = OverlayKind::Popup;
        Rect anchor;
        Widget* focus_before = nullptr;  // given back when a modal closes
    };

    // Opens `w` on top (again on top when already open). For a popup or
    // tooltip `anchor` is the rectangle it hangs from.
    void open(Widget& w, OverlayKind kind, const Rect& anchor = {});
    // False when `w` was not open. Safe while events are being delivered.
    bool close(const Widget& w);
    void close_popups();
    bool is_open(const Widget& w) const;
    bool has_modal() const;
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>& entries_mut() { return entries_; }

private:
    std::vector<Entry> entries_;
};

}  // namespace vorn::ui
