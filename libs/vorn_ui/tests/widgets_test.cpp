// Stock widgets: context menu, status bubble, flap, empty state, buttons and surfaces.
#include <gtest/gtest.h>

#include "vorn_ui/button.hpp"
#include "vorn_ui/canvas.hpp"
#include "vorn_ui/context_menu.hpp"
#include "vorn_ui/empty_state.hpp"
#include "vorn_ui/flap.hpp"
#include "vorn_ui/status_bubble.hpp"
#include "vorn_ui/surface.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"

using namespace vorn::ui;
using namespace std::chrono_literals;

namespace {

// Builds a fresh EventContext per event, with the given modifiers and a zero time point, so one
// event's consumed flag never carries into the next. Returns whether the widget consumed the
// event.
struct Sender {
    MemoryClipboard clipboard;
    bool operator()(Widget& w, const Event& e, Modifiers m = {}) {
        EventContext cx(clipboard, m, TimePoint{});
        w.handle_event(cx, e);
        return cx.consumed();
    }
};

// Items get indices 0, 1, 2 in push order; the second argument of each push is the action id that
// semantic actions look up.
ContextMenu three_item_menu() {
    ContextMenu menu("menu");
    menu.push("Increase query height", "db.increase-query-height");
    menu.push("Decrease query height", "db.decrease-query-height");
    menu.push("Reset automatic query height", "db.reset-query-height");
    return menu;
}

// The 800×600 area menus must stay inside.
const Rect kBounds{0, 0, 800, 600};

TEST(ContextMenuTest, OpensBelowTheAnchorOrAboveWhenNoRoom) {
    ContextMenu menu = three_item_menu();
    // The anchor is a 300×10 strip whose bottom edge is at y 110.
    menu.open_anchored({100, 100, 400, 110}, kBounds);
    ASSERT_TRUE(menu.is_open());
    const Rect below = menu.panel_rect();
    EXPECT_GE(below.y0, 110);
    EXPECT_EQ(below.x0, 100);
    // This anchor's bottom is at 580, leaving only 20 pixels below it in the 600-high bounds. So
    // the panel flips above and shifts left to stay inside.
    menu.reanchor({700, 570, 790, 580}, kBounds);
    const Rect above = menu.panel_rect();
    EXPECT_LE(above.y1, 570) << "no room below: opens above";
    EXPECT_LE(above.x1, 800) << "kept inside the bounds";
    ASSERT_TRUE(menu.item_rect(2).has_value());
    EXPECT_TRUE(above.contains(menu.item_rect(2)->center()));
    // The menu has three items, so index 3 has no rectangle.
    EXPECT_FALSE(menu.item_rect(3).has_value());
}

TEST(ContextMenuTest, KeyboardChoice) {
    // Each case starts from a fresh open menu with item 0 focused, sends its keys in order, then
    // checks the chosen index and whether the menu is still open.
    struct Case {
        std::vector<NamedKey> keys;
        std::optional<std::size_t> chosen;
        bool open_after;
    } cases[] = {
        {{NamedKey::Enter}, 0, false},
        {{NamedKey::ArrowDown, NamedKey::Enter}, 1, false},
        {{NamedKey::ArrowUp, NamedKey::Enter}, 2, false},  // wraps from the first to the last
        {{NamedKey::ArrowDown, NamedKey::ArrowDown, NamedKey::ArrowDown, NamedKey::Enter}, 0, false},
        {{NamedKey::End, NamedKey::Home, NamedKey::ArrowDown, NamedKey::Enter}, 1, false},
        {{NamedKey::ArrowDown, NamedKey::Escape}, std::nullopt, false},
    };
    Sender send;
    for (const auto& c : cases) {
        ContextMenu menu = three_item_menu();
        menu.open_anchored({10, 10, 100, 20}, kBounds);
        menu.focus_first_action();
        // Every key must be consumed, Escape included. Three ArrowDowns go 0→1→2→0, and End then
        // Home returns to 0 before ArrowDown picks 1.
        for (NamedKey k : c.keys) EXPECT_TRUE(send(menu, KeyPress{Key::of(k)}));
        // take_chosen returns the report and clears it, as the second call below confirms.
        EXPECT_EQ(menu.take_chosen(), c.chosen);
        EXPECT_EQ(menu.is_open(), c.open_after);
        EXPECT_FALSE(menu.take_chosen().has_value()) << "taking clears the report";
    }
    ContextMenu menu = three_item_menu();
    menu.open_anchored({10, 10, 100, 20}, kBounds);
    menu.focus_first_action();
    // Key::of(" ") makes a character key rather than a named one.
    EXPECT_TRUE(send(menu, KeyPress{Key::of(" ")}));
    EXPECT_EQ(menu.chosen(), 0u) << "space chooses too";
    // The choice closed the menu, so further keys pass through unconsumed.
    EXPECT_FALSE(send(menu, KeyPress{Key::of(NamedKey::ArrowDown)})) << "a closed menu takes nothing";
}

TEST(ContextMenuTest, PointerChoiceAndDismissal) {
    Sender send;
    ContextMenu menu = three_item_menu();
    menu.open_anchored({10, 10, 100, 20}, kBounds);
    const Point on_second = menu.item_rect(1)->center();
    // Moving onto an item is consumed too, before the press chooses it.
    EXPECT_TRUE(send(menu, PointerMove{on_second}));
    EXPECT_TRUE(send(menu, PointerPress{PointerButton::Primary, on_second, 1}));
    EXPECT_EQ(menu.take_chosen(), 1u);
    // A pointer choice closes the menu just as a keyboard choice does.
    EXPECT_FALSE(menu.is_open());

    menu.open_anchored({10, 10, 100, 20}, kBounds);
    // The outside press is consumed while it closes the menu, and it records no choice.
    EXPECT_TRUE(send(menu, PointerPress{PointerButton::Primary, {700, 500}, 1}));
    EXPECT_FALSE(menu.is_open()) << "a press elsewhere dismisses";
    EXPECT_FALSE(menu.chosen().has_value());

    menu.open_anchored({10, 10, 100, 20}, kBounds);
    // click_item chooses by index without any geometry; index 3 is out of range and returns false.
    EXPECT_TRUE(menu.click_item(2));
    EXPECT_EQ(menu.take_chosen(), 2u);
    EXPECT_FALSE(menu.click_item(3));
    // Semantic actions find items by action id: the second push's id maps to index 1, and an
    // unknown id returns false.
    EXPECT_TRUE(menu.perform_semantic_action("db.decrease-query-height", {ActionKind::Activate}));
    EXPECT_EQ(menu.take_chosen(), 1u);
    EXPECT_FALSE(menu.perform_semantic_action("db.unknown", {ActionKind::Activate}));
    // Action ids are exposed in push order.
    EXPECT_EQ(menu.exposed_action_ids(),
              (std::vector<std::string>{"db.increase-query-height", "db.decrease-query-height", "db.reset-query-height"}));
}

TEST(ContextMenuTest, AccessibilityListsItemsWithFocus) {
    ContextMenu menu = three_item_menu();
    menu.open_anchored({10, 10, 100, 20}, kBounds);
    menu.focus_first_action();
    // The node carries the id given to the constructor and one child per item in order; only the
    // focused first item has the focused state.
    const auto node = menu.accessibility();
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->id, "menu");
    ASSERT_EQ(node->children.size(), 3u);
    EXPECT_EQ(node->children[0].label, "Increase query height");
    EXPECT_TRUE(node->children[0].states.focused);
    EXPECT_FALSE(node->children[1].states.focused);
}

