/*
 * Turns an accessibility tree into names, word lists and JSON. Each Role maps to a fixed name by
 * its enum value, and the state flags become a list of words. Nodes are found by a depth-first
 * search on id or role. The whole tree is dumped recursively, with the value of protected text
 * left blank.
 */
#include "vorn_ui/access.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace vorn::ui {

std::string_view role_name(Role role) {
    // The table is indexed by the Role's underlying value, so its order must match the enum's
    // order. A value past the 26 entries falls back to "generic".
    static constexpr std::array<std::string_view, 26> names{
        "generic", "window", "region", "group", "dialog", "list", "list-item", "tree", "tree-item",
        "tab-list", "tab", "tab-panel", "toolbar", "button", "text-input", "text-editor", "separator",
        "table", "status", "menu", "menu-item", "radio-group", "radio-button", "label", "check-box", "tooltip"};
    const auto i = static_cast<std::size_t>(role);
    return i < names.size() ? names[i] : "generic";
}

// Words come out in this fixed order whatever order the flags were set in. An all-false state
// gives an empty list.
std::vector<std::string> AccessStates::words() const {
    std::vector<std::string> out;
    if (focusable) out.emplace_back("focusable");
    if (focused) out.emplace_back("focused");
    if (selected) out.emplace_back("selected");
    if (disabled) out.emplace_back("disabled");
    if (busy) out.emplace_back("busy");
    if (expanded) out.emplace_back("expanded");
    if (collapsed) out.emplace_back("collapsed");
    if (protected_text) out.emplace_back("protected");
    if (checked) out.emplace_back("checked");
    return out;
}

// Pre-order depth-first search: the node itself, then each child subtree in turn. The first match
// in tree order wins, so with duplicate ids only the earliest node is ever found.
const AccessNode* AccessNode::find(std::string_view node_id) const {
    if (id == node_id) return this;
    for (const auto& c : children) {
        if (const AccessNode* hit = c.find(node_id)) return hit;
    }
    return nullptr;
}

// Same pre-order walk as find(), so the outermost, earliest node with the role is returned.
const AccessNode* AccessNode::find_role(Role r) const {
    if (role == r) return this;
    for (const auto& c : children) {
        if (const AccessNode* hit = c.find_role(r)) return hit;
    }
    return nullptr;
}

namespace {

// Children are converted first by recursion. The value is blanked for protected text so it never
// reaches the dump. The rect is written as [x0, y0, x1, y1].
nlohmann::json to_json(const AccessNode& n) {
    nlohmann::json children = nlohmann::json::array();
    for (const auto& c : n.children) children.push_back(to_json(c));
    return nlohmann::json{{"role", role_name(n.role)},
                          {"label", n.label},
                          {"id", n.id},
                          {"description", n.description},
                          {"value", n.states.protected_text ? std::string() : n.value},
                          {"actions", n.actions},
                          {"states", n.states.words()},
                          {"rect", {n.rect.x0, n.rect.y0, n.rect.x1, n.rect.y1}},
                          {"children", std::move(children)}};
}

}  // namespace

// A pretty dump indents by two spaces, a compact one (-1) stays on one line. Passing false for
// ensure_ascii keeps non-ASCII text as raw UTF-8.
std::string access_tree_json(const AccessNode& root, bool pretty) {
    // Invalid UTF-8 in a label must not abort the dump: it is replaced.
    return to_json(root).dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vorn::ui
