/*
 * Fills the context menu from the fixed item table and maps both item indexes and action ids back
 * onto that table. Keyboard, pointer and semantic activation therefore all end in the menu's
 * click_item for the same position.
 */
#include "views/query_resize_menu.hpp"

namespace dbc {

using namespace vorn::ui;

QueryResizeMenu::QueryResizeMenu() : menu(std::string(RESIZE_MENU_ID)) {
    for (const auto& item : RESIZE_MENU_ITEMS) menu.push(std::string(item.label), std::string(item.action_id));
}

void QueryResizeMenu::open(const Rect& anchor, const Rect& bounds) {
    menu.open_anchored(anchor, bounds);
    menu.focus_first_action();
}

bool QueryResizeMenu::activate_index(std::size_t index) {
    if (index >= RESIZE_MENU_ITEMS.size()) return false;
    return menu.click_item(index);
}

std::optional<NodeId> QueryResizeMenu::build_layout(LayoutTree& tree) { return tree.add_leaf(*this, {}); }

std::optional<AccessNode> QueryResizeMenu::accessibility() const {
    auto node = menu.accessibility();
    // The menu's own node id is replaced with the fixed menu id, so the accessibility tree names
    // this menu by RESIZE_MENU_ID whenever a node exists.
    if (node) node->id = std::string(RESIZE_MENU_ID);
    return node;
}

bool QueryResizeMenu::perform_semantic_action(std::string_view id, const SemanticAction& /*action*/) {
    for (std::size_t i = 0; i < RESIZE_MENU_ITEMS.size(); ++i) {
        // Ids are compared with the table's action ids in order. The first match activates that
        // position, and an id with no match returns false.
        if (RESIZE_MENU_ITEMS[i].action_id == id) return activate_index(i);
    }
    return false;
}

std::vector<std::string> QueryResizeMenu::exposed_action_ids() const {
    std::vector<std::string> ids;
    for (const auto& item : RESIZE_MENU_ITEMS) ids.emplace_back(item.action_id);
    return ids;
}

}  // namespace dbc