TEST(StatusBubbleTest, FadesInHoldsAndFadesOut) {
    // A fixed instant 100 s after the clock's epoch. Every time below is an offset from it, so no
    // clock is read.
    const TimePoint t0{std::chrono::seconds(100)};
    StatusBubble b;
    // Before any poke the bubble is invisible and asks for no frames.
    EXPECT_EQ(b.alpha(t0), 0);
    EXPECT_FALSE(b.needs_frame(t0));
    b.poke(t0);
    EXPECT_EQ(b.alpha(t0), 0) << "starts transparent";
    EXPECT_TRUE(b.needs_frame(t0));
    // Half opacity 75 ms into the fade-in.
    EXPECT_NEAR(b.alpha(t0 + 75ms), 0.5, 1e-6);
    EXPECT_EQ(b.alpha(t0 + 1s), 1);
    EXPECT_TRUE(b.needs_frame(t0 + 1s)) << "the fade is still ahead";
    // Full opacity holds through 2.5 s after the poke, then fades: half at 2.8 s and gone by 3.1
    // s, after which no frames are needed.
    EXPECT_EQ(b.alpha(t0 + 2500ms), 1);
    EXPECT_NEAR(b.alpha(t0 + 2800ms), 0.5, 1e-6);
    EXPECT_EQ(b.alpha(t0 + 3100ms), 0);
    EXPECT_FALSE(b.needs_frame(t0 + 3100ms));
    // Timers instead of frames: soon while fading, the hold's end while holding, none after.
    StatusBubble t;
    t.poke(t0);
    // While fading in, the next change is under 20 ms away, a frame-rate timer.
    EXPECT_LT(*t.next_change(t0), t0 + 20ms);
    // While holding, the next change is the hold's end, kHoldSeconds after the poke. duration_cast
    // turns that seconds value into the clock's duration type for the comparison.
    EXPECT_EQ(*t.next_change(t0 + 1s), t0 + std::chrono::duration_cast<Clock::duration>(Seconds(status_bubble::kHoldSeconds)));
    EXPECT_LT(*t.next_change(t0 + 2800ms), t0 + 2820ms);
    // Ten seconds in, the bubble is gone and nothing is scheduled.
    EXPECT_FALSE(t.next_change(t0 + 10s).has_value());
}

