// A real window on an Xvfb display: draw, take a key and a click through SDL's
// event queue, and read back what the window shows.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <algorithm>
#include <atomic>

#include "probe_widget.hpp"
#include "vorn_ui/host.hpp"
#include "vorn_ui/window.hpp"

// Last: X11's macros (None, Status) would clash with the toolkit's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace vorn::ui;
using vorn::ui::testing::ProbeWidget;

namespace {

// Returns the first executable Xvfb of the two usual paths, or nullptr so that callers can skip.
const char* find_xvfb() {
    for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return nullptr;
}

// Starts Xvfb on a free display number; stops it (this process only) on destruction.
class Xvfb {
public:
    // Tries display numbers 91 to 139, skipping any whose socket or lock file already exists.
    bool start(const char* binary) {
        for (int n = 91; n < 140; ++n) {
            if (std::filesystem::exists(fmt::format("/tmp/.X11-unix/X{}", n)) ||
                std::filesystem::exists(fmt::format("/tmp/.X{}-lock", n)))
                continue;
            const std::string display = fmt::format(":{}", n);
            pid_ = fork();
            if (pid_ == 0) {
                prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
                // Asks for a 1024×768 screen at 24-bit depth with no TCP listener. -noreset keeps
                // the server up when its clients disconnect.
                execl(binary, binary, display.c_str(), "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr);
                // Reached only if execl fails. _exit skips the atexit handlers and stdio flushes
                // that the child inherited from the parent.
                _exit(127);
            }
            const auto socket = fmt::format("/tmp/.X11-unix/X{}", n);
            // Waits up to 100 × 50 ms = 5 s for the server's socket to appear.
            for (int i = 0; i < 100; ++i) {
                if (std::filesystem::exists(socket)) {
                    display_ = display;
                    return true;
                }
                int status = 0;
                // WNOHANG keeps this check from blocking while the server is still starting.
                if (waitpid(pid_, &status, WNOHANG) == pid_) break;  // lost a race for the number
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // Timeout or early exit: stop the child and try the next number. After the last
            // number, start returns false.
            stop();
        }
        return false;
    }
    // Sends SIGTERM and reaps the child. Setting pid_ to -1 makes later calls, the destructor's
    // among them, do nothing.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    ~Xvfb() { stop(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(RealWindow, WithoutADisplayOpeningFailsWithAClearText) {
    // Captures a variable's value, or nullopt when it is unset, so it can be restored exactly.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto display = saved("DISPLAY"), wayland = saved("WAYLAND_DISPLAY"), driver = saved("SDL_VIDEODRIVER");
    // With no X11 or Wayland display and no forced driver, SDL has no video backend to open.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    auto opened = vorn::ui::Window::open({"Nowhere", {320, 200}, {}, std::nullopt});
    // The variables are restored before any assertion. A failed ASSERT returns at once and would
    // leave them unset for later tests.
    if (display) setenv("DISPLAY", display->c_str(), 1);
    if (wayland) setenv("WAYLAND_DISPLAY", wayland->c_str(), 1);
    if (driver) setenv("SDL_VIDEODRIVER", driver->c_str(), 1);
    ASSERT_FALSE(opened.has_value()) << "a window nobody can see was opened";
    // rfind at position 0 checks that the error starts with this prefix.
    EXPECT_EQ(opened.error().rfind("cannot open a window: ", 0), 0u) << opened.error();
}

TEST(RealWindow, DrawsAndReceivesKeyAndClick) {
    const char* xvfb = find_xvfb();
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed; the real-window test needs it";
    Xvfb server;
    ASSERT_TRUE(server.start(xvfb)) << "could not start Xvfb on a free display";
    // Points SDL at the private server only, and forces the X11 driver so no other backend is
    // picked.
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // The software renderer: no GL driver to load on a display without a GPU.
    setenv("SDL_RENDER_DRIVER", "software", 1);

    {
        // The enclosing block destroys the window before DISPLAY is unset and before the server's
        // destructor stops Xvfb.
        auto opened = vorn::ui::Window::open({"Probe window", {640, 400}, {}, std::nullopt});
        ASSERT_TRUE(opened.has_value()) << opened.error();
        vorn::ui::Window& window = **opened;
        ProbeWidget w;
        // The host is sized from the window's logical size and scale. Sharing the window's
        // clipboard routes copy and paste through X.
        FrameHost host(w, HostOptions{window.logical_size(), window.scale(), Theme::dark_theme()});
        host.set_clipboard(&window.clipboard());
        // One pump and a presented frame come before the queued events.
        window.pump(host, 0.0);
        host.frame();
        window.present(host);

        // Ctrl+Q through SDL's queue; the probe answers it by setting its status to "Quit asked".
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = 0;
        key.key.keysym.sym = SDLK_q;
        key.key.keysym.scancode = SDL_SCANCODE_Q;
        key.key.keysym.mod = KMOD_LCTRL;
        ASSERT_EQ(SDL_PushEvent(&key), 1);
        // One left press at logical (50, 50), which the probe counts as a red press.
        SDL_Event click{};
        click.type = SDL_MOUSEBUTTONDOWN;
        click.button.button = SDL_BUTTON_LEFT;
        click.button.x = 50;
        click.button.y = 50;
        click.button.clicks = 1;
        ASSERT_EQ(SDL_PushEvent(&click), 1);
        // A composition longer than the plain editing event holds (32 bytes).
        const std::string long_text = "\xE3\x81\x8B\xE3\x81\x8D\xE3\x81\x8F\xE3\x81\x91\xE3\x81\x93"
                                      "\xE3\x81\x95\xE3\x81\x97\xE3\x81\x99\xE3\x81\x9B\xE3\x81\x9D"
                                      "\xE3\x81\x9F\xE3\x81\xA1";  // 12 kana, 36 bytes
        SDL_Event ext{};
        ext.type = SDL_TEXTEDITING_EXT;
        // The extended editing event carries its text by pointer, so it is copied with SDL_strdup;
        // start becomes the cursor offset within the composition.
        ext.editExt.text = SDL_strdup(long_text.c_str());
        ext.editExt.start = 5;
        ASSERT_EQ(SDL_PushEvent(&ext), 1);
        // One pump drains all three queued events and reports that the loop should go on.
        EXPECT_TRUE(window.pump(host, 0.0));
        EXPECT_EQ(w.status, "Quit asked");
        EXPECT_EQ(w.red_presses, 1);
        const auto preedit = std::find_if(w.events.begin(), w.events.end(),
                                          [](const Event& e) { return std::holds_alternative<TextPreedit>(e); });
        ASSERT_NE(preedit, w.events.end());
        // The whole 36-byte text arrives unchanged, along with cursor 5.
        EXPECT_EQ(std::get<TextPreedit>(*preedit).text, long_text);
        EXPECT_EQ(std::get<TextPreedit>(*preedit).cursor, 5);

        host.frame();
        window.present(host);
        // Read-back pixels are physical, so logical positions are multiplied by the window scale.
        const double s = window.scale();
        const auto red = window.presented_pixel(int(50 * s), int(50 * s));
        ASSERT_TRUE(red.has_value());
        EXPECT_EQ(red->r, vorn::ui::testing::kRed.r);
        EXPECT_EQ(red->g, vorn::ui::testing::kRed.g);
        // The probe paints green at logical (200, 50); only the green channel is compared.
        const auto green = window.presented_pixel(int(200 * s), int(50 * s));
        ASSERT_TRUE(green.has_value());
        EXPECT_EQ(green->g, vorn::ui::testing::kGreen.g);

        window.clipboard().set_text("copied through X");
        EXPECT_EQ(window.clipboard().text(), "copied through X");

        // The script's resize resizes the real window, and the host follows it.
        window.resize(host, {500, 300});
        EXPECT_EQ(window.logical_size(), (Size{500, 300}));
        EXPECT_EQ(host.size(), (Size{500, 300}));
        // After the resize a new frame is drawn and presented, and the red area is still at (50,
        // 50).
        host.update();
        window.present(host);
        const auto after = window.presented_pixel(int(50 * s), int(50 * s));
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->r, vorn::ui::testing::kRed.r);
        // The process id in the file name keeps parallel runs apart. A file over 100 bytes shows
        // an image was written, and it is removed afterwards.
        const auto shot = std::filesystem::temp_directory_path() / fmt::format("vorn-ui-window-{}.png", getpid());
        EXPECT_TRUE(window.save_presented_png(shot.string()).has_value());
        EXPECT_GT(std::filesystem::file_size(shot), 100u);
        std::filesystem::remove(shot);

        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        // With SDL_QUIT queued, pump reports that the loop should stop, even though the callback
        // returns true.
        EXPECT_FALSE(window.pump(host, 0.0, [] { return true; }));
    }
    unsetenv("DISPLAY");
}

// Real key presses through the X server (XTest), as a user's keyboard sends them.
class XTestKeyboard {
public:
    // Opens its own connection to the given display; ok() reports whether that worked.
    explicit XTestKeyboard(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
    ~XTestKeyboard() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    void move(int x, int y) {
        // Screen -1 means the current screen. XFlush sends the request now instead of leaving it
        // buffered.
        XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
        XFlush(dpy_);
    }
    // Press then release of one pointer button; this test uses 1 and 2.
    void click(int button) {
        XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), True, CurrentTime);
        XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), False, CurrentTime);
        XFlush(dpy_);
    }
    // When a modifier is given, it is held down around the key's press and release, so the pair
    // arrives as one shifted tap.
    void tap(KeySym key, KeySym modifier = NoSymbol) {
        if (modifier != NoSymbol) XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, modifier), True, CurrentTime);
        XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, key), True, CurrentTime);
        XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, key), False, CurrentTime);
        if (modifier != NoSymbol) XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, modifier), False, CurrentTime);
        XFlush(dpy_);
    }

