// Automation scripts against the headless host, and the launcher's headless run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "probe_widget.hpp"
#include "support/temp_dir.hpp"
#include "vorn_ui/automation.hpp"
#include "vorn_ui/host.hpp"
#include "vorn_ui/launch.hpp"

using namespace vorn::ui;
using vorn::ui::testing::ProbeWidget;

namespace {

// Parsing and running share one error type, so a parse error comes back as a ScriptFailure just
// like a failed step, and each test checks a single result.
std::expected<void, ScriptFailure> run_text(FrameHost& host, std::string_view text) {
    auto steps = parse_script(text);
    if (!steps) return std::unexpected(steps.error());
    ScriptOptions opts;
    // The sleep hook ignores its seconds, so no step that would pause holds up the test.
    opts.sleep = [](double) {};
    return run_script(host, *steps, opts);
}

// Copies the whole file through its stream buffer. A file that cannot be opened gives an empty
// string, and the JSON parse below would then throw rather than pass.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ScriptParsing, RejectsMalformedStepsNamingTheLine) {
    struct Case {
        const char* script;
        std::size_t line;
        const char* reason_part;
    } cases[] = {
        {"frames 1\nfly 3", 2, "unknown step \"fly\""},
        {"frames x", 1, "not a number"},
        {"click 10", 1, "takes 2 to 3"},
        {"click 1 2 left", 1, "unknown button"},
        {"wheel 0 1 inches", 1, "wheel unit"},
        {"key ctrl+", 1, "key chord"},
        {"key hyper+a", 1, "key chord"},
        {"action db.x launch", 1, "unknown action kind"},
        {"action db.x 11", 1, "unknown action kind"},
        {"resize 0 100", 1, "positive"},
        {"# comment\n\n  move 1 2 3", 3, "takes 2 to 2"},
    };
    for (const auto& c : cases) {
        auto r = parse_script(c.script);
        // ASSERT ends the test at the first script that parses by mistake, before error() is read
        // from a value that holds none.
        ASSERT_FALSE(r.has_value()) << c.script;
        EXPECT_EQ(r.error().line, c.line) << c.script;
        EXPECT_NE(r.error().reason.find(c.reason_part), std::string::npos) << r.error().reason;
        // The human-readable message must carry "step N" itself, not only through the line field.
        EXPECT_NE(r.error().message().find(fmt::format("step {}", c.line)), std::string::npos);
    }
    auto ok = parse_script("# setup\r\nframes 2\r\n\r\nkey ctrl+shift+n\ntype  two  spaces\naction db.editor.sql 7 SELECT 1;");
    ASSERT_TRUE(ok.has_value()) << ok.error().message();
    ASSERT_EQ(ok->size(), 4u);
    // Index 2 is the type step: frames and key come before it.
    EXPECT_EQ((*ok)[2].rest, " two  spaces") << "type keeps its text after one blank";
    EXPECT_EQ((*ok)[3].line, 6u);
}

// One script clicks, types, copies, scrolls and triggers an action, then checks status and
// accessibility through expect steps. Traced: click 30 125 focuses the input, "hello" is typed,
// ctrl+a and ctrl+c copy it, End and x make "hellox", and ctrl+q sets the status to "Quit asked".
// The C++ checks afterwards cover effects the script language cannot check.
TEST(ScriptRun, DrivesInputAndChecksState) {
    ProbeWidget w;
    FrameHost host(w, HostOptions{{640, 400}, 1.0, Theme::dark_theme()});
    auto r = run_text(host, R"(frames 2
click 50 50
click 30 125
type hello
key ctrl+a
key ctrl+c
key End
key x
move 600 300
wheel 0 -3 lines shift
action probe.status set-value All good
expect-status All good
expect-a11y probe.input value=hellox
expect-a11y probe.input states=focused
expect-a11y probe.red role=button
key ctrl+q
expect-status Quit asked
resize 500 300
)");
    // message() names the failing step and its text, so a failure here points into the script.
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(w.red_presses, 1);
    // The clipboard holds "hello", not "hellox": the copy ran before End and x added a character.
    EXPECT_EQ(host.clipboard().text(), "hello");
    EXPECT_EQ(host.size(), (Size{500, 300}));
    // Takes the first Wheel event the probe recorded. The script's single wheel step must have
    // produced one, or the dereference fails.
    const auto& wheel = std::get<Wheel>(*std::find_if(w.events.begin(), w.events.end(),
                                                      [](const Event& e) { return std::holds_alternative<Wheel>(e); }));
    EXPECT_EQ(wheel.dy, -3);
    // The wheel carries the pointer position from the last move step, not from a click.
    EXPECT_EQ(wheel.position, (Point{600, 300}));
}

