#pragma once
// Accessibility nodes: what assistive tools and automation see of a widget.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ui/geometry.hpp"

namespace vorn::ui {

enum class Role : std::uint8_t {
    Generic,
    Window,
    Region,
    Group,
    Dialog,
    List,
    ListItem,
    Tree,
    TreeItem,
    TabList,
    Tab,
    TabPanel,
    Toolbar,
    Button,
    TextInput,
    TextEditor,
    Separator,
    Table,
    Status,
    Menu,
    MenuItem,
    RadioGroup,
    RadioButton,
    Label,
    CheckBox,
    Tooltip,
};

// Lower-case word used in dumps ("window", "list-item", "text-editor", …).
std::string_view role_name(Role role);

struct AccessStates {
    bool focusable = false;
    bool focused = false;
    bool selected = false;
    bool disabled = false;
    bool busy = false;
    bool expanded = false;
    bool collapsed = false;
    bool protected_text = false;  // a password field: the value is never exposed
    bool checked = false;
    // The set states as words, in declaration order.
    std::vector<std::string> words() const;
};

struct AccessNode {
    Role role = Role::Generic;
    std::string label;
    std::string id;
    std::string description;
    std::string value;
    std::vector<std::string> actions;  // action ids this node answers to
    AccessStates states;
    Rect rect;
    std::vector<AccessNode> children;

    AccessNode() = default;
    AccessNode(Role r, std::string l, std::string i = {}) : role(r), label(std::move(l)), id(std::move(i)) {}

    AccessNode with_children(std::vector<AccessNode> kids) && {
        children = std::move(kids);
        return std::move(*this);
    }
    AccessNode with_children(std::vector<AccessNode> kids) const& {
        AccessNode copy = *this;
        copy.children = std::move(kids);
        return copy;
    }

    // Depth-first search by id (this node included); null when absent.
    const AccessNode* find(std::string_view node_id) const;
    // Depth-first search for the first node of a role.
    const AccessNode* find_role(Role r) const;
};

// The whole tree as JSON: one object per node with role, label, id, description,
// value, actions, states, rect [x0, y0, x1, y1] and children.
std::string access_tree_json(const AccessNode& root, bool pretty = true);

}  // namespace vorn::ui