TEST(StatusBubbleTest, PokeWhileVisibleRestartsTheHoldWithoutFlashing) {
    const TimePoint t0{std::chrono::seconds(100)};
    StatusBubble b;
    b.poke(t0);
    // The second poke comes while fully visible, so alpha stays 1 instead of restarting from 0.
    b.poke(t0 + 2s);
    EXPECT_EQ(b.alpha(t0 + 2s), 1) << "no second fade-in";
    // The hold restarts at 2 s: still visible at 4 s, gone by 6 s. A single poke had faded out by
    // 3.1 s.
    EXPECT_EQ(b.alpha(t0 + 4s), 1);
    EXPECT_EQ(b.alpha(t0 + 6s), 0);
}

TEST(StatusBubbleTest, HoverKeepsItVisibleAndLeavingRestartsTheHold) {
    const TimePoint t0{std::chrono::seconds(100)};
    StatusBubble b;
    b.poke(t0);
    // Hovering from 1 s pins the bubble: 59 seconds later it is fully visible and asks for no
    // frames, since nothing changes.
    b.set_hover(true, t0 + 1s);
    EXPECT_EQ(b.alpha(t0 + 60s), 1) << "a pinned or hovered bubble stays";
    EXPECT_FALSE(b.needs_frame(t0 + 60s));
    // Leaving at 60 s starts a fresh hold from that moment: visible at 62 s, gone by 64 s.
    b.set_hover(false, t0 + 60s);
    EXPECT_EQ(b.alpha(t0 + 62s), 1);
    EXPECT_EQ(b.alpha(t0 + 64s), 0);
    b.set_hover(true, t0 + 70s);
    // Hovering a hidden bubble fades it in from 0 rather than jumping to full.
    EXPECT_EQ(b.alpha(t0 + 70s), 0);
    EXPECT_EQ(b.alpha(t0 + 71s), 1) << "hovering the corner shows it again";
}