TEST(ScriptRun, DoubleClickTripleClickAndDrag) {
    ProbeWidget w;
    FrameHost host(w, HostOptions{{640, 400}, 1.0, Theme::dark_theme()});
    // The field sits at x 10–250, y 110–140; 13 px text starts at its left edge.
    auto r = run_text(host, R"(frames 1
click 30 125
type alpha beta
double-click 15 125
key ctrl+c
)");
    // Each run_text below continues on the same host, so focus and field text carry over between
    // the three scripts.
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(host.clipboard().text(), "alpha");
    // A triple click at the same spot widens the selection from the word to the whole line.
    r = run_text(host, "triple-click 15 125\nkey ctrl+c\n");
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(host.clipboard().text(), "alpha beta");
    // After End, the drag from x 200 back to x 11 selects from the end to the start, and ctrl+x
    // cuts all of it.
    r = run_text(host, "key End\ndrag 200 125 11 125\nkey ctrl+x\n");
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(host.clipboard().text(), "alpha beta") << "dragged from the end to the start";
    EXPECT_EQ(w.input.text(), "");
    // drag needs four coordinates and clicks need numbers, so both are refused when parsed, before
    // any step runs.
    EXPECT_FALSE(parse_script("drag 1 2 3").has_value());
    EXPECT_FALSE(parse_script("double-click x 2").has_value());
}

TEST(ScriptRun, FailuresNameTheStep) {
    struct Case {
        const char* script;
        std::size_t line;
        const char* reason_part;
    } cases[] = {
        {"expect-status Busy", 1, "status is \"Ready\", expected \"Busy\""},
        {"frames 1\nexpect-a11y no.such.node", 2, "no accessibility node with id \"no.such.node\""},
        {"expect-a11y probe.red label=Blue box", 1, "label of \"probe.red\" is \"Red box\""},
        {"expect-a11y probe.red states=selected", 1, "no states \"selected\""},
        {"expect-a11y probe.red colour=red", 1, "unknown field"},
        {"action probe.nothing activate", 1, "was not handled"},
        {"palette new conn", 1, "this window has no command palette"},
        {"verb database.table open", 1, "this window has no command palette"},
        {"screenshot /nonexistent-dir/x.png", 1, "cannot write PNG"},
        {"a11y /nonexistent-dir/x.json", 1, "cannot write"},
    };
    for (const auto& c : cases) {
        ProbeWidget w;
        FrameHost host(w, HostOptions{{640, 400}, 1.0, Theme::dark_theme()});
        auto r = run_text(host, c.script);
        ASSERT_FALSE(r.has_value()) << c.script;
        EXPECT_EQ(r.error().line, c.line) << c.script;
        EXPECT_NE(r.error().reason.find(c.reason_part), std::string::npos) << r.error().reason;
    }
}

TEST(ScriptRun, WaitIdleWaitsForQuietAndGivesUp) {
    ProbeWidget w;
    FrameHost host(w, HostOptions{{640, 400}, 1.0, Theme::dark_theme()});
    // After the busy action, wait-idle 5 must return successfully, and by then the probe no longer
    // wants a frame.
    ASSERT_TRUE(run_text(host, "action probe.busy activate\nwait-idle 5").has_value());
    EXPECT_FALSE(w.wants_frame());
    // With this many frames wanted the probe never quiets within 0.05 s, so wait-idle must give up
    // and report "still busy".
    w.frames_wanted = 1'000'000'000;
    auto r = run_text(host, "wait-idle 0.05");
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().reason.find("still busy"), std::string::npos);
}

