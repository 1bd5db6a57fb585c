/*
 * Lays out a flat array of nodes that refer to their children by index, using a single flex-like
 * pass along each node's row or column axis. compute first calls place, which sets each reachable
 * node's rect from the top down, and then apply, which hands each rect to its widget, children
 * before parents. A child index outside the array is skipped, and so is a child index equal to the
 * node's own. The file also defines Widget::control_action_bindings, which flattens a widget's
 * accessibility tree into a list of action bindings.
 */
#include "vorn_ui/layout.hpp"

#include <algorithm>
#include <cmath>

#include "vorn_ui/widget.hpp"

namespace vorn::ui {

// Ids are positions in nodes_, so they stay valid only until clear.
NodeId LayoutTree::add_node(Widget* widget, const NodeStyle& style, std::vector<NodeId> children) {
    nodes_.push_back(Node{widget, style, std::move(children), {}});
    return static_cast<NodeId>(nodes_.size() - 1);
}

void LayoutTree::clear() { nodes_.clear(); }

// An out-of-range id gives an empty rect instead of failing.
Rect LayoutTree::rect(NodeId id) const { return id < nodes_.size() ? nodes_[id].rect : Rect{}; }

Widget* LayoutTree::widget(NodeId id) const { return id < nodes_.size() ? nodes_[id].widget : nullptr; }

// Size of a child along its parent's axis, before growing.
double LayoutTree::main_size(const Node& n, bool column, const Rect& inner) {
    // A fixed size wins. Otherwise a growing child starts at 0 and later gets its share of the
    // free space, and only the remaining children are measured by their widget.
    const auto fixed = column ? n.style.height : n.style.width;
    if (fixed) return std::max(0.0, *fixed);
    if (n.style.flex_grow > 0) return 0;
    if (!n.widget) return 0;
    MeasureRequest req;
    if (column) {
        // The cross size is fixed to the child's own size or to the parent's inner extent. The
        // main axis is only bounded by the available space.
        req.known_width = n.style.width.value_or(inner.width());
        req.available_height = inner.height();
    } else {
        req.known_height = n.style.height.value_or(inner.height());
        req.available_width = inner.width();
    }
    const Size s = n.widget->measure(req);
    const double v = column ? s.height : s.width;
    // An infinite or NaN measurement counts as 0, so it cannot make the sum of used space
    // non-finite.
    return std::isfinite(v) ? std::max(0.0, v) : 0.0;
}

void LayoutTree::place(NodeId id, const Rect& r) {
    Node& n = nodes_[id];
    n.rect = r;
    if (n.children.empty()) return;
    const bool column = n.style.direction == FlexDirection::Column;
    const Rect inner = r.inset(n.style.padding, n.style.padding);
    std::vector<double> sizes;
    double used = 0, grow = 0;
    for (NodeId c : n.children) {
        // A bad id keeps a 0 slot so that sizes stays aligned with children by index.
        if (c >= nodes_.size()) { sizes.push_back(0); continue; }
        sizes.push_back(main_size(nodes_[c], column, inner));
        used += sizes.back();
        grow += std::max(0.0, nodes_[c].style.flex_grow);
    }
    // This line is reached only when there are children, so size() - 1 cannot wrap around.
    const double gaps = n.style.gap * static_cast<double>(n.children.size() - 1);
    // The free space can be negative, and then no child grows and the children overflow the inner
    // rect. Example: inner height 100, two fixed children of 30 and a gap of 10 give space = 100 -
    // 60 - 10 = 30.
    const double space = (column ? inner.height() : inner.width()) - used - gaps;
    double pos = column ? inner.y0 : inner.x0;
    for (std::size_t i = 0; i < n.children.size(); ++i) {
        const NodeId c = n.children[i];
        if (c >= nodes_.size() || c == id) continue;
        const Node& child = nodes_[c];
        double size = sizes[i];
        // Free space is split by flex_grow weight. With 30 free and weights 1 and 2, the two
        // children gain 10 and 20.
        if (grow > 0 && space > 0 && child.style.flex_grow > 0) size += space * child.style.flex_grow / grow;
        Rect cr;
        if (column) {
            // On the cross axis a child gets its own fixed size or the full inner extent; there is
            // no alignment and no shrinking.
            const double w = child.style.width.value_or(inner.width());
            cr = {inner.x0, pos, inner.x0 + w, pos + size};
        } else {
            const double h = child.style.height.value_or(inner.height());
            cr = {pos, inner.y0, pos + size, inner.y0 + h};
        }
        place(c, cr);
        pos += size + n.style.gap;
    }
}

void LayoutTree::apply(NodeId id) {
    for (NodeId c : nodes_[id].children) {
        if (c < nodes_.size() && c != id) apply(c);
    }
    if (nodes_[id].widget) nodes_[id].widget->apply_layout(nodes_[id].rect);
}

void LayoutTree::compute(NodeId root, const Rect& area) {
    if (root >= nodes_.size()) return;
    place(root, area);
    apply(root);
}

std::vector<ControlActionBinding> Widget::control_action_bindings() const {
    std::vector<ControlActionBinding> out;
    const auto node = accessibility();
    if (!node) return out;
    // Walks depth first and emits each node's own actions before its children's. Each action
    // carries its node's label and is enabled unless that node is disabled.
    auto walk = [&out](const AccessNode& n, auto& self) -> void {
        for (const auto& a : n.actions) out.push_back({a, n.label, !n.states.disabled});
        for (const auto& c : n.children) self(c, self);
    };
    walk(*node, walk);
    return out;
}

}  // namespace vorn::ui
