// The real program in a real window on the virtual X display the test runs under
// (xvfb-run), driven by real X input through XTest.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

#include <vorn_doc/persist.hpp>

#include "doc/document_schema.hpp"
#include "e2e_support.hpp"
#include "support/temp_dir.hpp"

// Last: X11's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

using namespace dbc::e2e;
using dbc::testing::TempDir;

namespace {

// Holds one connection to the X display named by DISPLAY (XOpenDisplay with nullptr) and sends
// fake pointer and key events through XTest. Every method except ok() uses the connection
// directly, so ok() must be true before any of them is called.
class XInput {
public:
    XInput() : dpy_(XOpenDisplay(nullptr)) {}
    ~XInput() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    // Screen −1 means the current screen. The pointer moves before the press and release of button
    // 1, so the click lands at (x, y). The flush pushes the events to the server at once.
    void click(int x, int y) {
        XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
        XFlush(dpy_);
    }
    // The modifier wraps the key, so Ctrl+A goes out as Ctrl down, A down, A up, Ctrl up.
    void key(KeySym sym, KeySym modifier = NoSymbol) {
        if (modifier != NoSymbol) XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, modifier), True, CurrentTime);
        const KeyCode code = XKeysymToKeycode(dpy_, sym);
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        if (modifier != NoSymbol) XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, modifier), False, CurrentTime);
        XFlush(dpy_);
    }
    // For printable Latin-1 bytes the X keysym equals the character code. The unsigned char cast
    // keeps bytes above 127 from turning into negative keysyms.
    void type(std::string_view text) {
        for (char ch : text) {
            const KeySym sym = ch == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(ch));
            const KeyCode code = XKeysymToKeycode(dpy_, sym);
            // Shift is needed when the key's unshifted symbol is not the wanted one: 'A' maps to
            // the same key as 'a', so it is typed with Shift held.
            const bool shifted = XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym;
            key(sym, shifted ? XK_Shift_L : NoSymbol);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Waits until a top-level window is mapped; its position on the screen.
    std::optional<std::pair<int, int>> wait_for_window(std::chrono::seconds limit) {
        // Polls every 50 ms until the deadline. XQueryTree lists children bottom to top, so when
        // several viewable windows are wider than 400 px the last one, the topmost, is returned.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            Window root = 0, parent = 0, *kids = nullptr;
            unsigned n = 0;
            if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &kids, &n)) {
                std::optional<std::pair<int, int>> at;
                for (unsigned i = 0; i < n; ++i) {
                    XWindowAttributes a;
                    if (XGetWindowAttributes(dpy_, kids[i], &a) && a.map_state == IsViewable && a.width > 400)
                        at = std::pair{a.x, a.y};
                }
                // The child list is freed on every pass, including the passes that find nothing.
                if (kids) XFree(kids);
                if (at) return at;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }
    void move(int x, int y) {
        XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
        XFlush(dpy_);
    }

private:
    Display* dpy_;
};

// Reads the editor text back from the workspace folder on disk. An open failure comes back as
// "<message>", so a failed comparison shows why.
std::string editor_text_in(const std::filesystem::path& workspace) {
    auto doc = vorn::doc::persist::open_folder(workspace);
    if (!doc) return "<" + doc.error() + ">";
    return dbc::read_editor_text(*doc);
}

}  // namespace

TEST(AppOnX11, ScriptedRunInARealWindow) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    TempDir dir;
    const auto script = write_script(dir.path(), "script.txt",
                                     "wait-idle 10\nscreenshot " + (screenshot_dir() / "x11-sample.png").string() +
                                         "\na11y " + (dir / "a.json").string() + "\n");
    // The program runs the script named by VORN_UI_SCRIPT, which waits, saves a screenshot and
    // writes the accessibility tree to a.json. The program must exit with 0.
    const auto run = run_program({}, {{"VORN_WORKSPACE", (dir / "ws").string()}, {"VORN_UI_SCRIPT", script.string()}});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto tree = read_json(dir / "a.json");
    const auto* results = find_id(tree, "db.query-results");
    ASSERT_NE(results, nullptr);
    // The results node in that tree must report a value starting with "8 rows".
    EXPECT_TRUE(results->value("value", "").starts_with("8 rows"));
}

// Starts the real binary with a small environment: DISPLAY, the workspace, and HOME set to the
// temp dir. PATH, XAUTHORITY and the sanitizer options are kept only if they are set.
TEST(AppOnX11, RealKeyboardAndPointer) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    XInput x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    const auto workspace = dir / "ws";
    std::vector<std::string> env_text{"DISPLAY=" + std::string(std::getenv("DISPLAY")), "VORN_WORKSPACE=" + workspace.string(),
                                      "HOME=" + dir.path().string()};
    for (const char* keep : {"PATH", "XAUTHORITY", "LSAN_OPTIONS", "ASAN_OPTIONS"})
        if (const char* v = std::getenv(keep)) env_text.push_back(std::string(keep) + "=" + v);
    std::vector<char*> envp;
    // envp points into the strings of env_text, so env_text must not grow or be destroyed until
    // posix_spawn has returned.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = DB_CLIENT_BINARY;
    // posix_spawn takes non-const char*, so the binary path is copied into a mutable string.
    char* argv[] = {bin.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()), 0);
    const auto at = x.wait_for_window(std::chrono::seconds(20));
    ASSERT_TRUE(at);
    // Waits half a second after the window maps before any input.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Click into the editor, select everything and type over it.
    for (int i = 0; i < 5; ++i) {
        // Moves the pointer one pixel at a time over five steps, with pauses, so real motion
        // events arrive before the click. Offsets are relative to the window's top-left corner.
        x.move(at->first + 690 + i, at->second + 120);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    x.click(at->first + 700, at->second + 120);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Ctrl+A selects all, so the typed text replaces whatever the editor held.
    x.key(XK_a, XK_Control_L);
    x.type("SELECT 42 AS answer");
    std::string text;
    // The text is checked through the workspace on disk rather than the window. It is polled up to
    // 100 times, 50 ms apart, about 5 s in all.
    for (int i = 0; i < 100; ++i) {
        text = editor_text_in(workspace);
        if (text == "SELECT 42 AS answer") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(text, "SELECT 42 AS answer");
    // Ctrl+Return is sent, but after it only the exit status is checked.
    x.key(XK_Return, XK_Control_L);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // WIFEXITED is false if SIGTERM killed the process, so the program must catch the signal and
    // exit normally with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
