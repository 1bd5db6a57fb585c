// The frame cycle, layout, event delivery, focus and cursor through FrameHost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "probe_widget.hpp"
#include "vorn_ui/host.hpp"
#include "vorn_ui/launch.hpp"
#include "vorn_ui/window.hpp"

using namespace vorn::ui;
using vorn::ui::testing::ProbeWidget;

namespace {

// A 640×400 host at scale 1 with the dark theme.
HostOptions small() { return HostOptions{{640, 400}, 1.0, Theme::dark_theme()}; }

// Counts sync calls and has no document to offer.
class CountingDoc final : public DocumentHost {
public:
    int syncs = 0;
    vorn::doc::Document* document() override { return nullptr; }
    void sync() override { ++syncs; }
};

// A document must be set for its sync to run inside the frame. The first frame builds the layout,
// and the second skips the build because nothing marked the layout dirty.
TEST(FrameCycle, RunsSyncThenLayoutThenDrawInOrder) {
    ProbeWidget w;
    FrameHost host(w, small());
    CountingDoc doc;
    host.set_document(&doc);
    std::vector<std::string> before;
    host.set_before_frame([&](Widget&) { w.log.emplace_back("before"); });
    host.frame();
    EXPECT_EQ(w.log, (std::vector<std::string>{"before", "sync", "build", "measure", "apply", "draw"}));
    EXPECT_EQ(doc.syncs, 1);
    w.log.clear();
    host.frame();
    EXPECT_EQ(w.log, (std::vector<std::string>{"before", "sync", "measure", "apply", "draw"}))
        << "no rebuild while the layout is clean";
}

// A document whose change fd is a pipe that sync() drains.
class PipeDoc final : public DocumentHost {
public:
    // fds[0] is the read end watched as the change fd, and fds[1] is the write end.
    int fds[2] = {-1, -1};
    int syncs = 0;
    PipeDoc() { EXPECT_EQ(pipe(fds), 0); }
    ~PipeDoc() override {
        close(fds[0]);
        close(fds[1]);
    }
    vorn::doc::Document* document() override { return nullptr; }
    void sync() override {
        ++syncs;
        char buf[8];
        // Non-blocking reads let the drain loop stop once the pipe is empty instead of blocking.
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        while (read(fds[0], buf, sizeof buf) > 0) {
        }
    }
    int change_fd() const override { return fds[0]; }
};

// A byte written into the pipe makes the change fd readable. The wait (bounded at 5 s) returns,
// and update runs one frame whose sync drains the byte, so the next update is quiet. Once the
// document is detached, its fd is no longer watched.
TEST(FrameCycle, DocumentChangesWakeTheLoopForOneFrame) {
    ProbeWidget w;
    FrameHost host(w, small());
    PipeDoc doc;
    host.set_document(&doc);
    host.frame();
    EXPECT_FALSE(host.update()) << "nothing written: no frame";
    ASSERT_EQ(write(doc.fds[1], "x", 1), 1);  // another writer appended
    host.loop().wait(Clock::now() + std::chrono::seconds(5));
    EXPECT_TRUE(host.update());
    EXPECT_EQ(doc.syncs, 2);
    EXPECT_FALSE(host.update()) << "drained by sync: quiet again";
    host.set_document(nullptr);
    ASSERT_EQ(write(doc.fds[1], "y", 1), 1);
    EXPECT_FALSE(host.update()) << "a document set aside is no longer watched";
}

TEST(FrameCycle, AWakeFromAnotherThreadDrawsOneFrame) {
    ProbeWidget w;
    FrameHost host(w, small());
    host.frame();
    EXPECT_FALSE(host.update()) << "nothing happened: no frame";
    // A wake sent through a handle from another thread must leave the loop pending and lead to
    // exactly one frame.
    std::thread([loop = host.loop().handle()] { loop.wake(); }).join();
    ASSERT_TRUE(host.loop().pending());
    EXPECT_TRUE(host.update()) << "the news is drawn";
    EXPECT_FALSE(host.update()) << "quiet again";
}

// The layout is rebuilt only on the first frame and after layout_dirty is set. The fourth frame
// does not rebuild, so the flag must be cleared by that rebuild.
TEST(FrameCycle, RebuildsLayoutOnlyWhenDirty) {
    ProbeWidget w;
    FrameHost host(w, small());
    host.frame();
    host.frame();
    EXPECT_EQ(w.builds, 1);
    w.layout_dirty = true;
    host.frame();
    EXPECT_EQ(w.builds, 2);
    host.frame();
    EXPECT_EQ(w.builds, 2);
}

TEST(FrameCycle, FlexColumnPlacesFixedChildrenInsidePadding) {
    ProbeWidget w;
    FrameHost host(w, small());
    host.frame();
    EXPECT_EQ(w.bounds(), (Rect{0, 0, 640, 400}));
    // Padding 10, a 100 px band, then the 240×30 field.
    EXPECT_EQ(w.input_rect, (Rect{10, 110, 250, 140}));
    // A resize followed by a frame gives the root the new bounds.
    host.resize({800, 600}, 1.0);
    host.frame();
    EXPECT_EQ(w.bounds(), (Rect{0, 0, 800, 600}));
}

// A column of height 470 with a gap of 10 between three children. a is measured at 50, and the
// gaps take 20, leaving 400. That space is split 1:3 between b and c, giving 100 and 300, so b
// spans 60..160 and c spans 170..470. known_width stretches each leaf to the column width of 100.
TEST(FrameCycle, GrowingChildrenShareTheSpaceLeft) {
    class Leaf final : public Widget {
    public:
        Size measure(const MeasureRequest& req) override { return {req.known_width.value_or(0), 50}; }
    };
    Leaf a, b, c;
    LayoutTree tree;
    NodeStyle grow1;
    grow1.flex_grow = 1;
    NodeStyle grow3;
    grow3.flex_grow = 3;
    const NodeId na = tree.add_leaf(a, {});
    const NodeId nb = tree.add_leaf(b, grow1);
    const NodeId nc = tree.add_leaf(c, grow3);
    NodeStyle root;
    root.gap = 10;
    const NodeId r = tree.add_node(nullptr, root, {na, nb, nc});
    tree.compute(r, {0, 0, 100, 470});
    EXPECT_EQ(a.bounds(), (Rect{0, 0, 100, 50})) << "measured";
    EXPECT_EQ(b.bounds(), (Rect{0, 60, 100, 160}));
    EXPECT_EQ(c.bounds(), (Rect{0, 170, 100, 470}));
}

// At scale 2 the 320 px width becomes 640 device pixels, and the logical point (50, 50) lands at
// (100, 100).
TEST(FrameCycle, DrawsIntoTheCanvasAtTheScale) {
    ProbeWidget w;
    FrameHost host(w, HostOptions{{320, 200}, 2.0, Theme::dark_theme()});
    host.frame();
    EXPECT_EQ(host.canvas().width(), 640);
    EXPECT_EQ(host.canvas().pixel(2 * 50, 2 * 50), vorn::ui::testing::kRed);
    EXPECT_EQ(host.canvas().pixel(2 * 200, 2 * 50), vorn::ui::testing::kGreen);
}

// Only the press on the red area and the ctrl+q keystroke are consumed. All four dispatches still
// reach the widget, which is why event_modifiers has 4 entries, with the ctrl flag on the last.
// command() is expected to report ctrl here.
TEST(Events, ConsumedOnlyWhenTheWidgetUsesThem) {
    ProbeWidget w;
    FrameHost host(w, small());
    host.frame();
    EXPECT_TRUE(host.dispatch(PointerPress{PointerButton::Primary, {50, 50}, 1}));
    EXPECT_EQ(w.red_presses, 1);
    EXPECT_FALSE(host.dispatch(PointerPress{PointerButton::Primary, {600, 380}, 1}));
    EXPECT_FALSE(host.dispatch(KeyPress{Key::of("q")})) << "without ctrl";
    host.set_modifiers({.ctrl = true});
    EXPECT_TRUE(host.dispatch(KeyPress{Key::of("q")}));
    EXPECT_EQ(w.status, "Quit asked");
    ASSERT_EQ(w.event_modifiers.size(), 4u);
    EXPECT_TRUE(w.event_modifiers.back().ctrl);
    EXPECT_TRUE(w.event_modifiers.back().command());
}

// No frame runs before the events, yet each of the ten kinds must reach the root in order, checked
// by variant index. The Resize event also updates the host's size and scale.
TEST(Events, EveryKindReachesTheRoot) {
    ProbeWidget w;
    FrameHost host(w, small());
    const std::vector<Event> all{PointerMove{{1, 2}},
                                 PointerPress{PointerButton::Secondary, {3, 4}, 2},
                                 PointerRelease{PointerButton::Middle, {5, 6}},
                                 Wheel{0.5, -2, WheelUnit::Pixels, {7, 8}},
                                 KeyPress{Key::of(NamedKey::Enter), true},
                                 KeyRelease{Key::of(NamedKey::Escape)},
                                 TextCommit{"日本"},
                                 TextPreedit{"に", 1},
                                 FocusLost{},
                                 Resize{{500, 300}, 1.5}};
    for (const auto& e : all) host.dispatch(e);
    ASSERT_EQ(w.events.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(w.events[i].index(), all[i].index());
    EXPECT_EQ(host.size(), (Size{500, 300})) << "a resize event resizes the host";
    EXPECT_EQ(host.scale(), 1.5);
    EXPECT_EQ(std::get<PointerPress>(w.events[1]).click_count, 2);
    EXPECT_EQ(std::get<Wheel>(w.events[3]).unit, WheelUnit::Pixels);
}

// (20, 125) lies inside the input's rect {10, 110, 250, 140}, so pressing there focuses it and
// committed text goes to it. A press on empty space clears focus, and the cursor shape follows
// whatever lies under the pointer.
TEST(Events, FocusMovesOnRequestAndCursorFollowsThePointer) {
    ProbeWidget w;
    FrameHost host(w, small());
    host.frame();
    host.dispatch(PointerPress{PointerButton::Primary, {20, 125}, 1});
    EXPECT_EQ(host.focused(), &w.input);
    EXPECT_TRUE(w.input.is_focused());
    host.dispatch(TextCommit{"abc"});
    EXPECT_EQ(w.input.text(), "abc");
    host.dispatch(PointerMove{{50, 50}});
    EXPECT_EQ(host.cursor(), CursorShape::Pointer);
    host.dispatch(PointerMove{{30, 125}});
    EXPECT_EQ(host.cursor(), CursorShape::Text);
    host.dispatch(PointerPress{PointerButton::Primary, {600, 390}, 1});
    EXPECT_EQ(host.focused(), nullptr);
    EXPECT_FALSE(w.input.is_focused());
    host.dispatch(PointerMove{{600, 390}});
    EXPECT_EQ(host.cursor(), CursorShape::Default);
}

// Setting frames_wanted to 2 is expected to be used up by two frames.
TEST(Events, WantsFrameFollowsTheRoot) {
    ProbeWidget w;
    FrameHost host(w, small());
    EXPECT_FALSE(host.wants_frame());
    w.frames_wanted = 2;
    EXPECT_TRUE(host.wants_frame());
    host.frame();
    host.frame();
    EXPECT_FALSE(host.wants_frame());
}

// has() matches the whole argument exactly and with case. parse_window_size rejects a zero, a
// missing or negative part, an uppercase X, an oversized width and a third part.
TEST(Launch, ArgsAndSizes) {
    LaunchArgs args{{"--empty", "--status=1"}, 819, 600};
    EXPECT_TRUE(args.has("--empty"));
    EXPECT_FALSE(args.has("--status")) << "exact text only";
    EXPECT_FALSE(args.has("--EMPTY"));
    struct Case {
        const char* text;
        std::optional<int> w, h;
    } cases[] = {{"1280x800", 1280, 800}, {"819x600", 819, 600}, {"0x10", {}, {}},
                 {"12x", {}, {}},         {"x12", {}, {}},       {"-5x10", {}, {}},
                 {"100X100", {}, {}},     {"99999x10", {}, {}},  {"10x10x10", {}, {}}};
    for (const auto& c : cases) {
        auto s = parse_window_size(c.text);
        ASSERT_EQ(s.has_value(), c.w.has_value()) << c.text;
        if (s) {
            EXPECT_EQ(s->width, *c.w);
            EXPECT_EQ(s->height, *c.h);
        }
    }
}

// App has no action registry by default. Setting the title also calls on_title_changed.
TEST(Launch, AppTitleAndRegistryPlaceholder) {
    App app;
    EXPECT_EQ(app.action_registry_mut(), nullptr);
    std::string seen;
    app.on_title_changed = [&](const std::string& t) { seen = t; };
    app.set_window_title("Database Client");
    EXPECT_EQ(app.window_title(), "Database Client");
    EXPECT_EQ(seen, "Database Client");
}

}  // namespace

namespace {

// An integer GDK_SCALE wins over the resources. "1.5" yields nothing even though it is positive.
// Otherwise Xft.dpi / 96 is used, so 192 gives 2 and 120 gives 1.25. 144.5 gives 1.5 rather than
// 1.505, so the result is rounded. A non-numeric dpi or one as low as 5 yields nothing.
TEST(Launch, DesktopScaleFromGdkScaleOrXftDpi) {
    using vorn::ui::desktop_scale;
    struct Case {
        std::optional<std::string_view> gdk;
        std::optional<std::string_view> resources;
        std::optional<double> want;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"2", std::nullopt, 2.0},
        {"2", "Xft.dpi:\t96\n", 2.0},  // GDK_SCALE wins
        {std::nullopt, "Xft.antialias:\t1\nXft.dpi:\t192\n", 2.0},
        {std::nullopt, "Xft.dpi: 120", 1.25},
        {std::nullopt, "Xft.dpi:\t144.5\n", 1.5},
        {"0", "Xft.dpi:\t96", 1.0},      // a bad GDK_SCALE falls back to the resource
        {"1.5", std::nullopt, std::nullopt},
        {std::nullopt, "Xft.dpi:\tlots", std::nullopt},
        {std::nullopt, "Xft.dpi:\t5", std::nullopt},
        {std::nullopt, "Xft.hinting:\t1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.gdk.value_or("-")) + " / " + std::string(c.resources.value_or("-")));
        EXPECT_EQ(desktop_scale(c.gdk, c.resources), c.want);
    }
}

}  // namespace
