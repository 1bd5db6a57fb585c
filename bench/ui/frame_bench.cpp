// One 1280×800 frame of 2000 short text runs and 2000 rounded rectangles, with a
// cold and a warm text-layout cache, against an empty frame in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vorn_ui/canvas.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"

using namespace vorn::ui;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// The 2000 runs form a grid of 20 columns by 100 rows of 64 × 8 px cells, which exactly fills
// kWidth × kHeight.
constexpr int kRuns = 2000;

// Built once on first use so string formatting stays out of the timed frames. For example, i = 45
// gives "row 2 · 185" (45 / 20 = 2, and 45 % 20 × 37 = 185).
const std::vector<std::string>& labels() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        for (int i = 0; i < kRuns; ++i) v.push_back(fmt::format("row {} · {}", i / 20, i % 20 * 37));
        return v;
    }();
    return all;
}

// Each cell gets a rounded rectangle inset by 1 px (radius 3), alternating primary and a faint
// highlight on odd indices, plus a size-12 run capped at 60 px. The rects and runs flags let a
// frame draw one half alone.
void draw_frame(Canvas& canvas, TextRenderer& text, const Theme& th, bool rects = true, bool runs = true) {
    Scene& s = canvas.begin_frame(1.0, th.surface);
    const auto& l = labels();
    for (int i = 0; i < kRuns; ++i) {
        const double x = (i % 20) * 64.0;
        const double y = (i / 20) * 8.0;
        if (rects) s.fill_rounded_rect({x + 1, y + 1, x + 62, y + 7}, 3, i % 2 ? th.highlight.with_alpha(18) : th.primary);
        if (runs) text.draw_text(s, l[i], x + 2, y, 12, th.text, 60.0);
    }
    canvas.end_frame();
}

void BM_EmptyFrame(benchmark::State& state) {
    Canvas canvas(kWidth, kHeight);
    const Theme th = Theme::dark_theme();
    for (auto _ : state) {
        canvas.begin_frame(1.0, th.surface);
        canvas.end_frame();
        benchmark::DoNotOptimize(canvas.data());
    }
}

// Clearing the cache before every frame makes each run lay its text out again.
void BM_FrameColdCache(benchmark::State& state) {
    Canvas canvas(kWidth, kHeight);
    TextRenderer text;
    const Theme th = Theme::dark_theme();
    for (auto _ : state) {
        text.clear_cache();
        draw_frame(canvas, text, th);
        benchmark::DoNotOptimize(canvas.data());
    }
}

// The untimed first frame fills the layout cache, so every timed frame finds all 2000 labels
// cached.
void BM_FrameWarmCache(benchmark::State& state) {
    Canvas canvas(kWidth, kHeight);
    TextRenderer text;
    const Theme th = Theme::dark_theme();
    draw_frame(canvas, text, th);
    for (auto _ : state) {
        draw_frame(canvas, text, th);
        benchmark::DoNotOptimize(canvas.data());
    }
}

// The two halves of the warm frame, to see where its time goes.
void BM_RectsOnly(benchmark::State& state) {
    // No text is drawn here, so the renderer's cache plays no part.
    Canvas canvas(kWidth, kHeight);
    TextRenderer text;
    const Theme th = Theme::dark_theme();
    for (auto _ : state) draw_frame(canvas, text, th, true, false);
}

void BM_TextOnlyWarm(benchmark::State& state) {
    Canvas canvas(kWidth, kHeight);
    TextRenderer text;
    const Theme th = Theme::dark_theme();
    draw_frame(canvas, text, th, false, true);
    for (auto _ : state) draw_frame(canvas, text, th, false, true);
}

BENCHMARK(BM_RectsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextOnlyWarm)->Unit(benchmark::kMillisecond);
// Only these three get five repetitions with aggregates, so only they report a median row for
// MedianReporter to keep.
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameColdCache)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameWarmCache)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the medians so the ratios can be printed after the run.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median_ms;
    std::map<std::string, double> median_cpu_ms;
    // Aggregate rows carry names such as mean, median and stddev; only the median is kept, keyed
    // by the benchmark's function name, in the benchmark's unit (milliseconds here). Forwarding to
    // ConsoleReporter keeps the normal console output.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.aggregate_name == "median") {
                median_ms[r.run_name.function_name] = r.GetAdjustedRealTime();
                median_cpu_ms[r.run_name.function_name] = r.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

// A custom main replaces BENCHMARK_MAIN so the reporter can collect the medians and the ratios can
// be printed after every benchmark has run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& m = reporter.median_ms;
    // A filter on the command line can leave any of the three out, so the summary is printed only
    // when all three medians exist. The CPU map is filled alongside, so its at calls find the same
    // keys.
    if (m.count("BM_EmptyFrame") && m.count("BM_FrameColdCache") && m.count("BM_FrameWarmCache")) {
        const double empty = m.at("BM_EmptyFrame"), cold = m.at("BM_FrameColdCache"), warm = m.at("BM_FrameWarmCache");
        std::printf("\nmedian per frame: empty %.3f ms, cold cache %.3f ms, warm cache %.3f ms (target: warm < 8 ms)\n",
                    empty, cold, warm);
        // For example, medians of 0.5 ms empty and 4 ms warm print a warm/empty ratio of 8.0x.
        std::printf("ratios: cold/empty %.1fx, warm/empty %.1fx, cold/warm %.2fx\n", cold / empty, warm / empty,
                    cold / warm);
        // On a shared machine the wall clock includes waiting for a core; CPU time does not.
        const auto& c = reporter.median_cpu_ms;
        std::printf("median CPU time per frame: empty %.3f ms, cold cache %.3f ms, warm cache %.3f ms\n",
                    c.at("BM_EmptyFrame"), c.at("BM_FrameColdCache"), c.at("BM_FrameWarmCache"));
    }
    benchmark::Shutdown();
    return 0;
}
