// Work that must stay bounded on a database holding one large table (PostgreSQL 5M rows,
// MariaDB 2M rows, SQLite 5M rows in a file), each against its baseline in the same run:
//   connect + catalog with the large table  vs  the same without it   (target: < +100 ms)
//   a one-row INSERT through the session     vs  the engine alone       (target: < +10 ms)
//   a 10M-row SELECT capped at 1000 rows     vs  the server's first row (target: < +100 ms)
// Uses DB_TEST_PG_* and DB_TEST_MYSQL_*, or starts throwaway servers; an engine whose
// server cannot be had is skipped. Argument 0 is PostgreSQL, 1 MariaDB, 2 SQLite
// (a file in the temporary folder, removed at the end).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <fmt/format.h>

#include "bench_servers.hpp"
#include "engines/session.hpp"
#include "session/session_state.hpp"

namespace {

using namespace dbc;

// Per-engine SQL. create_big builds the large table, while select_10m and first_row_10m generate
// 10M rows without any table and differ only by LIMIT 1. prefix is null for SQLite, which needs no
// server settings.
struct Engine {
    EngineKind kind;
    const char* prefix;
    const char* create_big;
    const char* select_10m;
    const char* first_row_10m;
};

// Indexed by state.range(0), so the Args below must use 0 to 2 in this order. The MariaDB entries
// read Sequence engine tables named seq_1_to_N.
const Engine kEngines[] = {
    {EngineKind::Postgres, "DB_TEST_PG_",
     "CREATE TABLE bench_big AS SELECT g AS id, md5(g::text) AS v FROM generate_series(1, 5000000) g",
     "SELECT g FROM generate_series(1, 10000000) g", "SELECT g FROM generate_series(1, 10000000) g LIMIT 1"},
    {EngineKind::Mysql, "DB_TEST_MYSQL_",
     "CREATE TABLE bench_big ENGINE=InnoDB AS SELECT seq AS id, md5(seq) AS v FROM seq_1_to_2000000",
     "SELECT seq FROM seq_1_to_10000000", "SELECT seq FROM seq_1_to_10000000 LIMIT 1"},
    {EngineKind::Sqlite, nullptr,
     "CREATE TABLE bench_big AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000000) "
     "SELECT i AS id, hex(randomblob(16)) AS v FROM n",
     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000000) SELECT i FROM n",
     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000000) SELECT i FROM n LIMIT 1"},
};

// The process id in the name keeps concurrent runs apart. main recomputes the same path at the end
// to remove the file.
std::string sqlite_path() { return (std::filesystem::temp_directory_path() / fmt::format("dbc-bench-bounded-{}.db", getpid())).string(); }

// SQLite always gets a config pointing at the file. A server engine gets none when its HOST
// setting is empty, and the benchmarks turn that into a skip.
std::optional<ConnectionConfig> config_for(const Engine& engine) {
    if (engine.kind == EngineKind::Sqlite) {
        ConnectionConfig config = ConnectionConfig::fresh("bench", engine.kind);
        config.file_path = sqlite_path();
        return config;
    }
    const std::string prefix = engine.prefix;
    if (dbc::bench::setting(prefix + "HOST").empty()) return std::nullopt;
    ConnectionConfig config = ConnectionConfig::fresh("bench", engine.kind);
    config.host = dbc::bench::setting(prefix + "HOST");
    config.port = static_cast<std::uint16_t>(std::atoi(dbc::bench::setting(prefix + "PORT").c_str()));
    config.user = dbc::bench::setting(prefix + "USER");
    config.password = dbc::bench::setting(prefix + "PASSWORD");
    config.database = dbc::bench::setting(prefix + "DATABASE");
    return config;
}

// Keeps only whether the query succeeded; rows and error text are dropped.
bool run(DbSession& session, const char* sql) { return run_query(session, sql).has_value(); }

// The large table present (created once) or absent.
bool prepare_big_table(const Engine& engine, const ConnectionConfig& config, bool present) {
    // With present false, the table is dropped. With present true, a one-row SELECT probes it
    // first and succeeds whenever the table exists, so the multi-million-row build runs only once
    // per engine. Setup outside the timed loop repeats on every call the library makes to a
    // benchmark function.
    auto session = open_session(config);
    if (!session) return false;
    if (!present) return run(*session, "DROP TABLE IF EXISTS bench_big");
    if (run(*session, "SELECT 1 FROM bench_big LIMIT 1")) return true;
    if (!run(*session, engine.create_big)) return false;
    // SQLite keeps no statistics unless asked: its count runs into the time limit instead.
    if (engine.kind == EngineKind::Sqlite) return true;
    // PostgreSQL takes ANALYZE and MariaDB ANALYZE TABLE. Both refresh statistics after the build.
    return run(*session, engine.kind == EngineKind::Postgres ? "ANALYZE bench_big" : "ANALYZE TABLE bench_big");
}

