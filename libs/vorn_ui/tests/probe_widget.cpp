/*
 * Implements the probe root widget that the toolkit's tests drive through a host. Each host
 * callback appends its name to `log`, so tests can check which calls happened and in what order.
 * `build_layout` makes a padded column of a fixed band, a fixed-size leaf for the text input and a
 * growing filler. `apply_layout` then copies the input's laid-out bounds for `draw` to use.
 * Pointer and key events are counted or consumed here before the rest reach the input.
 * Accessibility and semantic actions share the `status`, `red_presses` and `frames_wanted` fields
 * that tests read.
 */
#include "probe_widget.hpp"

#include "vorn_ui/scene.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn::ui::testing {

void ProbeWidget::sync_document(vorn::doc::Document*) { log.emplace_back("sync"); }

// `builds` counts calls, so a test can tell whether the host rebuilt the tree or reused it.
std::optional<NodeId> ProbeWidget::build_layout(LayoutTree& tree) {
    log.emplace_back("build");
    ++builds;
    NodeStyle band;
    band.height = 100;
    NodeStyle field;
    field.height = 30;
    field.width = 240;
    NodeStyle rest;
    rest.flex_grow = 1;
    const NodeId top = tree.add_node(nullptr, band);
    const NodeId in = tree.add_leaf(input, field);
    const NodeId fill = tree.add_node(nullptr, rest);
    NodeStyle root;
    root.padding = 10;
    // Only the root node is tied to this widget; the band and filler pass nullptr. The children
    // are listed top to bottom: band, input leaf, filler.
    return tree.add_node(this, root, {top, in, fill});
}

Size ProbeWidget::measure(const MeasureRequest& req) {
    log.emplace_back("measure");
    // A missing dimension falls back to a default. For example, a known width of 640 with no
    // height gives {640, 800}.
    return {req.known_width.value_or(1280), req.known_height.value_or(800)};
}

void ProbeWidget::apply_layout(const Rect& rect) {
    log.emplace_back("apply");
    bounds_ = rect;
    // The field's rect is read from the input itself, so the background painted in `draw` matches
    // wherever the layout put the field.
    input_rect = input.bounds();
}

// Reading the flag also clears it. A second call returns false until a test sets `layout_dirty`
// again.
bool ProbeWidget::take_layout_dirty() {
    const bool d = layout_dirty;
    layout_dirty = false;
    return d;
}

void ProbeWidget::draw(PaintContext& cx) {
    log.emplace_back("draw");
    // After "probe.busy" sets this to 5, `wants_frame` stays true for exactly five draws and then
    // turns false.
    if (frames_wanted > 0) --frames_wanted;
    cx.scene.fill_rect(bounds_, cx.theme.surface);
    cx.scene.fill_rect(kRedBox, kRed);
    cx.scene.fill_circle({200, 50}, 25, kGreen);
    if (draw_text_label) cx.text.draw_text(cx.scene, title, 300, 30, 24, cx.theme.text);
    // The field background is painted before `input.draw`, so the input's own drawing lands on top
    // of it.
    cx.scene.fill_rect(input_rect, cx.theme.code_background);
    input.draw(cx);
}

// Every event and its modifiers are recorded before any branch. Consumed events are logged too,
// and both vectors stay index-aligned.
void ProbeWidget::handle_event(EventContext& cx, const Event& event) {
    events.push_back(event);
    event_modifiers.push_back(cx.modifiers());
    // A press inside the red box is counted and consumed, so it never reaches the input.
    if (auto* p = std::get_if<PointerPress>(&event); p && kRedBox.contains(p->position)) {
        ++red_presses;
        cx.consume();
        return;
    }
    // A plain "q" without Ctrl falls through and is handled by the input.
    if (auto* k = std::get_if<KeyPress>(&event); k && k->key.is("q") && cx.modifiers().ctrl) {
        status = "Quit asked";
        cx.consume();
        return;
    }
    // A press outside the field asks the host to clear focus, but the press is still forwarded to
    // the input below.
    if (auto* p = std::get_if<PointerPress>(&event); p && !input.bounds().contains(p->position)) {
        cx.request_focus(nullptr);
    }
    input.handle_event(cx, event);
}

std::optional<CursorShape> ProbeWidget::cursor_shape(Point p) const {
    if (kRedBox.contains(p)) return CursorShape::Pointer;
    return input.cursor_shape(p);
}

std::optional<AccessNode> ProbeWidget::accessibility() const {
    AccessNode root(Role::Window, title);
    root.rect = bounds_;
    AccessNode st(Role::Status, status, "probe.status");
    AccessNode box(Role::Button, "Red box", "probe.red");
    box.rect = kRedBox;
    box.actions = {"probe.red"};
    std::vector<AccessNode> kids{st, box};
    if (auto in = input.accessibility()) kids.push_back(*in);
    return std::move(root).with_children(std::move(kids));
}

// Returns true only for a known id with a matching action kind. A SetValue with no value returns
// false.
bool ProbeWidget::perform_semantic_action(std::string_view id, const SemanticAction& action) {
    if (id == "probe.status" && action.kind == ActionKind::SetValue && action.value) {
        status = *action.value;
        return true;
    }
    if (id == "probe.red" && action.kind == ActionKind::Activate) {
        ++red_presses;
        return true;
    }
    // "probe.busy" is not listed by `accessibility()`, yet it is still accepted here.
    if (id == "probe.busy" && action.kind == ActionKind::Activate) {
        frames_wanted = 5;
        return true;
    }
    return false;
}

}  // namespace vorn::ui::testing
