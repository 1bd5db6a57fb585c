// Typing latency and idle cost. In a real window (run under Xvfb, with a screen
// of at least 2560x1600: xvfb-run -a -s "-screen 0 2600x1700x24"): a keystroke
// into a focused field until the frame is on the X server, against a whole-window
// frame in the same run, at 1280x800 and 2560x1600; the process's CPU use while
// a window with a focused field sits idle for ten seconds. Headless: one
// keystroke plus its frame in a field holding 100 and 10 000 characters.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <time.h>

#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "vorn_ui/host.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/text_input.hpp"
#include "vorn_ui/theme.hpp"
#include "vorn_ui/widget.hpp"
#include "vorn_ui/window.hpp"

using namespace vorn::ui;

namespace {

// A window's worth of rows and text with a field on top: what a keystroke must not repaint.
class Workspace final : public Widget {
public:
    TextInput input{"bench.input"};

    void draw(PaintContext& cx) override {
        cx.scene.fill_rect(bounds_, cx.theme.surface);
        for (int row = 0; row * 22 < bounds_.height(); ++row) {
            const double y = 60 + row * 22;
            if (row % 2) cx.scene.fill_rect({0, y, bounds_.x1, y + 22}, cx.theme.highlight.with_alpha(8));
            for (int col = 0; col * 160 < bounds_.width(); ++col) {
                cx.text.draw_text(cx.scene, labels_[static_cast<std::size_t>((row * 7 + col) % 64)], col * 160.0 + 8, y + 3,
                                  13, cx.theme.text, 150.0);
            }
        }
        cx.scene.fill_rect({10, 10, 610, 42}, cx.theme.code_background);
        input.apply_layout_external({16, 12, 604, 40});
        input.draw(cx);
    }
    void handle_event(EventContext& cx, const Event& e) override { input.handle_event(cx, e); }

private:
    std::vector<std::string> labels_ = [] {
        std::vector<std::string> v;
        for (int i = 0; i < 64; ++i) v.push_back(fmt::format("value {} · {}", i, i * 977));
        return v;
    }();
};

struct WindowRig {
    std::unique_ptr<Window> window;
    Workspace root;
    std::unique_ptr<FrameHost> host;
    std::string error;

    WindowRig(int w, int h) {
        auto opened = Window::open({"bench", {w, h}, {}, 1.0});
        if (!opened) {
            error = opened.error();
            return;
        }
        window = std::move(*opened);
        host = std::make_unique<FrameHost>(root, HostOptions{window->logical_size(), 1.0, Theme::dark_theme()});
        host->set_focus(&root.input);
        window->pump(*host, 0.05);
        host->frame();
        window->present(*host);
    }
    bool sized(int w, int h) const { return host && host->canvas().width() == w && host->canvas().height() == h; }
};

// Keystroke → event queue → dispatch → damaged frame → upload to the X server.
void BM_KeystrokeToPresentedFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const bool whole = state.range(2) != 0;  // the baseline: repaint and upload everything
    WindowRig rig(w, h);
    if (!rig.host) return state.SkipWithError(rig.error.c_str());
    if (!rig.sized(w, h)) return state.SkipWithError("the screen is smaller than the window; start Xvfb larger");
    long pixels = 0;
    for (auto _ : state) {
        if (rig.root.input.text().size() > 40) rig.root.input.set_text("");
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "a");
        SDL_PushEvent(&e);
        rig.window->pump(*rig.host, 0.0);
        if (whole) rig.host->frame();
        else rig.host->update();
        rig.window->present(*rig.host);
        pixels += rig.host->last_damage().area();
    }
    state.counters["damaged_px"] = benchmark::Counter(static_cast<double>(pixels) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_KeystrokeToPresentedFrame)
    ->Args({1280, 800, 0})
    ->Args({1280, 800, 1})
    ->Args({2560, 1600, 0})
    ->Args({2560, 1600, 1})
    ->ArgNames({"w", "h", "whole_frame"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A keystroke plus the field's frame, headless, by the length of the text.
void BM_KeystrokeInLongField(benchmark::State& state) {
    Workspace root;
    FrameHost host(root, HostOptions{{640, 60}, 1.0, Theme::dark_theme()});
    std::string text;
    for (long i = 0; i < state.range(0); ++i) text.push_back(i % 7 == 6 ? ' ' : static_cast<char>('a' + i % 26));
    root.input.set_text(text);
    host.set_focus(&root.input);
    host.frame();
    bool forward = true;
    for (auto _ : state) {
        // Type and delete in turn so the length stays put.
        if (forward) host.dispatch(TextCommit{"x"});
        else host.dispatch(KeyPress{Key::of(NamedKey::Backspace)});
        forward = !forward;
        host.update();
        benchmark::DoNotOptimize(host.canvas().data());
    }
}
BENCHMARK(BM_KeystrokeInLongField)->Arg(100)->Arg(10000)->ArgName("chars")->Unit(benchmark::kMicrosecond);

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A window with a focused field left alone for ten seconds: CPU time over wall time.
void BM_IdleWindowWithFocusedField(benchmark::State& state) {
    WindowRig rig(1280, 800);
    if (!rig.host) return state.SkipWithError(rig.error.c_str());
    double percent = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        const std::size_t before = rig.host->frames_drawn();
        std::thread quit([] {
            std::this_thread::sleep_for(std::chrono::seconds(10));
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        });
        const double cpu0 = cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        rig.window->run(*rig.host, [] { return true; });
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        percent = 100.0 * (cpu_seconds() - cpu0) / wall;
        quit.join();
        frames = rig.host->frames_drawn() - before;
    }
    state.counters["cpu_percent"] = percent;
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_IdleWindowWithFocusedField)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
