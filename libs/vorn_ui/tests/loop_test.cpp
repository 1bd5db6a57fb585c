// The loop sleeps unless something changed: damage, repaint timers, wakes from
// other threads and fd sources, all with an injected clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "probe_widget.hpp"
#include "vorn_ui/automation.hpp"
#include "vorn_ui/host.hpp"
#include "vorn_ui/loop.hpp"

using namespace vorn::ui;
using namespace std::chrono_literals;
using vorn::ui::testing::ProbeWidget;

namespace {

// A controllable time source: the host reads `t` through the returned lambda, so a test moves time
// by assigning to `t`. The lambda captures `this`, so the clock must outlive whoever holds the
// function. In Fixture the clock is declared before the host, so the host is destroyed first.
struct FakeClock {
    TimePoint t{std::chrono::seconds(1000)};
    std::function<TimePoint()> fn() {
        return [this] { return t; };
    }
};

// Member order matters: root and clock are constructed before host, which takes root in its
// initializer and receives the clock in the constructor body.
struct Fixture {
    ProbeWidget root;
    FakeClock clock;
    FrameHost host{root, HostOptions{{640, 400}, 1.0, Theme::dark_theme()}};
    Fixture() {
        // The clock is installed before the first frame, so every timer that frame schedules is
        // measured against fake time.
        host.set_clock(clock.fn());
        host.frame();
    }
    // Runs the loop as a window would, until `until`: jump to each wake, update.
    std::vector<PixelArea> run_until(TimePoint until) {
        // Collects the damage of each update that actually drew something.
        std::vector<PixelArea> frames;
        for (;;) {
            auto next = host.next_wake();
            // The run ends when no wake is scheduled or when the next wake lies past `until`.
            if (!next || *next > until) break;
            // max keeps time from moving backwards when a wake is already overdue.
            clock.t = std::max(clock.t, *next);
            if (host.update()) frames.push_back(host.last_damage());
        }
        // Time finishes exactly at `until` whether or not a wake fell there, so consecutive runs
        // continue from a known instant.
        clock.t = until;
        return frames;
    }
    void focus_field() {
        // A press and release at the field's centre focus it. The update lets the focus change
        // take effect before the check.
        host.dispatch(PointerPress{PointerButton::Primary, root.input_rect.center(), 1});
        host.dispatch(PointerRelease{PointerButton::Primary, root.input_rect.center()});
        host.update();
        ASSERT_TRUE(root.input.is_focused());
    }
};

// True when the pixel area lies wholly inside the rectangle, edges included.
bool inside(const PixelArea& a, const Rect& r) {
    return a.x0 >= r.x0 && a.y0 >= r.y0 && a.x1 <= r.x1 && a.y1 <= r.y1;
}

TEST(Damage, NothingFocusedMeansNoFrameForMinutes) {
    Fixture f;
    // With nothing focused, nothing is animated. The host reports no wake time at all, so a window
    // would sleep until an event arrives.
    EXPECT_FALSE(f.host.next_wake().has_value());
    const auto frames = f.run_until(f.clock.t + 10min);
    EXPECT_TRUE(frames.empty());
    EXPECT_FALSE(f.host.update());
}

TEST(Damage, FocusedFieldRepaintsOnlyTheCaretOncePerBlink) {
    Fixture f;
    f.focus_field();
    const auto start = f.clock.t;
    const auto frames = f.run_until(start + 10s);
    // The caret toggles every 0.53 s: 18 toggles in 10 s.
    EXPECT_EQ(frames.size(), 18u);
    // Each blink frame may reach 3 pixels beyond the caret on every side and be at most 6 pixels
    // wide. A redraw of the whole field or window on each blink fails here.
    const Rect caret_room = f.root.input.ime_cursor_rect()->inflate(3, 3);
    for (const auto& a : frames) {
        EXPECT_TRUE(inside(a, caret_room)) << a.x0 << "," << a.y0 << " " << a.x1 << "," << a.y1;
        EXPECT_LE(a.width(), 6);
    }
}

TEST(Damage, CaretStopsWhileTheWindowLacksFocusAndIsErased) {
    Fixture f;
    f.focus_field();
    // Losing window focus must produce one frame, and that frame erases the caret.
    f.host.dispatch(FocusLost{});
    ASSERT_TRUE(f.host.update());
    const Rect caret = *f.root.input.ime_cursor_rect();
    // The caret's column and a column 6 pixels to its right must have the same colour, which means
    // no caret is drawn there.
    const Color ground = f.host.canvas().pixel(int(caret.x0), int(caret.center().y));
    EXPECT_EQ(ground, f.host.canvas().pixel(int(caret.x0) + 6, int(caret.center().y)));
    // While the window is unfocused no blink is scheduled, so five minutes pass without a single
    // frame.
    EXPECT_FALSE(f.host.next_wake().has_value());
    EXPECT_TRUE(f.run_until(f.clock.t + 5min).empty());

    f.host.dispatch(FocusGained{});
    // Regaining focus restarts the blinking, so a 2 s run must produce at least one frame.
    EXPECT_FALSE(f.run_until(f.clock.t + 2s).empty());
}

TEST(Damage, TypingRepaintsTheFieldAloneAndResizeEverything) {
    Fixture f;
    f.focus_field();
    f.host.dispatch(TextCommit{"abc"});
    ASSERT_TRUE(f.host.update());
    // Typed text damages only the field, plus at most 5 pixels around its bounds.
    EXPECT_TRUE(inside(f.host.last_damage(), f.root.input.bounds().inflate(5, 5)));
    EXPECT_EQ(f.root.input.text(), "abc");

    // 320 by 200 logical units at scale 2.0 give a 640 by 400 pixel canvas, and a resize damages
    // all of it.
    f.host.dispatch(Resize{{320, 200}, 2.0});
    ASSERT_TRUE(f.host.update());
    EXPECT_EQ(f.host.last_damage(), (PixelArea{0, 0, 640, 400}));
}

TEST(Damage, PartialFrameKeepsThePixelsOutsideAndRepaintsInside) {
    Fixture f;
    // The pixel at (50,50) lies outside the area damaged below, so its colour must survive the
    // partial frame even though the title changed.
    const Color red = f.host.canvas().pixel(50, 50);
    f.root.title = "Changed";
    f.host.damage({0, 0, 10, 10});
    ASSERT_TRUE(f.host.update());
    // The damaged logical area 0..10 is reported as pixels 0..11 at scale 1.0.
    EXPECT_EQ(f.host.last_damage(), (PixelArea{0, 0, 11, 11}));
    EXPECT_EQ(f.host.canvas().pixel(50, 50), red);
    // Damage outside the window, empty or not finite is nothing.
    f.host.damage({-50, -50, -10, -10});
    f.host.damage({5, 5, 5, 9});
    f.host.damage({0, 0, std::numeric_limits<double>::infinity(), 10});
    EXPECT_FALSE(f.host.has_damage());
}

TEST(Damage, WantsFrameDrawsWholeFramesUntilDone) {
    Fixture f;
    // The probe's busy action makes the widget want frames. Each of those frames is a full-window
    // repaint, and the test expects exactly five before update returns false.
    f.host.perform("probe.busy", {ActionKind::Activate, std::nullopt});
    std::size_t frames = 0;
    while (f.host.update()) {
        EXPECT_EQ(f.host.last_damage(), (PixelArea{0, 0, 640, 400}));
        ++frames;
    }
    EXPECT_EQ(frames, 5u);
}

TEST(Damage, WaitIdleSucceedsWithAFocusedField) {
    Fixture f;
    f.focus_field();
    auto steps = parse_script("type hello\nwait-idle 2\n");
    ASSERT_TRUE(steps.has_value());
    ScriptOptions opts;
    // wait-idle waits through opts.sleep. Advancing the fake clock instead of really sleeping lets
    // the caret timers come due at once, and the test requires that a blinking caret does not make
    // wait-idle fail.
    opts.sleep = [&](double s) { f.clock.t += std::chrono::duration_cast<Clock::duration>(Seconds(s)); };
    EXPECT_TRUE(run_script(f.host, *steps, opts).has_value());
    EXPECT_EQ(f.root.input.text(), "hello");
}

TEST(Loop, WakeFromAnotherThreadEndsTheWait) {
    EventLoop loop;
    int woke = 0;
    // Counts how many wakes dispatch delivers.
    loop.set_on_wake([&] { ++woke; });
    LoopHandle h = loop.handle();
    std::thread t([h] {
        std::this_thread::sleep_for(20ms);
        h.wake();
    });
    loop.wait(std::nullopt);  // would block for ever without the wake
    t.join();
    // dispatch returns true because it ran the wake callback, once, and afterwards nothing is left
    // pending.
    EXPECT_TRUE(loop.dispatch(Clock::now()));
    EXPECT_EQ(woke, 1);
    EXPECT_FALSE(loop.pending());
}

TEST(Loop, FdSourcesRunWhileReadyAndStopOnRemoval) {
    EventLoop loop;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    FdSourceId id = 0;
    // id is declared before the call so the callback, which captures it by reference, can remove
    // its own source once both bytes have arrived.
    id = loop.add_fd_source(fds[0], kFdReadable, [&](unsigned ready) {
        EXPECT_TRUE(ready & kFdReadable);
        char buf[16];
        const auto n = read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        if (got == "ab") {
            EXPECT_TRUE(loop.remove_fd_source(id));
        }
    });
    // Zero marks a failed registration, as the check with fd -1 at the end shows.
    ASSERT_NE(id, 0u);
    // Nothing has been written yet, so the source is not ready.
    EXPECT_FALSE(loop.pending());
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    // The 5 s deadline is only an upper bound; the written byte makes the fd readable and ends the
    // wait early.
    loop.wait(Clock::now() + 5s);
    EXPECT_TRUE(loop.dispatch(Clock::now()));
    ASSERT_EQ(write(fds[1], "b", 1), 1);
    loop.wait(Clock::now() + 5s);
    loop.dispatch(Clock::now());
    EXPECT_EQ(got, "ab");
    ASSERT_EQ(write(fds[1], "c", 1), 1);
    EXPECT_FALSE(loop.pending());  // removed: the fd is no longer watched
    // A second removal of the same id returns false.
    EXPECT_FALSE(loop.remove_fd_source(id));
    EXPECT_EQ(loop.add_fd_source(-1, kFdReadable, [](unsigned) {}), 0u);
    close(fds[0]);
    close(fds[1]);
}

TEST(Loop, NotifierModeWatchesFdsOnAHelperThread) {
    EventLoop loop;
    std::atomic<int> notified{0};
    // In notifier mode a helper thread watches the fds and calls the notifier when one becomes
    // ready. The test polls for up to 500 × 2 ms for that call.
    loop.set_notifier([&] { ++notified; });
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int calls = 0;
    const FdSourceId id = loop.add_fd_source(fds[0], kFdReadable, [&](unsigned) {
        char c;
        EXPECT_EQ(read(fds[0], &c, 1), 1);
        ++calls;
    });
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    for (int i = 0; i < 500 && notified == 0; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_GE(notified.load(), 1);
    // The fd callback still runs inside dispatch on this thread, and it reads the single byte.
    EXPECT_TRUE(loop.dispatch(Clock::now()));
    EXPECT_EQ(calls, 1);
    loop.handle().wake();
    // A wake also leaves the loop pending in notifier mode.
    EXPECT_TRUE(loop.pending());
    loop.remove_fd_source(id);
    // Clearing the notifier ends notifier mode before the pipe is closed.
    loop.set_notifier({});
    close(fds[0]);
    close(fds[1]);
}

TEST(Loop, TimersRunInOrderOnceDueAndCanBeCancelled) {
    EventLoop loop;
    // A fixed absolute time independent of the real clock is enough, because dispatch is given the
    // current time explicitly.
    const TimePoint t0{std::chrono::seconds(10)};
    std::string order;
    loop.add_timer(t0 + 2s, [&] { order += "b"; });
    loop.add_timer(t0 + 1s, [&] { order += "a"; });
    // The cancelled timer has the same due time as "a". It must neither run nor change next_timer.
    const TimerId gone = loop.add_timer(t0 + 1s, [&] { order += "x"; });
    EXPECT_TRUE(loop.cancel_timer(gone));
    EXPECT_EQ(loop.next_timer(), t0 + 1s);
    // Nothing is due yet at t0, so dispatch reports that nothing ran.
    EXPECT_FALSE(loop.dispatch(t0));
    // Both timers are due by t0+5s, and they run in due order, not in the order they were added.
    EXPECT_TRUE(loop.dispatch(t0 + 5s));
    EXPECT_EQ(order, "ab");
    EXPECT_FALSE(loop.next_timer().has_value());
}

TEST(Loop, WakesDuringAndAfterShutdownAreHarmless) {
    // The test passes if nothing crashes or hangs: one thread keeps waking through a copied handle
    // while the loop is destroyed, and survivor wakes after the loop is gone.
    LoopHandle survivor;
    std::atomic<bool> stop{false};
    std::thread waker;
    {
        EventLoop loop;
        loop.set_notifier([] {});
        survivor = loop.handle();
        waker = std::thread([&stop, h = loop.handle()] {
            while (!stop) h.wake();
        });
        // The pause lets the waker run for a while against a live loop before the scope closes.
        std::this_thread::sleep_for(10ms);
    }
    survivor.wake();
    // stop is set only after the loop is gone, so wakes keep arriving throughout its destruction.
    stop = true;
    waker.join();
}

}  // namespace
