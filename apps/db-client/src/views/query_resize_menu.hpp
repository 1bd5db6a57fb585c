/*
 * A fixed table of three resize actions, and a widget that wraps a context menu built from that
 * table. The menu opens against an anchor rectangle inside given bounds and reports itself focused
 * for as long as it is open. It hands out the chosen entry's index through take_chosen. An entry's
 * position in the table is the index the owner receives and the index that activate_index accepts.
 */
#pragma once
// The resize actions of the query editor as a small menu anchored to the divider.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <vorn_ui/context_menu.hpp>

namespace dbc {

struct ResizeMenuItem {
    std::string_view label;
    std::string_view action_id;
};
// Order matters: index 0 increases, 1 decreases and 2 resets the height. Both activate_index and
// the action-id lookup resolve entries by this position.
inline constexpr std::array<ResizeMenuItem, 3> RESIZE_MENU_ITEMS = {{
    {"Increase query height", "db.increase-query-height"},
    {"Decrease query height", "db.decrease-query-height"},
    {"Reset automatic query height", "db.reset-query-height"},
}};
inline constexpr std::string_view RESIZE_MENU_ID = "db.query-resize-menu";

class QueryResizeMenu final : public vorn::ui::Widget {
public:
    QueryResizeMenu();

    vorn::ui::ContextMenu menu;

    bool is_open() const { return menu.is_open(); }
    void open(const vorn::ui::Rect& anchor, const vorn::ui::Rect& bounds);
    void close() { menu.close(); }
    std::optional<std::size_t> take_chosen() { return menu.take_chosen(); }
    // Indices 0 to 2 choose that item.
    bool activate_index(std::size_t index);

    std::optional<vorn::ui::NodeId> build_layout(vorn::ui::LayoutTree& tree) override;
    void apply_layout(const vorn::ui::Rect& /*rect*/) override {}
    void handle_event(vorn::ui::EventContext& cx, const vorn::ui::Event& event) override {
        menu.handle_event(cx, event);
    }
    void draw(vorn::ui::PaintContext& cx) override { menu.draw(cx); }
    std::optional<vorn::ui::AccessNode> accessibility() const override;
    bool perform_semantic_action(std::string_view id, const vorn::ui::SemanticAction& action) override;
    std::vector<std::string> exposed_action_ids() const override;
    std::string_view type_label() const override { return "QueryResizeMenu"; }
    // The widget's bounds are the menu panel's rectangle, not a layout rectangle; apply_layout
    // ignores the rectangle it is given.
    vorn::ui::Rect bounds() const override { return menu.panel_rect(); }
    bool is_focused() const override { return menu.is_open(); }
};

}  // namespace dbc
