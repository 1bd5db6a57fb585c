#pragma once
// A popup menu of labelled actions with separators, disabled items and a
// shortcut column, anchored to a rectangle. It can live on the host's overlay
// layer (which places it and routes input to it) or be drawn by its owner.
// Taller than the room it has, it scrolls. Choosing an item records its index
// for the owner to take.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vorn_ui/widget.hpp"

namespace vorn::ui {

class ContextMenu final : public Widget {
public:
    struct Item {
        std::string label;
        std::string action_id;
        std::string shortcut;  // shown right-aligned, e.g. "Ctrl+C"
        bool enabled = true;
        bool separator = false;
    };

    static constexpr double kItemHeight = 30;
    static constexpr double kSeparatorHeight = 9;
    static constexpr double kPadding = 6;
    static constexpr double kMinWidth = 200;

    explicit ContextMenu(std::string id = {}) : id_(std::move(id)) {}

    void push(std::string label, std::string action_id);
    void push(std::string label, std::string action_id, std::string shortcut, bool enabled = true);
    void push_separator();
    const std::vector<Item>& items() const { return items_; }

    // Opens below the anchor (above when there is no room), kept inside `bounds`.
    void open_anchored(const Rect& anchor, const Rect& bounds);
    // Places an open menu again for a moved anchor or bounds.
    void reanchor(const Rect& anchor, const Rect& bounds);
    void close();
    bool is_open() const { return open_; }

    void focus_first_action();
    std::optional<std::size_t> focused_index() const { return focused_; }
    // Rectangle of item `index` while open.
    std::optional<Rect> item_rect(std::size_t index) const;
    // Chooses item `index` and closes; false when there is no such item or it
    // is a separator or disabled.
    bool click_item(std::size_t index);
    // The panel's content scrolls when it is taller than the panel.
    double scroll_offset() const { return scroll_; }

    std::optional<std::size_t> chosen() const { return chosen_; }
    std::optional<std::size_t> take_chosen();

    // The menu panel's rectangle while open.
    Rect panel_rect() const { return panel_; }

    std::optional<NodeId> build_layout(LayoutTree& tree) override;
    // On the overlay layer: the size it wants, and the rectangle it gets.
    Size measure(const MeasureRequest& req) override;
    void apply_layout(const Rect& rect) override;
    Rect bounds() const override { return open_ ? panel_ : Rect{}; }
    void overlay_closed() override { close(); }
    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::string_view type_label() const override { return "ContextMenu"; }
    std::vector<std::string> exposed_action_ids() const override;
    std::optional<CursorShape> cursor_shape(Point p) const override;
    std::optional<AccessNode> accessibility() const override;
    bool perform_semantic_action(std::string_view id, const SemanticAction& action) override;
    bool is_focused() const override { return open_; }

private:
    void place(const Rect& anchor, const Rect& bounds);
    double content_height() const;
    double item_top(std::size_t index) const;  // from the content's top
    bool choosable(std::size_t index) const;
    std::optional<std::size_t> step(std::optional<std::size_t> from, int direction) const;
    void scroll_to(std::size_t index);
    std::optional<std::size_t> hit(Point p) const;
    double scroll_ = 0;
    bool placed_by_host_ = false;
    double width_ = kMinWidth;
    std::string id_;
    std::vector<Item> items_;
    bool open_ = false;
    Rect panel_;
    Rect anchor_;
    Rect area_;
    std::optional<std::size_t> focused_;
    std::optional<std::size_t> hovered_;
    std::optional<std::size_t> chosen_;
};

}  // namespace vorn::ui
