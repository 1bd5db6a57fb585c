/*
 * Keeps each benchmark's wall and CPU time by its full name while passing every batch of runs on
 * to the console reporter, and remembers each shape, the text after the first slash, in the order
 * it first appears. print_ratios then pairs "ours/<shape>" with "bare/<shape>" from those times,
 * so it only has numbers once the runs have been reported.
 */
#include "paired_report.hpp"

#include <algorithm>
#include <cstdio>

namespace dbc::bench {

void PairedReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        // "ours/wide/min_time:1.000" → "ours/wide"
        std::string name = run.run_name.function_name;
        // A name without a slash has no shape and is not recorded; "bare/narrow" gives the shape
        // "narrow".
        const auto slash = name.find('/');
        if (slash == std::string::npos) continue;
        const std::string shape = name.substr(slash + 1);
        if (std::find(shapes_.begin(), shapes_.end(), shape) == shapes_.end()) shapes_.push_back(shape);
        Times& t = times_[name];
        // With repetitions, compare medians; otherwise average the runs.
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name != "median") continue;
            t = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), 1, true};
        } else if (!t.from_median && run.iterations > 0) {
            // Running mean: with two runs averaging 10 ms, a third at 13 ms gives (10·2 + 13) / 3
            // = 11 ms.
            t.real = (t.real * t.runs + run.GetAdjustedRealTime()) / (t.runs + 1);
            t.cpu = (t.cpu * t.runs + run.GetAdjustedCPUTime()) / (t.runs + 1);
            ++t.runs;
        }
    }
}

void PairedReporter::print_ratios(const char* what, double target) const {
    for (const std::string& shape : shapes_) {
        const auto ours = times_.find("ours/" + shape);
        const auto bare = times_.find("bare/" + shape);
        // A shape missing either side, or with a zero bare time, prints nothing rather than divide
        // by zero.
        if (ours == times_.end() || bare == times_.end() || bare->second.real <= 0 || bare->second.cpu <= 0) continue;
        std::printf("%-12s %s: %.2fx wall time, %.2fx client CPU (target under %.1fx)\n", shape.c_str(), what,
                    ours->second.real / bare->second.real, ours->second.cpu / bare->second.cpu, target);
    }
}

}  // namespace dbc::bench
