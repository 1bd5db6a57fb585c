#include "vorn_ui/context_menu.hpp"

#include <algorithm>

#include "vorn_ui/scene.hpp"
#include "vorn_ui/surface.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn::ui {
namespace {
constexpr double kLabelPx = 13;
constexpr double kGap = 4;
}  // namespace

void ContextMenu::push(std::string label, std::string action_id) {
    items_.push_back({std::move(label), std::move(action_id)});
}

void ContextMenu::place(const Rect& anchor, const Rect& bounds) {
    const double h = 2 * kPadding + kItemHeight * static_cast<double>(items_.size());
    const double w = width_;
    double x = std::clamp(anchor.x0, bounds.x0, std::max(bounds.x0, bounds.x1 - w));
    double y = anchor.y1 + kGap;
    if (y + h > bounds.y1 && anchor.y0 - kGap - h >= bounds.y0) y = anchor.y0 - kGap - h;
    y = std::max(bounds.y0, std::min(y, bounds.y1 - h));
    panel_ = {x, y, x + w, y + h};
}

void ContextMenu::open_anchored(const Rect& anchor, const Rect& bounds) {
    open_ = true;
    chosen_.reset();
    hovered_.reset();
    focused_.reset();
    anchor_ = anchor;
    area_ = bounds;
    place(anchor, bounds);
}

void ContextMenu::reanchor(const Rect& anchor, const Rect& bounds) {
    anchor_ = anchor;
    area_ = bounds;
    if (open_) place(anchor, bounds);
}

void ContextMenu::close() {
    open_ = false;
    hovered_.reset();
    focused_.reset();
}

void ContextMenu::focus_first_action() {
    if (!items_.empty()) focused_ = 0;
}

std::optional<Rect> ContextMenu::item_rect(std::size_t index) const {
    if (!open_ || index >= items_.size()) return std::nullopt;
    const double y = panel_.y0 + kPadding + kItemHeight * static_cast<double>(index);
    return Rect{panel_.x0 + kPadding, y, panel_.x1 - kPadding, y + kItemHeight};
}

bool ContextMenu::click_item(std::size_t index) {
    if (index >= items_.size()) return false;
    chosen_ = index;
    close();
    return true;
}

std::optional<std::size_t> ContextMenu::take_chosen() {
    auto c = chosen_;
    chosen_.reset();
    return c;
}

std::optional<NodeId> ContextMenu::build_layout(LayoutTree& tree) {
    // Floats over the content: a leaf that takes no room in the column.
    NodeStyle style;
    style.height = 0;
    return tree.add_leaf(*this, style);
}

void ContextMenu::draw(PaintContext& cx) {
    if (!open_) return;
    const Theme& th = cx.theme;
    double widest = 0;
    for (const auto& item : items_) widest = std::max(widest, cx.text.measure(item.label, kLabelPx).width);
    const double wanted = std::max(kMinWidth, widest + 2 * 14 + 2 * kPadding);
    if (wanted != width_) {
        width_ = wanted;
        place(anchor_, area_);
    }
    const double radius = 8;
    cx.scene.fill_rounded_rect(panel_.translated(0, 3).inflate(2, 2), radius + 2, Color::rgba(0, 0, 0, th.dark ? 80 : 36));
    cx.scene.fill_rounded_rect(panel_, radius, chrome::shell::panel_ground(th));
    surface::edge_outline(cx.scene, panel_, radius, chrome::shell::panel_border(th));
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Rect r = *item_rect(i);
        if (focused_ == i) cx.scene.fill_rounded_rect(r, 5, th.primary.with_alpha(60));
        else if (hovered_ == i) cx.scene.fill_rounded_rect(r, 5, th.highlight.with_alpha(18));
        const TextSize ts = cx.text.measure(items_[i].label, kLabelPx);
        cx.text.draw_text(cx.scene, items_[i].label, r.x0 + 14, r.y0 + (r.height() - ts.height) / 2, kLabelPx, th.text,
                          r.width() - 28);
    }
}

void ContextMenu::handle_event(EventContext& cx, const Event& event) {
    if (!open_) return;
    auto hit = [this](Point p) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (item_rect(i)->contains(p)) return i;
        }
        return std::nullopt;
    };
    if (auto* m = std::get_if<PointerMove>(&event)) {
        hovered_ = hit(m->position);
        if (panel_.contains(m->position)) cx.consume();
    } else if (auto* p = std::get_if<PointerPress>(&event)) {
        if (auto i = hit(p->position); i && p->button == PointerButton::Primary) {
            click_item(*i);
        } else if (!panel_.contains(p->position)) {
            close();  // a press elsewhere dismisses without choosing
        }
        cx.consume();
    } else if (auto* r = std::get_if<PointerRelease>(&event)) {
        if (panel_.contains(r->position)) cx.consume();
    } else if (auto* k = std::get_if<KeyPress>(&event)) {
        const std::size_t n = items_.size();
        const Key& key = k->key;
        if (key.is(NamedKey::ArrowDown) && n > 0) {
            focused_ = focused_ ? (*focused_ + 1) % n : 0;
        } else if (key.is(NamedKey::ArrowUp) && n > 0) {
            focused_ = focused_ ? (*focused_ + n - 1) % n : n - 1;
        } else if (key.is(NamedKey::Home) && n > 0) {
            focused_ = 0;
        } else if (key.is(NamedKey::End) && n > 0) {
            focused_ = n - 1;
        } else if (key.is(NamedKey::Enter) || key.is(" ")) {
            if (!focused_) return;
            click_item(*focused_);
        } else if (key.is(NamedKey::Escape)) {
            close();
        } else {
            return;
        }
        cx.consume();
    }
}

std::vector<std::string> ContextMenu::exposed_action_ids() const {
    std::vector<std::string> ids;
    for (const auto& item : items_) ids.push_back(item.action_id);
    return ids;
}

std::optional<CursorShape> ContextMenu::cursor_shape(Point p) const {
    if (open_ && panel_.contains(p)) return CursorShape::Pointer;
    return std::nullopt;
}

std::optional<AccessNode> ContextMenu::accessibility() const {
    AccessNode menu(Role::Menu, "Menu", id_);
    menu.rect = open_ ? panel_ : Rect{};
    std::vector<AccessNode> kids;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        AccessNode item(Role::MenuItem, items_[i].label, items_[i].action_id);
        item.actions = {items_[i].action_id};
        item.states.focusable = true;
        item.states.focused = open_ && focused_ == i;
        if (auto r = item_rect(i)) item.rect = *r;
        kids.push_back(std::move(item));
    }
    return std::move(menu).with_children(std::move(kids));
}

bool ContextMenu::perform_semantic_action(std::string_view id, const SemanticAction& action) {
    if (action.kind != ActionKind::Activate) return false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].action_id == id) return click_item(i);
    }
    return false;
}

}  // namespace vorn::ui