TEST(StatusBubbleTest, PillFitsItsText) {
    TextRenderer text;
    const Size s = status_bubble::pill_size(text, "SQLite  ·  Sample  ·  11 tables  ·  ready", 11.5);
    // The pill adds room around the measured text at the same size, 11.5.
    EXPECT_GT(s.width, text.measure("SQLite  ·  Sample  ·  11 tables  ·  ready", 11.5).width);
    // The class's static and the namespace function give the same size.
    EXPECT_EQ(StatusBubble::pill_size(text, "x", 11.5), status_bubble::pill_size(text, "x", 11.5));
    Canvas canvas(400, 60);
    const Theme th = Theme::dark_theme();
    Scene& scene = canvas.begin_frame(1, th.surface);
    status_bubble::draw_pill(scene, text, th, Rect::from_origin_size({10, 10}, s), "status", 11.5);
    canvas.end_frame();
    // Two pixels above the pill's bottom edge, at its centre, the pill colour differs from the
    // surface behind it.
    EXPECT_NE(canvas.pixel(int(10 + s.width / 2), int(10 + s.height - 2)), th.surface);

    // A line too long for the window is held to the room there is; its label then ends in "…".
    const std::string long_line(400, 'w');
    // The fourth argument caps the width: 400 'w's need more than 300, so the width is exactly 300
    // and the height stays one line's.
    const Size capped = status_bubble::pill_size(text, long_line, 11.5, 300);
    EXPECT_EQ(capped.width, 300);
    EXPECT_EQ(capped.height, s.height);
    // A short text under the cap keeps its uncapped size.
    EXPECT_EQ(status_bubble::pill_size(text, "x", 11.5, 300), status_bubble::pill_size(text, "x", 11.5));
}

TEST(FlapStateTest, RevealAndSlideFollowProgress) {
    // Reveal equals progress clamped to 0..1 (−1 gives 0, 2 gives 1). Slide meets reveal at both
    // ends but runs ahead at the midpoint: 0.875 at 0.5.
    struct Case {
        double progress, reveal, slide;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.875}, {-1, 0, 0}, {2, 1, 1}};
    for (const auto& c : cases) {
        FlapState f;
        f.progress = c.progress;
        EXPECT_NEAR(f.reveal(), c.reveal, 1e-9) << c.progress;
        EXPECT_NEAR(f.slide(), c.slide, 1e-9) << c.progress;
    }
    FlapState nan;
    // NaN progress reveals nothing.
    nan.progress = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(nan.reveal(), 0);
    // A default flap is automatic, has no width class yet, opens automatically and starts fully
    // revealed.
    FlapState def;
    EXPECT_EQ(def.mode, FlapMode::Automatic);
    EXPECT_EQ(def.last_width_class, WidthClass::Unset);
    EXPECT_TRUE(def.auto_open);
    EXPECT_EQ(def.progress, 1.0);
}

TEST(EmptyStateTest, ButtonClickAndActionReportActivation) {
    EmptyState e("No connection yet",
                 "Connect to a PostgreSQL, MySQL or SQLite database to browse its schema and run queries.",
                 "New connection", "db.new-connection");
    TextRenderer text;
    Canvas canvas(800, 500);
    const Theme th = Theme::dark_theme();
    // Laid out over the whole 800×500 canvas, then drawn at scale 1 with the dark theme.
    e.apply_layout({0, 0, 800, 500});
    PaintContext pc{canvas.begin_frame(1, th.surface), text, th, TimePoint{}, 1};
    e.draw(pc);
    canvas.end_frame();
    const Rect b = e.button_rect();
    ASSERT_FALSE(b.is_empty());
    // Four pixels in from the button's left edge, at its vertical centre, shows the primary fill.
    EXPECT_EQ(canvas.pixel(int(b.x0 + 4), int(b.center().y)), th.primary);

    Sender send;
    // A press at (5, 5), outside the button, is not consumed and does not activate.
    EXPECT_FALSE(send(e, PointerPress{PointerButton::Primary, {5, 5}, 1}));
    EXPECT_FALSE(e.activated());
    EXPECT_TRUE(send(e, PointerPress{PointerButton::Primary, b.center(), 1}));
    EXPECT_TRUE(e.activated());
    // clear_activation resets the flag. take_activation below reads and clears in one call, so its
    // second call returns false.
    e.clear_activation();
    EXPECT_FALSE(e.activated());
    // Activation by id needs no pointer; any other id is refused.
    EXPECT_TRUE(e.perform_semantic_action("db.new-connection", {ActionKind::Activate}));
    EXPECT_TRUE(e.take_activation());
    EXPECT_FALSE(e.take_activation());
    EXPECT_FALSE(e.perform_semantic_action("db.other", {ActionKind::Activate}));
    const auto node = e.accessibility();
    ASSERT_TRUE(node.has_value());
    // The button is exposed under its action id, labelled with its visible text.
    ASSERT_NE(node->find("db.new-connection"), nullptr);
    EXPECT_EQ(node->find("db.new-connection")->label, "New connection");
    EXPECT_EQ(e.cursor_shape(b.center()), CursorShape::Pointer);
}

