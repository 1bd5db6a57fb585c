#pragma once
// The flex layout subset the application needs: nodes stacked in a column
// (or row), each of fixed size, measured by its widget, or growing into the
// space left. The toolkit owns the tree; widgets add nodes in build_layout.
#include <cstdint>
#include <optional>
#include <vector>

#include "vorn_ui/geometry.hpp"

namespace vorn::ui {

class Widget;

using NodeId = std::uint32_t;

enum class FlexDirection : std::uint8_t { Column, Row };

struct NodeStyle {
    FlexDirection direction = FlexDirection::Column;
    std::optional<double> width;   // fixed width; otherwise stretched across the parent
    std::optional<double> height;  // fixed height; otherwise measured, or grown
    double flex_grow = 0;          // share of the space left along the parent's axis
    double padding = 0;
    double gap = 0;
};

// What a widget is told when asked for its preferred size.
struct MeasureRequest {
    std::optional<double> known_width;
    std::optional<double> known_height;
    std::optional<double> available_width;
    std::optional<double> available_height;
};

class LayoutTree {
public:
    // A node for `widget` (may be null for a pure container) with these children.
    NodeId add_node(Widget* widget, const NodeStyle& style, std::vector<NodeId> children = {});
    NodeId add_leaf(Widget& widget, const NodeStyle& style) { return add_node(&widget, style); }
    void clear();
    std::size_t size() const { return nodes_.size(); }

    // Sizes and places the subtree of `root` inside `area`, then calls
    // apply_layout on every widget, children before their parent (so a
    // parent may place its children again).
    void compute(NodeId root, const Rect& area);
    // The rectangle of a node after compute (empty before).
    Rect rect(NodeId id) const;
    Widget* widget(NodeId id) const;

private:
    struct Node {
        Widget* widget = nullptr;
        NodeStyle style;
        std::vector<NodeId> children;
        Rect rect;
    };
    double main_size(const Node& n, bool column, const Rect& parent_inner);
    void place(NodeId id, const Rect& r);
    void apply(NodeId id);
    std::vector<Node> nodes_;
};

}  // namespace vorn::ui
