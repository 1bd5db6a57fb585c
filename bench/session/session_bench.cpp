// The session's path through the worker thread against calling the engine directly on
// one thread: what the message round trip and the stale-answer bookkeeping cost.
#include <benchmark/benchmark.h>

#include "engines/session.hpp"
#include "engines/sqlite/sample.hpp"
#include "session/session_state.hpp"

namespace {

using namespace dbc;

// Start-up of the demonstration workspace: connect the sample, read its catalog, run the
// first query, wait for both answers.
void BM_StartupSample(benchmark::State& state) {
    for (auto _ : state) {
        SessionState session = startup_sample();
        benchmark::DoNotOptimize(session.result_generation);
    }
}
BENCHMARK(BM_StartupSample)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartupSampleDirect(benchmark::State& state) {
    for (auto _ : state) {
        auto session = open_session(sqlite::sample_connection());
        auto catalog = load_catalog(*session);
        auto result = run_query(*session, sqlite::INITIAL_QUERY);
        benchmark::DoNotOptimize(catalog);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_StartupSampleDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

// One small query: run_sql, the worker, apply (status, result, history).
void BM_RunSmallQuery(benchmark::State& state) {
    SessionState session = startup_sample();
    for (auto _ : state) {
        session.run_sql("SELECT name FROM genres ORDER BY name");
        session.apply_all_pending();
    }
    benchmark::DoNotOptimize(session.result_generation);
}
BENCHMARK(BM_RunSmallQuery)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RunSmallQueryDirect(benchmark::State& state) {
    auto session = open_session(sqlite::sample_connection());
    for (auto _ : state) {
        auto result = run_query(*session, "SELECT name FROM genres ORDER BY name");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_RunSmallQueryDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
