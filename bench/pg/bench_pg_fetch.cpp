// 1000-row SELECTs of four shapes: our run_query (decoding every cell) against bare libpq
// fetching the same binary row stream without conversion, in one run. Prints the ratio per shape.
//   narrow:  3 columns (int4, text, float8)
//   mixed:   10 columns of everyday types (numeric, timestamptz, jsonb, arrays, uuid, date)
//   wide:    40 columns (int4, float8, text)
//   text8k:  an int4 and an 8 KB text
// Uses DB_TEST_PG_* from the environment, or starts a throwaway server.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_servers.hpp"
#include "engines/pg/pg_engine.hpp"
#include "paired_report.hpp"

namespace {

using dbc::bench::setting;

// Only a query: every shape reads rows from generate_series, so nothing is created on the server
// or cleaned up afterwards.
struct Shape {
    const char* name;
    std::string query;
};

// Starts from g and adds 40 columns by c % 3. c = 0 adds g * 1, c = 1 adds g::float8 / 4, and c =
// 2 adds 'value 2 of row ' || g, giving 41 columns. The float8 cast keeps the division from being
// integer division.
std::string wide_query() {
    std::string columns = "g";
    for (int c = 0; c < 40; ++c)
        columns += c % 3 == 0   ? fmt::format(", g * {}", c + 1)
                   : c % 3 == 1 ? fmt::format(", g::float8 / {}", c + 3)
                                : fmt::format(", 'value {} of row ' || g", c);
    return fmt::format("SELECT {} FROM generate_series(1, 1000) g", columns);
}

// In mixed, md5 of g as text gives 32 hex digits, which cast to uuid. In text8k, the 32-character
// md5 is repeated 256 times for 8192 characters per row.
std::vector<Shape> shapes() {
    return {
        {"narrow", "SELECT g, 'name ' || g, g * 1.25::float8 FROM generate_series(1, 1000) g"},
        {"mixed",
         "SELECT g::int8, 'text value ' || g, (g * 1.25)::numeric(12, 2), "
         "timestamptz '2024-01-01 00:00:00+00' + g * interval '1 minute', "
         "jsonb_build_object('k', g, 'v', 'some text'), ARRAY[g, g + 1, g + 2]::int4[], g::float8 / 3, "
         "g % 2 = 0, md5(g::text)::uuid, date '2024-01-01' + g FROM generate_series(1, 1000) g"},
        {"wide", wide_query()},
        {"text8k", "SELECT g, repeat(md5(g::text), 256) FROM generate_series(1, 1000) g"},
    };
}

dbc::ConnectionConfig bench_config() {
    dbc::ConnectionConfig config = dbc::ConnectionConfig::fresh("bench", dbc::EngineKind::Postgres);
    config.host = setting("DB_TEST_PG_HOST");
    // std::atoi gives 0 for an empty or non-numeric port setting. The cast keeps the value within
    // 16 bits.
    config.port = static_cast<std::uint16_t>(std::atoi(setting("DB_TEST_PG_PORT").c_str()));
    config.user = setting("DB_TEST_PG_USER");
    config.password = setting("DB_TEST_PG_PASSWORD");
    config.database = setting("DB_TEST_PG_DATABASE");
    return config;
}

// Each call opens its own session outside the timed loop, so connecting is not measured. Only
// rows.data() is passed to DoNotOptimize.
void ours(benchmark::State& state, const Shape& shape) {
    auto session = dbc::pg::open_session(bench_config());
    if (!session) return state.SkipWithError(session.error().c_str());
    for (auto _ : state) {
        auto result = dbc::pg::run_query(*session, shape.query);
        if (!result || result->rows.size() != 1000) return state.SkipWithError("run_query failed");
        benchmark::DoNotOptimize(result->rows.data());
    }
}

void bare(benchmark::State& state, const Shape& shape) {
    const auto config = bench_config();
    const std::string port = std::to_string(config.port);
    // Both arrays end with nullptr, as PQconnectdbParams requires. With expand_dbname set to 0,
    // the dbname value is taken as a plain name and not parsed as a connection string.
    const char* keys[] = {"host", "port", "user", "password", "dbname", "sslmode", nullptr};
    const char* values[] = {config.host.c_str(), port.c_str(), config.user.c_str(), config.password.c_str(),
                            config.database.c_str(), "prefer", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(conn));
        PQfinish(conn);
        return;
    }
    for (auto _ : state) {
        // Every iteration prepares the unnamed statement anew, replacing the previous one, and
        // then describes it. Both results are cleared at once.
        PQclear(PQprepare(conn, "", shape.query.c_str(), 0, nullptr));
        PQclear(PQdescribePrepared(conn, ""));
        // The last argument, 1, asks for all result columns in binary format.
        PQsendQueryPrepared(conn, "", 0, nullptr, nullptr, nullptr, 1);
        // This has to come right after PQsendQueryPrepared and before the first PQgetResult. Each
        // row then arrives as its own PGRES_SINGLE_TUPLE result holding one row, which is why row
        // 0 is read.
        PQsetSingleRowMode(conn);
        std::size_t bytes = 0;
        // Reading until PQgetResult returns null also takes in the final zero-row result, leaving
        // the connection idle for the next PQprepare.
        while (PGresult* r = PQgetResult(conn)) {
            if (PQresultStatus(r) == PGRES_SINGLE_TUPLE)
                for (int c = 0; c < PQnfields(r); ++c) bytes += static_cast<std::size_t>(PQgetlength(r, 0, c));
            PQclear(r);
        }
        benchmark::DoNotOptimize(bytes);
    }
    PQfinish(conn);
}

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<Shape> all = shapes();
    for (const Shape& shape : all) {
        benchmark::RegisterBenchmark(fmt::format("ours/{}", shape.name).c_str(), ours, shape)
            ->Unit(benchmark::kMillisecond)->MinTime(1.0);
        benchmark::RegisterBenchmark(fmt::format("bare/{}", shape.name).c_str(), bare, shape)
            ->Unit(benchmark::kMillisecond)->MinTime(1.0);
    }
    benchmark::Initialize(&argc, argv);
    dbc::bench::OwnServer server;
    // With no DB_TEST_PG_HOST and no server that can be started, the program exits with status 0.
    if (!server.ensure("pg", "DB_TEST_PG_HOST")) {
        std::fprintf(stderr, "bench_pg_fetch: skipped, no DB_TEST_PG_* and no test server could be started\n");
        return 0;
    }
    dbc::bench::PairedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Wall time is what the user waits for; client CPU shows the decoding cost alone.
    reporter.print_ratios("run_query / bare libpq", 1.3);
    benchmark::Shutdown();
    return 0;
}
