// 1000-row SELECTs of four shapes through our run_query against the same statement stepped
// with bare sqlite3_step / sqlite3_column_*, in one run. Prints the ratio per shape.
//   narrow:  3 columns (integer, short text, real)
//   mixed:   8 columns of every storage class, NULLs included
//   wide:    40 columns (integers, reals, texts)
//   text8k:  an integer and an 8 KB text
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include <fmt/format.h>

#include "engines/session.hpp"
#include "paired_report.hpp"

namespace {

// Recursive CTE yielding i = 1..1000. It is put in front of each INSERT below, since SQLite
// accepts a WITH clause before INSERT. Every table therefore gets exactly 1000 rows, the count the
// timed loops check.
constexpr const char* kRows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) ";

// One benchmarked query shape. setup is a script of several statements that sqlite3_exec runs once
// per session, and query is the SELECT timed by both ours and bare.
struct Shape {
    const char* name;
    std::string setup;
    std::string query;
};

std::string wide_setup() {
    std::string columns, values;
    // Columns cycle INTEGER, REAL, TEXT by c % 3, giving 14 integer, 13 real and 13 text columns.
    // For example, c = 0 gives 'c0 INTEGER' filled by i * 1, c = 1 gives 'c1 REAL' filled by i /
    // 4.0, and c = 2 gives 'c2 TEXT' filled by 'value 2 of row ' || i.
    for (int c = 0; c < 40; ++c) {
        const char* type = c % 3 == 0 ? "INTEGER" : c % 3 == 1 ? "REAL" : "TEXT";
        columns += fmt::format("{}c{} {}", c ? ", " : "", c, type);
        // The separator is left out only before the first column, so the values line up position
        // by position with the table's columns, which INSERT ... SELECT relies on.
        values += c ? ", " : "";
        // The .0 suffix makes SQLite divide as real rather than integer.
        values += c % 3 == 0 ? fmt::format("i * {}", c + 1)
                  : c % 3 == 1 ? fmt::format("i / {}.0", c + 3)
                               : fmt::format("'value {} of row ' || i", c);
    }
    return fmt::format("CREATE TABLE wide ({}); {} INSERT INTO wide SELECT {} FROM n;", columns, kRows, values);
}

// In mixed, note is NULL on every third row and payload is a 64-byte zero blob, so the bare loop
// meets all five storage classes. In text8k, hex of 4096 random bytes gives 8192 characters per
// row.
std::vector<Shape> shapes() {
    return {
        {"narrow",
         fmt::format("CREATE TABLE narrow (id INTEGER PRIMARY KEY, name TEXT, price REAL); {} "
                     "INSERT INTO narrow SELECT i, 'name ' || i, i * 1.25 FROM n;",
                     kRows),
         "SELECT id, name, price FROM narrow"},
        {"mixed",
         fmt::format("CREATE TABLE mixed (id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER, note TEXT, "
                     "flag INTEGER, payload BLOB, ratio REAL); {} INSERT INTO mixed SELECT i, 'name ' || i, "
                     "i * 1.25, i % 17, CASE WHEN i % 3 = 0 THEN NULL ELSE 'note ' || i END, i % 2, zeroblob(64), "
                     "i / 7.0 FROM n;",
                     kRows),
         "SELECT id, name, price, qty, note, flag, payload, ratio FROM mixed"},
        {"wide", wide_setup(), "SELECT * FROM wide"},
        {"text8k",
         fmt::format("CREATE TABLE text8k (id INTEGER PRIMARY KEY, body TEXT); {} "
                     "INSERT INTO text8k SELECT i, hex(randomblob(4096)) FROM n;",
                     kRows),
         "SELECT id, body FROM text8k"},
    };
}

// Each call opens its own in-memory database, so ours and bare build separate copies of the same
// data. Any open or setup failure aborts the whole program.
dbc::DbSession make_session(const Shape& shape) {
    dbc::ConnectionConfig config = dbc::ConnectionConfig::fresh("bench", dbc::EngineKind::Sqlite);
    config.file_path = ":memory:";
    auto session = dbc::open_session(config);
    if (!session) std::abort();
    // std::get throws std::bad_variant_access if open_session returned a non-SQLite session. The
    // raw handle is needed so that sqlite3_exec can run the multi-statement setup script in one
    // call.
    auto& lite = std::get<dbc::sqlite::SqliteSession>(*session);
    if (sqlite3_exec(lite.db(), shape.setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    return std::move(*session);
}

// Times run_query end to end. The session and its data are built outside the loop, so only the
// query and the building of its result are measured. A missing result, or one without exactly 1000
// rows, marks the run as failed.
void ours(benchmark::State& state, const Shape& shape) {
    dbc::DbSession session = make_session(shape);
    for (auto _ : state) {
        auto result = dbc::run_query(session, shape.query);
        if (!result || result->rows.size() != 1000) state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(result);
    }
}

// Baseline: each iteration prepares, steps and finalizes the same statement, reading every cell
// once by its storage class. The bytes sum mixes integer values, truncated doubles and text or
// blob lengths, and only serves to make the reads observable to DoNotOptimize.
void bare(benchmark::State& state, const Shape& shape) {
    dbc::DbSession session = make_session(shape);
    sqlite3* db = std::get<dbc::sqlite::SqliteSession>(session).db();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, shape.query.c_str(), -1, &stmt, nullptr);
        const int columns = sqlite3_column_count(stmt);
        std::size_t bytes = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i) {
                switch (sqlite3_column_type(stmt, i)) {
                    case SQLITE_INTEGER: bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, i)); break;
                    case SQLITE_FLOAT: bytes += static_cast<std::size_t>(sqlite3_column_double(stmt, i)); break;
                    case SQLITE_TEXT:
                        benchmark::DoNotOptimize(sqlite3_column_text(stmt, i));
                        bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
                        break;
                    case SQLITE_BLOB: bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)); break;
                    // NULL cells add nothing.
                    default: break;
                }
            }
        }
        // The statement is finalized every iteration, so the next prepare starts from scratch.
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The static vector keeps the shapes for the whole run. Each shape is registered as a pair
    // named ours/<shape> and bare/<shape>, reported in microseconds.
    static const std::vector<Shape> all = shapes();
    for (const Shape& shape : all) {
        benchmark::RegisterBenchmark(fmt::format("ours/{}", shape.name).c_str(), ours, shape)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(fmt::format("bare/{}", shape.name).c_str(), bare, shape)->Unit(benchmark::kMicrosecond);
    }
    // Initialize runs after registration, so command-line filters apply to the registered pairs.
    benchmark::Initialize(&argc, argv);
    dbc::bench::PairedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios("run_query / bare sqlite3_step", 1.3);
    benchmark::Shutdown();
}
