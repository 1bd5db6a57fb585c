// A 1000-row × 8-column SELECT through our run_query against the same statement
// stepped with bare sqlite3_step / sqlite3_column_*, in one run. Prints the ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

#include "engines/session.hpp"

namespace {

constexpr const char* kSetup = R"sql(
CREATE TABLE wide (id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER,
                   note TEXT, flag INTEGER, payload BLOB, ratio REAL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
INSERT INTO wide SELECT i, 'name ' || i, i * 1.25, i % 17, CASE WHEN i % 3 = 0 THEN NULL ELSE 'note ' || i END,
                        i % 2, zeroblob(64), i / 7.0 FROM n;
)sql";

constexpr const char* kQuery = "SELECT id, name, price, qty, note, flag, payload, ratio FROM wide";

dbc::DbSession make_session() {
    dbc::ConnectionConfig config = dbc::ConnectionConfig::fresh("bench", dbc::EngineKind::Sqlite);
    config.file_path = ":memory:";
    auto session = dbc::open_session(config);
    if (!session) std::abort();
    auto& lite = std::get<dbc::sqlite::SqliteSession>(*session);
    if (sqlite3_exec(lite.db(), kSetup, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    return std::move(*session);
}

double g_ours_ns = 0, g_bare_ns = 0;

void BM_RunQuery(benchmark::State& state) {
    dbc::DbSession session = make_session();
    for (auto _ : state) {
        auto result = dbc::run_query(session, kQuery);
        if (!result || result->rows.size() != 1000) state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(result);
    }
}

void BM_BareStep(benchmark::State& state) {
    dbc::DbSession session = make_session();
    sqlite3* db = std::get<dbc::sqlite::SqliteSession>(session).db();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, kQuery, -1, &stmt, nullptr);
        std::size_t bytes = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < 8; ++i) {
                switch (sqlite3_column_type(stmt, i)) {
                    case SQLITE_INTEGER: bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, i)); break;
                    case SQLITE_FLOAT: bytes += static_cast<std::size_t>(sqlite3_column_double(stmt, i)); break;
                    case SQLITE_TEXT:
                        benchmark::DoNotOptimize(sqlite3_column_text(stmt, i));
                        bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
                        break;
                    case SQLITE_BLOB: bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)); break;
                    default: break;
                }
            }
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_RunQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareStep)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions, compare medians; single runs compare directly.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            if (run.run_name.function_name == "BM_RunQuery") g_ours_ns = run.GetAdjustedRealTime();
            if (run.run_name.function_name == "BM_BareStep") g_bare_ns = run.GetAdjustedRealTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_bare_ns > 0)
        std::printf("run_query / bare sqlite3_step: %.2fx (target under 1.3x)\n", g_ours_ns / g_bare_ns);
    benchmark::Shutdown();
}
