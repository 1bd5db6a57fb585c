/*
 * Turns key presses and assistive-technology actions on the divider into one pending request for
 * the owner to take later, and paints a thin horizontal rule with a centred grip that uses the
 * primary colour while focused. Layout gives the divider a fixed height. The pointer shows a
 * vertical-resize cursor anywhere inside its rectangle. The accessibility node reports the height
 * mode and the rounded pixel height.
 */
#include "views/query_divider.hpp"

#include <cmath>

#include <fmt/format.h>
#include <vorn_ui/scene.hpp>
#include <vorn_ui/theme.hpp>

namespace dbc {

using namespace vorn::ui;

std::string divider_value(bool automatic, double height) {
    // The height is rounded to the nearest whole pixel, so 119.6 in manual mode reads "Manual, 120
    // pixels".
    return fmt::format("{}, {} pixels", automatic ? "Automatic" : "Manual", std::llround(height));
}

std::optional<NodeId> QueryDivider::build_layout(LayoutTree& tree) {
    NodeStyle style;
    style.height = DIVIDER_HEIGHT;
    return tree.add_leaf(*this, style);
}

void QueryDivider::handle_event(EventContext& cx, const Event& event) {
    const auto* key = std::get_if<KeyPress>(&event);
    // Keys count only while the divider holds focus, and a new request overwrites any the owner
    // has not yet taken.
    if (!key || !focused) return;
    const Key& k = key->key;
    if (k.is(NamedKey::Enter) || k.is(NamedKey::ContextMenu) || k.is(" ")) request = divider_request::OpenMenu{};
    else if (k.is(NamedKey::ArrowDown)) request = divider_request::Adjust{QUERY_HEIGHT_STEP};
    else if (k.is(NamedKey::ArrowUp)) request = divider_request::Adjust{-QUERY_HEIGHT_STEP};
    else if (k.is(NamedKey::Home)) request = divider_request::Reset{};
    else return;
    // Only keys that set a request get this far and are consumed. Any other key has already
    // returned, so it keeps travelling to other handlers.
    cx.consume();
}

bool QueryDivider::perform_action(const SemanticAction& action) {
    switch (action.kind) {
        case ActionKind::Increment: request = divider_request::Adjust{QUERY_HEIGHT_STEP}; return true;
        case ActionKind::Decrement: request = divider_request::Adjust{-QUERY_HEIGHT_STEP}; return true;
        case ActionKind::Activate:
        case ActionKind::ShowMenu: request = divider_request::OpenMenu{}; return true;
        default: return false;
    }
}

std::optional<CursorShape> QueryDivider::cursor_shape(Point p) const {
    if (rect.contains(p)) return CursorShape::ResizeVertical;
    return std::nullopt;
}

std::optional<AccessNode> QueryDivider::accessibility() const {
    AccessNode n(Role::Separator, "Query editor height", std::string(DIVIDER_ID));
    n.description = "Arrow keys resize. Home resets automatic height. Enter opens resize actions.";
    n.value = divider_value(automatic, height);
    n.states.focusable = true;
    n.states.focused = focused;
    n.rect = rect;
    return n;
}

void QueryDivider::draw(PaintContext& cx) {
    if (rect.is_empty()) return;
    const double cy = (rect.y0 + rect.y1) / 2, cxm = (rect.x0 + rect.x1) / 2;
    cx.scene.fill_rect({rect.x0 + 8, cy - 0.5, rect.x1 - 8, cy + 0.5}, cx.theme.border);
    const Rect grip{cxm - 24, cy - 1.5, cxm + 24, cy + 1.5};
    cx.scene.fill_rounded_rect(grip, grip.radius_capped(1.5), focused ? cx.theme.primary : cx.theme.muted_text);
}

}  // namespace dbc
