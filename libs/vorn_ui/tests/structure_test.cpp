// Structure: popup placement, the overlay layer's routing, focus order and
// traps, and the scrolling and interactive controls.
#include <gtest/gtest.h>

#include "vorn_ui/context_menu.hpp"
#include "vorn_ui/controls.hpp"
#include "vorn_ui/host.hpp"
#include "vorn_ui/overlay.hpp"
#include "vorn_ui/scroll.hpp"
#include "vorn_ui/text_input.hpp"

using namespace vorn::ui;

namespace {

// The window rect shared by the popup cases and by the menus' `open_anchored` calls.
const Rect kWindow{0, 0, 800, 600};

TEST(PopupPlacement, FlipsClampsAndClips) {
    struct Case {
        const char* name;
        Rect anchor;
        Size wanted;
        Rect window;
        Rect want;
        bool above;
        bool clipped;
    };
    // Worked cases, all with a 4 px gap and margin. "below": the anchor bottom is 120, so the top
    // is 124 and the bottom 224. "flipped above": 574 + 100 would pass 600, so the popup ends at
    // 546, 4 px above the anchor. "clamped": 750 + 150 passes 800, so x1 becomes 796. "too tall":
    // above 4..396 beats below 424..596, so it goes above, clipped. The reverse case goes below to
    // 596. A 1x1 window collapses to its centre point.
    const Case cases[] = {
        {"below", {100, 100, 200, 120}, {150, 100}, kWindow, {100, 124, 250, 224}, false, false},
        {"flipped above", {100, 550, 200, 570}, {150, 100}, kWindow, {100, 446, 250, 546}, true, false},
        {"clamped at the right edge", {750, 100, 790, 120}, {150, 100}, kWindow, {646, 124, 796, 224}, false, false},
        {"too tall: the larger side, clipped", {100, 400, 200, 420}, {150, 1000}, kWindow, {100, 4, 250, 396}, true, true},
        {"too tall below only", {100, 100, 200, 120}, {150, 1000}, kWindow, {100, 124, 250, 596}, false, true},
        {"anchor outside the window", {-500, 900, -400, 920}, {150, 100}, kWindow, {4, 496, 154, 596}, true, false},
        {"tiny window", {0, 0, 1, 1}, {150, 100}, {0, 0, 1, 1}, {0.5, 0.5, 0.5, 0.5}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `place_popup` returns the rect plus flags for a flip above the anchor and for a size cut
        // to fit.
        const PopupPlacement p = place_popup(c.anchor, c.wanted, c.window);
        EXPECT_EQ(p.rect, c.want);
        EXPECT_EQ(p.above, c.above);
        EXPECT_EQ(p.clipped, c.clipped);
    }
}

// A root with a field, a button, a checkbox and a tab strip in a column.
class Form final : public Widget {
public:
    TextInput input{"form.input"};
    PushButton button{"form.ok", "OK", ButtonVariant::Primary};
    Checkbox check{"form.check", "Remember"};
    TabStrip tabs{"form.tabs", {"One", "Two", "Three"}};
    int presses_seen = 0;
    int keys_seen = 0;

    // Children get fixed rects whatever `r` is. Other tests rely on these positions, such as the
    // checkbox at y 100–124 in the ScrollView test.
    void apply_layout(const Rect& r) override {
        bounds_ = r;
        input.apply_layout({20, 20, 300, 48});
        button.apply_layout({20, 60, 120, 92});
        check.apply_layout({20, 100, 220, 124});
        tabs.apply_layout({20, 140, 420, 174});
    }
    void draw(PaintContext& cx) override {
        for (Widget* w : children_mut()) w->draw(cx);
    }
    // Counts are taken before forwarding, so `presses_seen` and `keys_seen` show whether an event
    // reached the content at all. Children are tried in order, and the loop stops at the first
    // that consumes.
    void handle_event(EventContext& cx, const Event& e) override {
        if (std::holds_alternative<PointerPress>(e)) ++presses_seen;
        if (std::holds_alternative<KeyPress>(e)) ++keys_seen;
        for (Widget* w : children_mut()) {
            w->handle_event(cx, e);
            if (cx.consumed()) return;
        }
    }
    // This order (input, button, checkbox, tabs) is the order Tab visits in the Focus test.
    std::vector<Widget*> children_mut() override { return {&input, &button, &check, &tabs}; }
};

// A dialog with two buttons, for the modal trap.
class Dialog final : public Widget {
public:
    PushButton yes{"dlg.yes", "Yes"};
    PushButton no{"dlg.no", "No"};
    Size measure(const MeasureRequest&) override { return {300, 120}; }
    // Buttons sit 50 to 18 px above the bottom edge. For r.y1 = 400 they span y 350–382, and x
    // from r.x0 + 20 and r.x0 + 140.
    void apply_layout(const Rect& r) override {
        bounds_ = r;
        yes.apply_layout({r.x0 + 20, r.y1 - 50, r.x0 + 120, r.y1 - 18});
        no.apply_layout({r.x0 + 140, r.y1 - 50, r.x0 + 240, r.y1 - 18});
    }
    void draw(PaintContext& cx) override {
        yes.draw(cx);
        no.draw(cx);
    }
    void handle_event(EventContext& cx, const Event& e) override {
        yes.handle_event(cx, e);
        if (!cx.consumed()) no.handle_event(cx, e);
        // Every press is consumed, even one that hits neither button, so presses inside the dialog
        // never pass beneath it.
        if (std::holds_alternative<PointerPress>(e)) cx.consume();
    }
    std::vector<Widget*> children_mut() override { return {&yes, &no}; }
};

// `form` is declared before `host` because the host is built with a reference to it. The first
// `frame()` lays the form out, so clicks have rects to hit.
struct Rig {
    Form form;
    FrameHost host{form, HostOptions{{800, 600}, 1.0, Theme::dark_theme()}};
    Rig() { host.frame(); }
    // The modifiers apply to this one key and are then reset, so later dispatches carry none.
    void key(NamedKey k, Modifiers m = {}) {
        host.set_modifiers(m);
        host.dispatch(KeyPress{Key::of(k)});
        host.set_modifiers({});
    }
    // `count` is passed on the press only; 2 makes a double click.
    void click(Point p, int count = 1) {
        host.dispatch(PointerPress{PointerButton::Primary, p, count});
        host.dispatch(PointerRelease{PointerButton::Primary, p});
    }
};

TEST(Focus, TabOrderCyclesAndTheRingFollowsTheKeyboard) {
    Rig r;
    EXPECT_EQ(r.host.focused(), nullptr);
    // Nothing is focused at first, so the first Tab lands on the first focusable child.
    r.key(NamedKey::Tab);
    EXPECT_EQ(r.host.focused(), &r.form.input);
    EXPECT_TRUE(r.host.focus_visible());
    r.key(NamedKey::Tab);
    EXPECT_EQ(r.host.focused(), &r.form.button);
    r.key(NamedKey::Tab);
    // The two Tabs go from the button to the checkbox, then to the tabs.
    r.key(NamedKey::Tab);
    EXPECT_EQ(r.host.focused(), &r.form.tabs);
    r.key(NamedKey::Tab);
    EXPECT_EQ(r.host.focused(), &r.form.input) << "wraps around";
    // From the input, Shift+Tab wraps backward to the last child.
    r.key(NamedKey::Tab, {.shift = true});
    EXPECT_EQ(r.host.focused(), &r.form.tabs) << "Shift+Tab goes back";
    // A disabled button is skipped.
    r.form.button.set_enabled(false);
    // From the tabs, the first Tab wraps to the input. The second skips the disabled button and
    // reaches the checkbox.
    r.key(NamedKey::Tab);
    r.key(NamedKey::Tab);
    EXPECT_EQ(r.host.focused(), &r.form.check);
    // A click moves the focus and hides the ring.
    r.click(r.form.input.bounds().center());
    EXPECT_EQ(r.host.focused(), &r.form.input);
    EXPECT_FALSE(r.host.focus_visible());
}

TEST(Focus, ModalTrapsFocusAndInputAndGivesFocusBack) {
    Rig r;
    // The input is focused first, so there is a place for focus to return to when the modal
    // closes.
    r.click(r.form.input.bounds().center());
    Dialog dlg;
    r.host.open_overlay(dlg, OverlayKind::Modal);
    // Focus is checked only after `update()`, which processes the newly opened overlay.
    r.host.update();
    EXPECT_EQ(r.host.focused(), &dlg.yes) << "focus moves into the modal";
    r.key(NamedKey::Tab);
    EXPECT_EQ(r.host.focused(), &dlg.no);
    r.key(NamedKey::Tab);
    EXPECT_EQ(r.host.focused(), &dlg.yes) << "and stays inside it";
    const int keys = r.form.keys_seen, presses = r.form.presses_seen;
    // Without the modal, this commit would type into the input that had focus before.
    r.host.dispatch(TextCommit{"x"});
    r.click({5, 5});  // on the scrim
    EXPECT_EQ(r.form.keys_seen, keys);
    EXPECT_EQ(r.form.presses_seen, presses) << "nothing below a modal takes input";
    EXPECT_EQ(r.form.input.text(), "");
    // Enter activates the focused dialog button, which is `yes` after the two Tabs.
    r.key(NamedKey::Enter);
    EXPECT_TRUE(dlg.yes.take_activated());
    EXPECT_TRUE(r.host.close_overlay(dlg));
    EXPECT_EQ(r.host.focused(), &r.form.input) << "focus returns where it was";
    // A second close of the same overlay reports false.
    EXPECT_FALSE(r.host.close_overlay(dlg));
}

// Index 0 is Cut, 1 is the disabled Copy (the `false` argument), 2 is the separator, and the
// generated items start at 3. That makes `items` + 3 entries.
ContextMenu long_menu(std::size_t items) {
    ContextMenu m("menu");
    m.push("Cut", "m.cut", "Ctrl+X");
    m.push("Copy", "m.copy", "Ctrl+C", false);
    m.push_separator();
    for (std::size_t i = 0; i < items; ++i) m.push("Item " + std::to_string(i), "m.item" + std::to_string(i));
    return m;
}

TEST(Overlay, MenuOnTheLayerChoosesSkipsAndDismisses) {
    Rig r;
    ContextMenu menu = long_menu(3);
    const Rect anchor{100, 200, 180, 220};
    // The menu is opened with its own placement and also registered on the host's layer. Every
    // reopen below repeats both steps, because choosing or dismissing closes it.
    menu.open_anchored(anchor, kWindow);
    r.host.open_overlay(menu, OverlayKind::Popup, anchor);
    r.host.update();
    EXPECT_GT(menu.panel_rect().y0, anchor.y1);
    // Disabled items and separators are never chosen, by pointer or keys.
    const int presses = r.form.presses_seen;
    // Index 1 is disabled and index 2 is the separator, so neither click chooses anything.
    r.click(menu.item_rect(1)->center());
    r.click(menu.item_rect(2)->center());
    EXPECT_FALSE(menu.chosen().has_value());
    EXPECT_EQ(r.form.presses_seen, presses) << "presses on the menu stay there";
    r.key(NamedKey::ArrowDown);
    r.key(NamedKey::ArrowDown);
    EXPECT_EQ(menu.focused_index(), 3u) << "from Cut over Copy and the separator";
    r.key(NamedKey::Enter);
    EXPECT_EQ(menu.take_chosen(), 3u);
    EXPECT_FALSE(r.host.overlay().is_open(menu)) << "choosing takes it off the layer";

    // A press outside closes it without reaching the content.
    menu.open_anchored(anchor, kWindow);
    r.host.open_overlay(menu, OverlayKind::Popup, anchor);
    r.click({700, 500});
    EXPECT_FALSE(menu.is_open());
    EXPECT_FALSE(r.host.overlay().is_open(menu));
    EXPECT_EQ(r.form.presses_seen, presses);
    // Also with a tooltip above it.
    Tooltip tip("tip");
    menu.open_anchored(anchor, kWindow);
    r.host.open_overlay(menu, OverlayKind::Popup, anchor);
    r.host.open_overlay(tip, OverlayKind::Tooltip, anchor);
    // The tooltip is on top, yet the cursor still comes from the menu under the pointer.
    r.host.dispatch(PointerMove{menu.item_rect(0)->center()});
    EXPECT_EQ(r.host.cursor(), CursorShape::Pointer) << "the menu's shape, not the content's";
    r.click({700, 500});
    EXPECT_FALSE(r.host.overlay().is_open(menu));
    EXPECT_EQ(r.form.presses_seen, presses);
    // Escape too.
    menu.open_anchored(anchor, kWindow);
    r.host.open_overlay(menu, OverlayKind::Popup, anchor);
    r.key(NamedKey::Escape);
    EXPECT_FALSE(r.host.overlay().is_open(menu));

    const auto node = menu.accessibility();
    ASSERT_TRUE(node.has_value());
    // Six entries minus the separator leaves five nodes. Child 1 is the disabled Copy.
    ASSERT_EQ(node->children.size(), 5u) << "separators are not in the tree";
    EXPECT_TRUE(node->children[1].states.disabled);
    EXPECT_EQ(node->children[0].description, "Ctrl+X");
}

TEST(Overlay, TallMenuScrollsAndFollowsAResizedWindow) {
    Rig r;
    // 63 entries, more than fit in the 600 px window, so the panel is clipped and scrolls.
    ContextMenu menu = long_menu(60);
    const Rect anchor{100, 280, 180, 300};
    menu.open_anchored(anchor, kWindow);
    r.host.open_overlay(menu, OverlayKind::Popup, anchor);
    r.host.update();
    const Rect panel = menu.panel_rect();
    EXPECT_GE(panel.y0, 0);
    EXPECT_LE(panel.y1, 600);
    // A negative wheel delta moves the offset forward, toward the end of the list.
    r.host.dispatch(Wheel{0, -3, WheelUnit::Lines, panel.center()});
    EXPECT_GT(menu.scroll_offset(), 0);
    // End focuses the last item, and the menu scrolls so that item's bottom is within the panel.
    r.key(NamedKey::End);
    ASSERT_TRUE(menu.focused_index().has_value());
    const Rect last = *menu.item_rect(*menu.focused_index());
    EXPECT_LE(last.y1, panel.y1) << "the focused item is scrolled into view";
    // A smaller window (or a new scale) while it is open: it is placed again inside.
    r.host.dispatch(Resize{{300, 200}, 2.0});
    r.host.update();
    EXPECT_LE(menu.panel_rect().y1, 200);
    EXPECT_LE(menu.panel_rect().x1, 300);
    // A 1x1 window and back does no harm.
    r.host.dispatch(Resize{{1, 1}, 1.0});
    r.host.update();
    r.host.dispatch(Resize{{800, 600}, 1.0});
    r.host.update();
    EXPECT_TRUE(r.host.overlay().is_open(menu));
}

TEST(Overlay, OpeningWhileAnotherClosesAndTooltipsPassInputThrough) {
    Rig r;
    ContextMenu first = long_menu(2), second = long_menu(2);
    const Rect anchor{100, 100, 180, 120};
    first.open_anchored(anchor, kWindow);
    r.host.open_overlay(first, OverlayKind::Popup, anchor);
    // The first menu's choice closes it; the owner opens the next in the same turn.
    r.click(first.item_rect(0)->center());
    second.open_anchored(anchor, kWindow);
    r.host.open_overlay(second, OverlayKind::Popup, anchor);
    r.host.update();
    EXPECT_FALSE(r.host.overlay().is_open(first));
    EXPECT_TRUE(r.host.overlay().is_open(second));
    r.host.close_overlay(second);

    Tooltip tip("Runs the query");
    r.host.open_overlay(tip, OverlayKind::Tooltip, r.form.button.bounds());
    r.host.update();
    // The tooltip has a real width only after `update()` lays it out against the button.
    EXPECT_GT(tip.bounds().width(), 20);
    // A tooltip passes the press to the checkbox beneath and closes itself.
    r.click(r.form.check.bounds().center());
    EXPECT_TRUE(r.form.check.checked()) << "the press went through to the content";
    EXPECT_FALSE(r.host.overlay().is_open(tip)) << "and took the tooltip away";
}

TEST(Controls, ButtonCheckboxTabsAndSplitter) {
    Rig r;
    // A button activates on a release inside it, not when the press slides off.
    r.click(r.form.button.bounds().center());
    EXPECT_TRUE(r.form.button.take_activated());
    r.host.dispatch(PointerPress{PointerButton::Primary, r.form.button.bounds().center(), 1});
    // The release lands far off the button, so no activation is recorded.
    r.host.dispatch(PointerRelease{PointerButton::Primary, {700, 500}});
    EXPECT_FALSE(r.form.button.take_activated());
    // The earlier click focused the button, so this Tab moves to the checkbox.
    r.key(NamedKey::Tab);  // to the checkbox
    r.host.dispatch(KeyPress{Key::of(" ")});
    EXPECT_TRUE(r.form.check.checked());
    EXPECT_TRUE(r.form.check.take_toggled());
    r.key(NamedKey::Tab);
    // With the first tab selected, Left wraps to index 2.
    r.key(NamedKey::ArrowLeft);
    EXPECT_EQ(r.form.tabs.take_changed(), 2u) << "wraps to the last tab";

    // Horizontal axis, starting fraction 0.5, and a 50 px minimum per pane. It is driven directly,
    // with no host.
    Splitter split("split", Splitter::Axis::Horizontal, 0.5, 50);
    split.apply_layout({0, 0, 406, 300});
    split.set_fraction(0.5);
    MemoryClipboard clip;
    // Each event gets a fresh context with no modifiers and a shared clipboard.
    auto send = [&](const Event& e) {
        EventContext cx(clip, {}, TimePoint{});
        split.handle_event(cx, e);
    };
    const Point grab = split.handle_rect().center();
    send(PointerPress{PointerButton::Primary, grab, 1});
    // A 2 px move is under the drag threshold, so the fraction stays exactly 0.5.
    send(PointerMove{{grab.x + 2, grab.y}});
    EXPECT_DOUBLE_EQ(split.fraction(), 0.5) << "within the drag threshold";
    send(PointerMove{{grab.x + 100, grab.y}});
    EXPECT_NEAR(split.first_pane().width(), 300, 1);
    // Dragging to x 1000 is clamped so the second pane keeps its 50 px.
    send(PointerMove{{1000, grab.y}});
    EXPECT_NEAR(split.second_pane().width(), 50, 1) << "the second pane keeps its minimum";
    send(PointerRelease{PointerButton::Primary, {1000, grab.y}});
    // After a NaN fraction, the second pane still measures 50 px.
    split.set_fraction(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(split.second_pane().width(), 50, 1);
}

TEST(Scrolling, VirtualListOfAHundredThousandRows) {
    std::size_t painted = 0;
    // Rows are 20 px high. The callback only counts how many rows were painted.
    VirtualList list("rows", 20, [&](PaintContext&, std::size_t, const Rect&, bool) { ++painted; });
    list.set_row_count(100000);
    FrameHost host(list, HostOptions{{400, 300}, 1.0, Theme::dark_theme()});
    host.frame();
    // 300 px / 20 px = 15 visible rows, reported as the half-open range [0, 15).
    EXPECT_EQ(list.drawn_rows(), (std::pair<std::size_t, std::size_t>{0, 15}));
    EXPECT_EQ(painted, 15u) << "only the rows in view are painted";
    host.set_focus(&list);
    host.dispatch(KeyPress{Key::of(NamedKey::End)});
    host.update();
    EXPECT_EQ(list.selected(), 99999u);
    // The offset is at its maximum: 100000 × 20 − 300 = 1,999,700.
    EXPECT_DOUBLE_EQ(list.offset(), 100000 * 20.0 - 300);
    EXPECT_EQ(list.drawn_rows().second, 100000u);
    // Touchpad pixels scroll by the pixel; lines by 40 px each.
    host.dispatch(Wheel{0, 7, WheelUnit::Pixels, {100, 100}});
    EXPECT_DOUBLE_EQ(list.offset(), 100000 * 20.0 - 307);
    host.dispatch(Wheel{0, 1, WheelUnit::Lines, {100, 100}});
    EXPECT_DOUBLE_EQ(list.offset(), 100000 * 20.0 - 347);
    // Dragging the thumb to the top.
    const Rect thumb = scroll_thumb({392, 0, 400, 300}, 2e6, 300, list.offset());
    host.dispatch(PointerPress{PointerButton::Primary, thumb.center(), 1});
    host.dispatch(PointerMove{{thumb.center().x, -500}});
    host.dispatch(PointerRelease{PointerButton::Primary, {thumb.center().x, -500}});
    EXPECT_DOUBLE_EQ(list.offset(), 0);
    // At offset 0, y 45 falls in row 45 / 20 = 2. The double click both selects and activates that
    // row.
    host.dispatch(PointerPress{PointerButton::Primary, {50, 45}, 2});
    EXPECT_EQ(list.take_selection_changed(), 2u);
    EXPECT_EQ(list.take_activated(), 2u);
    // An empty list drops the selection, and a following `update()` must still run.
    list.set_row_count(0);
    EXPECT_FALSE(list.selected().has_value());
    host.update();
}

TEST(Scrolling, ScrollViewMovesContentAndMapsThePointer) {
    Form content;
    ScrollView view("view", content);
    // 1000 px of content in a 100 px viewport, so the maximum offset is 900.
    view.set_content_height(1000);
    FrameHost host(view, HostOptions{{400, 100}, 1.0, Theme::dark_theme()});
    host.frame();
    host.dispatch(Wheel{0, -1, WheelUnit::Lines, {50, 50}});
    EXPECT_DOUBLE_EQ(view.offset(), 40);
    // The checkbox sits at y 100–124 in the content: on screen at 60–84 now.
    host.dispatch(PointerPress{PointerButton::Primary, {40, 72}, 1});
    EXPECT_TRUE(content.check.checked());
    // Bringing y 900–950 into a 100 px view puts its bottom at the view's bottom: 950 − 100 = 850.
    view.scroll_into_view({0, 900, 10, 950});
    EXPECT_DOUBLE_EQ(view.offset(), 850);
    // A negative target clamps to 0.
    view.scroll_to(-5);
    EXPECT_DOUBLE_EQ(view.offset(), 0);
    view.set_content_height(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(view.max_offset(), 0);
}

}  // namespace