private:
    Display* dpy_;
};

// Pumps the window until `done` holds or two seconds pass.
template <class F>
bool pump_until(vorn::ui::Window& window, FrameHost& host, F done) {
    // At most 200 pumps of 0.01 s each. done is checked once more so the result reflects the final
    // state.
    for (int i = 0; i < 200 && !done(); ++i) window.pump(host, 0.01);
    return done();
}

TEST(RealWindow, XTestKeysTypeShiftedTextPasteAndTheLoopSleeps) {
    const char* xvfb = find_xvfb();
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed; the real-window test needs it";
    Xvfb server;
    ASSERT_TRUE(server.start(xvfb)) << "could not start Xvfb on a free display";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    {
        auto opened = vorn::ui::Window::open({"Keys", {640, 400}, {}, std::nullopt});
        ASSERT_TRUE(opened.has_value()) << opened.error();
        vorn::ui::Window& window = **opened;
        ProbeWidget w;
        FrameHost host(w, HostOptions{window.logical_size(), window.scale(), Theme::dark_theme()});
        host.set_clipboard(&window.clipboard());
        window.pump(host, 0.05);
        host.frame();
        window.present(host);

        XTestKeyboard kb(server.display());
        ASSERT_TRUE(kb.ok());
        // Where the window sits on the screen (Xvfb has no window manager to move it).
        int wx = 0, wy = 0;
        // Scans SDL window ids 1 to 15 and keeps the position of the last window found.
        for (Uint32 id = 1; id < 16; ++id) {
            if (SDL_Window* sw = SDL_GetWindowFromID(id)) SDL_GetWindowPosition(sw, &wx, &wy);
        }
        // Until the window is mapped the pointer lands elsewhere: move until it reports the motion.
        const Point target = w.input_rect.center();
        // Each try moves the pointer and pumps. The condition holds once the host's pointer is
        // within 2 pixels of the target on both axes.
        ASSERT_TRUE(pump_until(window, host, [&] {
            kb.move(wx + static_cast<int>(target.x), wy + static_cast<int>(target.y));
            window.pump(host, 0.01);
            return std::abs(host.pointer().x - target.x) < 2 && std::abs(host.pointer().y - target.y) < 2;
        }));
        kb.click(1);
        // The left click must focus the input before any typing.
        ASSERT_TRUE(pump_until(window, host, [&] { return w.input.is_focused(); }));
        kb.tap(XK_a);
        // The test expects Shift+1 to arrive as "!", so the input reads "a!".
        kb.tap(XK_1, XK_Shift_L);
        ASSERT_TRUE(pump_until(window, host, [&] { return w.input.text() == "a!"; })) << w.input.text();

        window.clipboard().set_text("+clip");
        // Shift+Insert pastes the clipboard text at the caret.
        kb.tap(XK_Insert, XK_Shift_L);
        ASSERT_TRUE(pump_until(window, host, [&] { return w.input.text() == "a!+clip"; })) << w.input.text();
        // Middle click pastes the primary selection where the pointer is.
        window.clipboard().set_primary_text("~");
        // Two pixels inside the input's right end, past the text, so the primary selection lands
        // at the end.
        kb.move(wx + static_cast<int>(w.input_rect.x1) - 2, wy + static_cast<int>(w.input_rect.center().y));
        kb.click(2);
        ASSERT_TRUE(pump_until(window, host, [&] { return w.input.text() == "a!+clip~"; })) << w.input.text();
        host.update();
        window.present(host);

        // Idle with a focused field: the loop sleeps between caret blinks and
        // wakes at once for another thread.
        std::atomic<int> woke{0};
        // The wake callback counts wakes and queues SDL_QUIT, so run returns once another thread
        // wakes the loop.
        host.loop().set_on_wake([&] {
            ++woke;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        });
        const std::size_t before = host.frames_drawn();
        // The loop handle is copied into the thread, which wakes the loop from outside after 1.2
        // s.
        std::thread other([h = host.loop().handle()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            h.wake();
        });
        const auto start = std::chrono::steady_clock::now();
        // The predicate always asks to continue, so only the quit queued by the wake callback ends
        // the run.
        window.run(host, [] { return true; });
        const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        other.join();
        // Exactly one wake, and the run ends in under 3 s, so the wake ended the wait.
        EXPECT_EQ(woke.load(), 1);
        EXPECT_LT(ran, 3.0);
        // About two caret blinks plus the first frame, not seventy frames.
        EXPECT_LE(host.frames_drawn() - before, 6u);
    }
    unsetenv("DISPLAY");
}

}  // namespace