// Pending work makes the host busy without asking for frames, so wait-idle cannot be satisfied by
// drawing. It has to see the flag the worker clears after 100 ms, after which the worker wakes the
// loop through its handle.
TEST(ScriptRun, WaitIdleWaitsForWorkOnAnotherThreadThatWakesTheLoop) {
    ProbeWidget w;
    FrameHost host(w, HostOptions{{640, 400}, 1.0, Theme::dark_theme()});
    w.work_pending = true;
    EXPECT_TRUE(host.busy());
    EXPECT_FALSE(host.wants_frame());  // waiting asks for no frames
    // The loop handle is taken before the thread starts and captured by value. The widget is
    // captured by reference, so the thread must be joined while w is alive.
    std::thread worker([&w, loop = host.loop().handle()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        w.work_pending = false;
        loop.wake();
    });
    const auto r = run_text(host, "wait-idle 10");
    // Joined before the assertions, so a failing ASSERT cannot leave the test while the worker
    // still touches w.
    worker.join();
    ASSERT_TRUE(r.has_value()) << r.error().reason;
    EXPECT_FALSE(w.work_pending);
    EXPECT_FALSE(host.busy());
}

TEST(ScriptRun, ScreenshotShowsShapesAndTextAndA11yDumpIsJson) {
    dbc::testing::TempDir dir;
    ProbeWidget w;
    FrameHost host(w, HostOptions{{640, 400}, 1.0, Theme::dark_theme()});
    const auto shot = dir.path() / "probe.png";
    const auto dump = dir.path() / "probe.json";
    ASSERT_TRUE(run_text(host, fmt::format("screenshot {}\na11y {}", shot.string(), dump.string())).has_value());
    EXPECT_TRUE(std::filesystem::exists(shot));
    // Points inside the red and green boxes must show their exact colours after the screenshot
    // frame.
    EXPECT_EQ(host.canvas().pixel(50, 50), vorn::ui::testing::kRed);
    EXPECT_EQ(host.canvas().pixel(200, 50), vorn::ui::testing::kGreen);
    int text_pixels = 0;  // the title "Probe" at (300, 30), 24 px
    for (int y = 30; y < 60; ++y)
        for (int x = 300; x < 380; ++x) text_pixels += host.canvas().pixel(x, y).r > 150;
    EXPECT_GT(text_pixels, 40);

    const auto json = nlohmann::json::parse(read_file(dump));
    EXPECT_EQ(json["role"], "window");
    EXPECT_EQ(json["label"], "Probe");
    // The root has three children: index 1 is the red box and index 2 is focusable.
    ASSERT_EQ(json["children"].size(), 3u);
    const auto& red = json["children"][1];
    EXPECT_EQ(red["id"], "probe.red");
    EXPECT_EQ(red["actions"], nlohmann::json::array({"probe.red"}));
    EXPECT_EQ(red["rect"], nlohmann::json::array({20.0, 20.0, 120.0, 80.0}));
    // Every listed key must be present on the node, so each node in the dump has the same fixed
    // set of fields.
    for (const char* key : {"role", "label", "id", "description", "value", "actions", "states", "rect", "children"}) {
        EXPECT_TRUE(red.contains(key)) << key;
    }
    EXPECT_EQ(json["children"][2]["states"], nlohmann::json::array({"focusable"}));
}

// The launcher, headless, with a script: exit status 0, or 1 naming the step.
class HeadlessLaunch : public ::testing::Test {
protected:
    dbc::testing::TempDir dir;
    // Kept as a path inside the temporary directory, so nothing is written outside it.
    std::string log_path = (dir.path() / "calls.txt").string();

    // The launcher reads these variables, so they are cleared after each test to keep later tests
    // from running headless or running a stale script.
    void TearDown() override {
        unsetenv("VORN_UI_HEADLESS");
        unsetenv("VORN_UI_SCRIPT");
    }

