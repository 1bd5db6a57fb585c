#pragma once
// Benchmarks registered in pairs, "ours/<shape>" and "bare/<shape>", timed in the same run;
// the report ends with one line per shape giving ours / bare in wall time and client CPU.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace dbc::bench {

class PairedReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // Prints the ratio lines; `what` names the two sides ("run_query / bare sqlite3_step").
    void print_ratios(const char* what, double target) const;

private:
    struct Times {
        double real = 0;
        double cpu = 0;
        int runs = 0;
        bool from_median = false;
    };
    std::map<std::string, Times> times_;  // by "ours/<shape>" or "bare/<shape>"
    std::vector<std::string> shapes_;     // in the order they ran
};

}  // namespace dbc::bench
