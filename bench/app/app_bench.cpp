// The application as a whole: start-up of the real program to its first drawn frame
// (headless), a steady frame of the Query tab with a 1000-row result, a keystroke in
// the editor to the presented frame with that result shown, and the CPU an idle
// window uses. Each against a baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <vorn_doc/document.hpp>
#include <vorn_ui/host.hpp>

#include "app/db_client_app.hpp"
#include "doc/document_schema.hpp"

using namespace dbc;
using namespace vorn::ui;

namespace {

class MemoryDocument final : public DocumentHost {
public:
    MemoryDocument() { ensure_schema(doc); }
    vorn::doc::Document* document() override { return &doc; }
    vorn::doc::Document doc;
};

// The demonstration workspace with a 1000-row result in the Query tab.
struct Workspace {
    Workspace()
        : app(DbClientApp::from_launch(choose_startup_scenario(LaunchArgs{{}, 1280, 800}, [](std::string_view) {
              return std::optional<std::string>{};
          }))),
          host(*app, HostOptions{{1280, 800}, 1.0, Theme::dark_theme()}) {
        host.set_document(&doc);
        host.frame();
        app->perform_semantic_action(
            "db.editor.sql",
            SemanticAction{ActionKind::SetValue,
                           "SELECT t.track_id, t.name, t.unit_price, g.name AS genre, a.title FROM tracks t "
                           "CROSS JOIN genres g CROSS JOIN albums a CROSS JOIN (SELECT 1 UNION ALL SELECT 2) LIMIT 1000"});
        app->run_query();
        for (int i = 0; i < 1000 && app->session.worker.pending() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            host.frame();
        }
        host.frame();
        host.frame();
    }
    MemoryDocument doc;
    std::unique_ptr<DbClientApp> app;
    FrameHost host;
};

void BM_SteadyQueryFrame(benchmark::State& state) {
    Workspace w;
    const auto rows = w.app->session.query_result ? w.app->session.query_result->rows.size() : 0;
    for (auto _ : state) w.host.frame();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SteadyQueryFrame)->Unit(benchmark::kMillisecond);

// Baseline: the same host drawing an empty root.
void BM_EmptyRootFrame(benchmark::State& state) {
    Widget empty;
    FrameHost host(empty, HostOptions{{1280, 800}, 1.0, Theme::dark_theme()});
    for (auto _ : state) host.frame();
}
BENCHMARK(BM_EmptyRootFrame)->Unit(benchmark::kMillisecond);

// A typed character to the frame that shows it (only the damage is repainted).
void BM_KeystrokeWithResultShown(benchmark::State& state) {
    Workspace w;
    w.host.dispatch(PointerPress{PointerButton::Primary, w.app->regions.editor.center(), 1});
    w.host.dispatch(PointerRelease{PointerButton::Primary, w.app->regions.editor.center()});
    w.host.frame();
    int i = 0;
    for (auto _ : state) {
        w.host.dispatch(TextCommit{(i++ % 2) ? " " : "x"});
        w.host.update();
    }
}
BENCHMARK(BM_KeystrokeWithResultShown)->Unit(benchmark::kMillisecond)->ComputeStatistics("median", [](const std::vector<double>& v) {
    auto c = v;
    std::nth_element(c.begin(), c.begin() + c.size() / 2, c.end());
    return c[c.size() / 2];
});

// The whole process: start, open the demonstration workspace, draw one frame, exit.
void BM_StartToFirstFrame(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("bench-app-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "script.txt") << "frames 1\n";
    std::string bin = DB_CLIENT_BINARY;
    std::vector<std::string> env_text{"VORN_UI_HEADLESS=1280x800", "VORN_UI_SCRIPT=" + (dir / "script.txt").string(),
                                      "VORN_WORKSPACE=" + (dir / "ws").string(), "HOME=" + dir.string()};
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {bin.data(), nullptr};
    double child_cpu = 0;
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        child_cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    // The program's own CPU time per start (the wall time above includes waiting for a busy machine).
    state.counters["process_cpu_ms"] = child_cpu / double(state.iterations());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// CPU used by an open, idle workspace over one second of its loop (percent of a core).
void BM_IdleCpu(benchmark::State& state) {
    Workspace w;
    for (int i = 0; i < 50 && w.host.wants_frame(); ++i) w.host.update();
    double percent = 0;
    for (auto _ : state) {
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        const auto until = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < until) {
            w.host.loop().wait(std::min<TimePoint>(until, w.host.next_wake().value_or(until)));
            w.host.loop().dispatch(Clock::now());
            w.host.update();
        }
        getrusage(RUSAGE_THREAD, &after);
        auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        percent = 100 * (secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime));
    }
    state.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_IdleCpu)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