    // Writes the script to a file, points the launcher at it with an 819x600 headless size, and
    // runs a description whose scenario builds the probe. When given, title and width receive what
    // setup and the scenario saw. Returns the launcher's exit status.
    int launch(const std::string& script, std::vector<std::string> args, std::string* title = nullptr,
               std::optional<double>* width = nullptr) {
        const auto path = dir.path() / "script.txt";
        std::ofstream(path) << script;
        setenv("VORN_UI_HEADLESS", "819x600", 1);
        setenv("VORN_UI_SCRIPT", path.c_str(), 1);
        AppDescription d;
        d.id = "so.vorn.test";
        d.flags = {"--empty"};
        d.root_factory = [] { return std::make_unique<ProbeWidget>(); };
        // The scenario builds the root here. Because "--empty" is a declared flag, a.has reports
        // it, and the probe's status starts as "Empty" instead of its default.
        d.scenario = [width](const LaunchArgs& a) {
            if (width) *width = a.initial_width;
            auto w = std::make_unique<ProbeWidget>();
            if (a.has("--empty")) w->status = "Empty";
            return w;
        };
        d.setup = [title](App& app) {
            app.set_window_title("Database Client");
            if (title) *title = app.window_title();
        };
        // 1280x800 differs from the headless 819x600, so the width check shows which one the
        // launcher passes on.
        d.default_size = [] { return WindowSize{1280, 800}; };
        return run(std::move(d), std::move(args));
    }
};

TEST_F(HeadlessLaunch, ScenarioSeesArgsAndWidthAndScriptPasses) {
    std::string title;
    std::optional<double> width;
    EXPECT_EQ(launch("frames 1\nexpect-status Empty\n", {"--empty"}, &title, &width), 0);
    EXPECT_EQ(title, "Database Client");
    // 819 comes from VORN_UI_HEADLESS, not from default_size.
    EXPECT_EQ(width, 819.0);
    // Without --empty the probe keeps its own initial status, "Ready".
    EXPECT_EQ(launch("expect-status Ready\n", {}), 0);
}

TEST_F(HeadlessLaunch, FailingStepGivesNonZeroStatus) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(launch("frames 1\nexpect-status Nope\n", {}), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The launcher reports the failing step's number and its source text on stderr.
    EXPECT_NE(err.find("step 2 (expect-status Nope)"), std::string::npos) << err;
}

// Refused configuration exits with 2: a size that is not WIDTHxHEIGHT, or a script that cannot be
// read. A description with no root factory at all exits with 1.
TEST_F(HeadlessLaunch, UnreadableScriptOrBadSizeIsRefused) {
    setenv("VORN_UI_HEADLESS", "wide", 1);
    AppDescription d;
    d.root_factory = [] { return std::make_unique<ProbeWidget>(); };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(d, {}), 2);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("WIDTHxHEIGHT"), std::string::npos);
    setenv("VORN_UI_HEADLESS", "100x100", 1);
    setenv("VORN_UI_SCRIPT", (dir.path() / "missing.txt").c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(d, {}), 2);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot read the script"), std::string::npos);
    // The script variable is cleared so the last run fails only for its missing root, not for the
    // missing script file.
    unsetenv("VORN_UI_SCRIPT");
    AppDescription none;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(none, {}), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("no root widget"), std::string::npos);
}

// A persistence error must end the run with status 1 and its message on stderr. The built flag
// shows root_factory was never called.
TEST_F(HeadlessLaunch, PersistenceFailureStopsBeforeTheRootIsBuilt) {
    setenv("VORN_UI_HEADLESS", "100x100", 1);
    bool built = false;
    AppDescription d;
    d.root_factory = [&] {
        built = true;
        return std::make_unique<ProbeWidget>();
    };
    d.open_persistence = [](std::string_view) -> std::expected<std::unique_ptr<DocumentHost>, std::string> {
        return std::unexpected(std::string("disk full"));
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(d, {}), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("disk full"), std::string::npos);
    EXPECT_FALSE(built);
}

}  // namespace
