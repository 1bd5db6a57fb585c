// 1000-row SELECTs of four shapes through run_query against a bare mysql_use_result loop
// on the same server, in one run. Prints the ratio per shape.
//   narrow:  3 columns (INT, VARCHAR, DOUBLE)
//   mixed:   10 columns of everyday types, NULLs included
//   wide:    40 columns (INT, DOUBLE, VARCHAR)
//   text8k:  an INT and an 8 KB TEXT
// Uses DB_TEST_MYSQL_* when set, otherwise starts a throwaway server.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_servers.hpp"
#include "engines/mysql/mysql_client.hpp"
#include "engines/mysql/mysql_engine.hpp"
#include "paired_report.hpp"

namespace {

using dbc::bench::setting;

// prepare_data runs, for each shape, a DROP, then create, then fill. In the code create holds only
// the CREATE TABLE and fill the INSERT ... SELECT. The table name must be bench_ plus name for
// table_of to match.
struct Shape {
    const char* name;
    std::string create;  // CREATE TABLE and INSERT … SELECT, run in order
    std::string fill;
    std::string query;
};

// Builds id plus 40 columns, 41 in all, cycling INT, DOUBLE and VARCHAR(40) by c % 3. Each piece
// starts with ', ' because it follows id INT PRIMARY KEY.
std::string wide_table() {
    std::string columns;
    for (int c = 0; c < 40; ++c)
        columns += fmt::format(", c{} {}", c, c % 3 == 0 ? "INT" : c % 3 == 1 ? "DOUBLE" : "VARCHAR(40)");
    return fmt::format("CREATE TABLE bench_wide (id INT PRIMARY KEY{})", columns);
}

// The values line up with wide_table column by column: seq fills id, then c0 = seq * 1, c1 = seq /
// 4 and c2 = CONCAT('value 2 of row ', seq). seq_1_to_1000 is a MariaDB Sequence engine table
// yielding 1 to 1000.
std::string wide_fill() {
    std::string values;
    for (int c = 0; c < 40; ++c)
        values += c % 3 == 0   ? fmt::format(", seq * {}", c + 1)
                  : c % 3 == 1 ? fmt::format(", seq / {}", c + 3)
                               : fmt::format(", CONCAT('value {} of row ', seq)", c);
    return fmt::format("INSERT INTO bench_wide SELECT seq{} FROM seq_1_to_1000", values);
}

// In mixed, maybe is NULL on every third row, raw holds the 32-byte SHA-256 digest and note
// repeats 'note ' 0 to 19 times. In text8k, MD5 gives 32 hex characters, repeated 256 times for
// 8192 characters per row.
std::vector<Shape> shapes() {
    return {
        {"narrow", "CREATE TABLE bench_narrow (id INT PRIMARY KEY, name VARCHAR(32), price DOUBLE)",
         "INSERT INTO bench_narrow SELECT seq, CONCAT('name ', seq), seq * 1.25 FROM seq_1_to_1000",
         "SELECT * FROM bench_narrow"},
        {"mixed",
         "CREATE TABLE bench_mixed (id INT PRIMARY KEY, big BIGINT, ratio DOUBLE, price DECIMAL(10,2), "
         "name VARCHAR(32), created DATETIME, note TEXT, raw BLOB, y YEAR, maybe INT)",
         "INSERT INTO bench_mixed SELECT seq, seq * 1000003, seq / 7, seq * 1.25, CONCAT('name ', seq), "
         "TIMESTAMP('2024-01-02 03:04:05') + INTERVAL seq MINUTE, REPEAT('note ', seq % 20), "
         "UNHEX(SHA2(seq, 256)), 2000 + seq % 50, IF(seq % 3 = 0, NULL, seq) FROM seq_1_to_1000",
         "SELECT * FROM bench_mixed"},
        {"wide", wide_table(), wide_fill(), "SELECT * FROM bench_wide"},
        {"text8k", "CREATE TABLE bench_text8k (id INT PRIMARY KEY, body TEXT)",
         "INSERT INTO bench_text8k SELECT seq, REPEAT(MD5(seq), 256) FROM seq_1_to_1000",
         "SELECT * FROM bench_text8k"},
    };
}

// Called twice by prepare_data, so the session and the bare connection use identical settings.
// std::from_chars leaves c.port at its fresh() value when the port setting is empty or not
// numeric.
dbc::ConnectionConfig config() {
    dbc::ConnectionConfig c = dbc::ConnectionConfig::fresh("bench", dbc::EngineKind::Mysql);
    c.host = setting("DB_TEST_MYSQL_HOST");
    const std::string port = setting("DB_TEST_MYSQL_PORT");
    std::from_chars(port.data(), port.data() + port.size(), c.port);
    c.user = setting("DB_TEST_MYSQL_USER");
    c.password = setting("DB_TEST_MYSQL_PASSWORD");
    c.database = setting("DB_TEST_MYSQL_DATABASE");
    return c;
}

// Shared by every benchmark run. g_session serves run_query and the setup SQL, and g_bare serves
// the libmysqlclient loop. prepare_data fills both, and main releases them before Shutdown.
std::optional<dbc::mysql::MysqlSession> g_session;
dbc::mysql::Connection g_bare;

// Runs sql through the shared session. On failure it prints the statement and its error to stderr,
// and returns false so that callers stop at the first failed statement.
bool must(const std::string& sql) {
    auto result = dbc::mysql::run_query(*g_session, sql);
    if (!result) std::fprintf(stderr, "%s: %s\n", sql.c_str(), result.error().c_str());
    return result.has_value();
}

// For example, shape narrow maps to bench_narrow, matching the names written in shapes().
std::string table_of(const Shape& shape) { return fmt::format("bench_{}", shape.name); }

// The session is opened first because must() needs it. Dropping before create makes each run start
// from empty tables. The bare connection is opened last, once all data exists. Any failure returns
// false, and main then exits with status 1.
bool prepare_data(const std::vector<Shape>& all) {
    auto opened = dbc::mysql::open_session(config());
    if (!opened) {
        std::fprintf(stderr, "cannot connect: %s\n", opened.error().c_str());
        return false;
    }
    g_session.emplace(std::move(*opened));
    for (const Shape& shape : all)
        if (!must("DROP TABLE IF EXISTS " + table_of(shape)) || !must(shape.create) || !must(shape.fill)) return false;
    auto bare = dbc::mysql::connect(config());
    if (!bare) return false;
    g_bare = std::move(*bare);
    return true;
}

// No per-run setup: every shape reuses the one shared session. A failed result, or one without
// exactly 1000 rows, stops the run.
void ours(benchmark::State& state, const Shape& shape) {
    for (auto _ : state) {
        auto result = dbc::mysql::run_query(*g_session, shape.query);
        if (!result || result->rows.size() != 1000) return state.SkipWithError("run_query failed");
        benchmark::DoNotOptimize(result);
    }
}

void bare(benchmark::State& state, const Shape& shape) {
    MYSQL* m = g_bare.get();
    for (auto _ : state) {
        // The query is passed with its length, so mysql_real_query needs no terminator. An error
        // skips the run with the client's message.
        if (mysql_real_query(m, shape.query.data(), shape.query.size()) != 0) return state.SkipWithError(mysql_error(m));
        // mysql_use_result streams rows from the server instead of buffering the whole result.
        // Every row has to be fetched before the connection takes the next query, and the while
        // loop below does that.
        dbc::mysql::ResultSet result(mysql_use_result(m));
        std::size_t bytes = 0;
        const unsigned fields = mysql_num_fields(result.get());
        while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
            const unsigned long* lengths = mysql_fetch_lengths(result.get());
            // NULL cells have a null pointer and count as 0. bytes only makes the reads
            // observable.
            for (unsigned i = 0; i < fields; ++i) bytes += row[i] ? lengths[i] : 0;
        }
        benchmark::DoNotOptimize(bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<Shape> all = shapes();
    for (const Shape& shape : all) {
        benchmark::RegisterBenchmark(fmt::format("ours/{}", shape.name).c_str(), ours, shape)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(fmt::format("bare/{}", shape.name).c_str(), bare, shape)
            ->Unit(benchmark::kMicrosecond);
    }
    // Initialize runs before any server is started, so options such as --help are handled first.
    // server stays in scope until main returns.
    benchmark::Initialize(&argc, argv);
    dbc::bench::OwnServer server;
    // With no DB_TEST_MYSQL_HOST and no server that can be started, the program exits with status
    // 0.
    if (!server.ensure("mysql", "DB_TEST_MYSQL_HOST")) {
        std::fprintf(stderr, "bench_mysql: skipped, no DB_TEST_MYSQL_* and no test server could be started\n");
        return 0;
    }
    int status = 0;
    if (prepare_data(all)) {
        dbc::bench::PairedReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.print_ratios("run_query / bare mysql_use_result", 1.3);
        // The tables are dropped only after the report, through the same session.
        for (const Shape& shape : all) must("DROP TABLE IF EXISTS " + table_of(shape));
    } else {
        status = 1;
    }
    // Both connections are released before Shutdown, and before server leaves scope.
    g_bare.reset();
    g_session.reset();
    benchmark::Shutdown();
    return status;
}