TEST(Painting, ButtonsCardsAndEdges) {
    TextRenderer text;
    const Theme th = Theme::dark_theme();
    Canvas canvas(400, 100);
    Scene& s = canvas.begin_frame(1, th.surface);
    // Each button is 100×32. The probes at x0 + 4 and y 26 sit inside the fill, at the centre of
    // the 10..42 band.
    Button::paint(s, text, th, {10, 10, 110, 42}, "Cancel", ButtonVariant::Secondary, false);
    Button::paint(s, text, th, {120, 10, 220, 42}, "Run", ButtonVariant::Primary, false);
    // The last argument paints the hovered look, so the third button shows primary_hover.
    Button::paint(s, text, th, {230, 10, 330, 42}, "Run", ButtonVariant::Primary, true);
    surface::card(s, th, {10, 50, 110, 90}, 6, th.code_background);
    // With Bottom, edge_on draws a border line along the rect's bottom edge.
    surface::edge_on(s, th, {120, 50, 220, 90}, Edge::Bottom);
    canvas.end_frame();
    EXPECT_EQ(canvas.pixel(14, 26), th.secondary_button_fill);
    EXPECT_EQ(canvas.pixel(124, 26), th.primary);
    EXPECT_EQ(canvas.pixel(234, 26), th.primary_hover);
    EXPECT_EQ(canvas.pixel(60, 70), th.code_background);
    // The rect spans y 50..90, so row 89 is its last pixel row and carries the border. Row 88 is
    // plain surface, so the edge is one pixel thick.
    EXPECT_EQ(canvas.pixel(170, 89), th.border);
    EXPECT_EQ(canvas.pixel(170, 88), th.surface);
}

}  // namespace

namespace {

TEST(AccessDump, InvalidUtf8AndNestedChildren) {
    // The label holds a 0xff byte, which is not valid UTF-8.
    AccessNode leaf(Role::ListItem, std::string("bad\xff name"), "db.connection:1");
    leaf.states.selected = true;
    leaf.states.busy = true;
    AccessNode root = AccessNode(Role::Window, "Database Client").with_children(
        {AccessNode(Role::List, "Connections", "db.connections").with_children({leaf})});
    // The JSON lists the states in the order selected, busy, and the readable start of the bad
    // label survives.
    const std::string json = access_tree_json(root, false);
    EXPECT_NE(json.find("\"states\":[\"selected\",\"busy\"]"), std::string::npos) << json;
    EXPECT_NE(json.find("bad"), std::string::npos);
    // find searches nested children by id and reaches the leaf two levels down. find_role returns
    // the list, and an unknown id gives nullptr.
    ASSERT_NE(root.find("db.connection:1"), nullptr);
    EXPECT_EQ(root.find("db.connection:1")->label.substr(0, 3), "bad");
    EXPECT_EQ(root.find_role(Role::List)->id, "db.connections");
    EXPECT_EQ(root.find("missing"), nullptr);
}

}  // namespace