// range(1) says whether the large table exists. The Args list {e, 0} before {e, 1}, so the absent
// case drops the table and the present case builds it again. Each iteration times only a fresh
// open_session and load_catalog.
void BM_ConnectAndCatalog(benchmark::State& state) {
    const Engine& engine = kEngines[state.range(0)];
    const auto config = config_for(engine);
    if (!config) return state.SkipWithError("no server settings");
    if (!prepare_big_table(engine, *config, state.range(1) != 0)) return state.SkipWithError("setup failed");
    for (auto _ : state) {
        auto session = open_session(*config);
        if (!session) return state.SkipWithError(session.error().c_str());
        auto catalog = load_catalog(*session);
        benchmark::DoNotOptimize(catalog);
    }
}
// (engine, large table present)
BENCHMARK(BM_ConnectAndCatalog)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Sets up a SessionState holding one connection. Its password is stored in passwords under the
// connection id and cleared from the listed copy. The large table must be present. Each timed
// iteration pairs run_sql with apply_all_pending, the same pairing used for the CREATE.
void BM_InsertThroughSession(benchmark::State& state) {
    const Engine& engine = kEngines[state.range(0)];
    const auto config = config_for(engine);
    if (!config) return state.SkipWithError("no server settings");
    if (!prepare_big_table(engine, *config, true)) return state.SkipWithError("setup failed");
    SessionState session;
    ConnectionConfig listed = *config;
    session.passwords[listed.id] = listed.password;
    listed.password.clear();
    session.replace_connections({listed});
    session.connect();
    session.apply_all_pending();
    session.run_sql("CREATE TABLE IF NOT EXISTS bench_small (id INT)");
    session.apply_all_pending();
    for (auto _ : state) {
        session.run_sql("INSERT INTO bench_small VALUES (1)");
        session.apply_all_pending();
    }
    // Only the final status is checked, after timing ends. Anything other than status::Done marks
    // the run failed with its status text.
    if (!std::holds_alternative<status::Done>(session.status)) state.SkipWithError(status_text(session.status).c_str());
}
BENCHMARK(BM_InsertThroughSession)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline for the session insert: the same statement through run_query on a plain session, into
// the same bench_small table, which keeps its rows between runs.
void BM_InsertDirect(benchmark::State& state) {
    const Engine& engine = kEngines[state.range(0)];
    const auto config = config_for(engine);
    if (!config) return state.SkipWithError("no server settings");
    auto session = open_session(*config);
    if (!session) return state.SkipWithError(session.error().c_str());
    run(*session, "CREATE TABLE IF NOT EXISTS bench_small (id INT)");
    for (auto _ : state)
        if (!run(*session, "INSERT INTO bench_small VALUES (1)")) return state.SkipWithError("insert failed");
}
BENCHMARK(BM_InsertDirect)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg (engine, capped): 1 runs the 10M-row SELECT through run_query (1000 rows kept),
// 0 asks the server for its first row only.
void BM_TenMillionRowSelect(benchmark::State& state) {
    const Engine& engine = kEngines[state.range(0)];
    const auto config = config_for(engine);
    if (!config) return state.SkipWithError("no server settings");
    auto session = open_session(*config);
    if (!session) return state.SkipWithError(session.error().c_str());
    // range(1) = 1 picks the uncapped 10M statement, and 0 picks the LIMIT 1 statement.
    const char* sql = state.range(1) != 0 ? engine.select_10m : engine.first_row_10m;
    for (auto _ : state) {
        auto result = run_query(*session, sql);
        if (!result) return state.SkipWithError(result.error().c_str());
        benchmark::DoNotOptimize(result->rows.size());
    }
}
// UseRealTime and Iterations(5) add /iterations:5 and /real_time to the run names, for example
// BM_TenMillionRowSelect/0/1/iterations:5/real_time. The names in main must match them exactly.
BENCHMARK(BM_TenMillionRowSelect)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Records each successful run's real time under its full name while still printing the usual
// console table. GetAdjustedRealTime is in the run's time unit, which is milliseconds for every
// benchmark here, so the differences read as ms.
class DifferenceReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred) ms[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void print(const char* what, const std::string& ours, const std::string& base, const char* target) {
        // When either name is missing, for an errored or skipped engine or runs left out by a
        // filter, the line is not printed. Example: 130.0 for ours and 80.0 for base prints +50.0
        // ms.
        if (!ms.contains(ours) || !ms.contains(base)) return;
        std::printf("%s: %+.1f ms (target %s)\n", what, ms[ours] - ms[base], target);
    }
    std::map<std::string, double> ms;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Both servers stay in scope until main returns. A failed ensure only prints a message; that
    // engine's benchmarks report their own skip or error.
    dbc::bench::OwnServer pg, mysql;
    if (!pg.ensure("pg", "DB_TEST_PG_HOST")) std::fprintf(stderr, "bench_bounded_work: no PostgreSQL server\n");
    if (!mysql.ensure("mysql", "DB_TEST_MYSQL_HOST")) std::fprintf(stderr, "bench_bounded_work: no MariaDB server\n");
    DifferenceReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* names[] = {"PostgreSQL", "MariaDB", "SQLite"};
    // e matches the engine index used as the first benchmark argument, so the names built here
    // select that engine's runs.
    for (int e = 0; e < 3; ++e) {
        const std::string n = std::to_string(e);
        std::printf("-- %s\n", names[e]);
        reporter.print("connect + catalog, large table vs none", "BM_ConnectAndCatalog/" + n + "/1/real_time",
                       "BM_ConnectAndCatalog/" + n + "/0/real_time", "under +100 ms");
        reporter.print("one-row INSERT, session vs engine", "BM_InsertThroughSession/" + n + "/real_time",
                       "BM_InsertDirect/" + n + "/real_time", "under +10 ms");
        reporter.print("10M-row SELECT capped vs first row", "BM_TenMillionRowSelect/" + n + "/1/iterations:5/real_time",
                       "BM_TenMillionRowSelect/" + n + "/0/iterations:5/real_time", "under +100 ms");
    }
    // The error_code overload of remove does not throw, so a missing file is ignored.
    std::error_code ignored;
    std::filesystem::remove(sqlite_path(), ignored);
    benchmark::Shutdown();
    return 0;
}
