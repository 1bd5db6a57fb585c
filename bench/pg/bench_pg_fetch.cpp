// 1000 rows × 10 mixed columns: our run_query (decoding every cell) against bare libpq
// fetching the same binary row stream without conversion. Prints the ratio of the two.
// Uses DB_TEST_PG_* from the environment, or starts a throwaway server with
// scripts/test-servers/start when they are absent.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <fmt/format.h>

#include "engines/pg/pg_engine.hpp"

namespace {

constexpr const char* kSql =
    "SELECT g::int8, 'text value ' || g, (g * 1.25)::numeric(12, 2), "
    "timestamptz '2024-01-01 00:00:00+00' + g * interval '1 minute', "
    "jsonb_build_object('k', g, 'v', 'some text'), ARRAY[g, g + 1, g + 2]::int4[], g::float8 / 3, "
    "g % 2 = 0, md5(g::text)::uuid, date '2024-01-01' + g FROM generate_series(1, 1000) g";

std::string setting(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

dbc::ConnectionConfig bench_config() {
    dbc::ConnectionConfig config = dbc::ConnectionConfig::fresh("bench", dbc::EngineKind::Postgres);
    config.host = setting("DB_TEST_PG_HOST");
    config.port = static_cast<std::uint16_t>(std::atoi(setting("DB_TEST_PG_PORT").c_str()));
    config.user = setting("DB_TEST_PG_USER");
    config.password = setting("DB_TEST_PG_PASSWORD");
    config.database = setting("DB_TEST_PG_DATABASE");
    return config;
}

void BM_RunQuery(benchmark::State& state) {
    auto session = dbc::pg::open_session(bench_config());
    if (!session) return state.SkipWithError(session.error().c_str());
    for (auto _ : state) {
        auto result = dbc::pg::run_query(*session, kSql);
        if (!result || result->rows.size() != 1000) return state.SkipWithError("run_query failed");
        benchmark::DoNotOptimize(result->rows.data());
    }
}

void BM_BareLibpq(benchmark::State& state) {
    const auto config = bench_config();
    const std::string port = std::to_string(config.port);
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
        PQclear(PQprepare(conn, "", kSql, 0, nullptr));
        PQclear(PQdescribePrepared(conn, ""));
        PQsendQueryPrepared(conn, "", 0, nullptr, nullptr, nullptr, 1);
        PQsetSingleRowMode(conn);
        std::size_t bytes = 0;
        while (PGresult* r = PQgetResult(conn)) {
            if (PQresultStatus(r) == PGRES_SINGLE_TUPLE)
                for (int c = 0; c < PQnfields(r); ++c) bytes += static_cast<std::size_t>(PQgetlength(r, 0, c));
            PQclear(r);
        }
        benchmark::DoNotOptimize(bytes);
    }
    PQfinish(conn);
}

BENCHMARK(BM_RunQuery)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareLibpq)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each benchmark's mean real time so main can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred) {
                real[run.run_name.function_name] = run.GetAdjustedRealTime();
                cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> real;
    std::map<std::string, double> cpu;
};

// Starts a throwaway server when none is configured; stops it at exit.
struct OwnServer {
    std::filesystem::path dir;
    bool start() {
        dir = std::filesystem::temp_directory_path() / fmt::format("dbc-bench-pg-{}", ::getpid());
        const std::string cmd = fmt::format("'{}/scripts/test-servers/start' '{}' pg", DBC_SOURCE_DIR, dir.string());
        FILE* out = ::popen(cmd.c_str(), "r");
        if (out == nullptr) return false;
        char line[512];
        while (std::fgets(line, sizeof line, out) != nullptr) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            if (!text.starts_with("export ")) continue;
            const auto eq = text.find('=');
            if (eq != std::string::npos) ::setenv(text.substr(7, eq - 7).c_str(), text.substr(eq + 1).c_str(), 1);
        }
        return ::pclose(out) == 0;
    }
    ~OwnServer() {
        if (dir.empty()) return;
        const std::string cmd = fmt::format("'{}/scripts/test-servers/stop' '{}' pg >/dev/null 2>&1", DBC_SOURCE_DIR,
                                            dir.string());
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not stop the benchmark's server\n");
        std::filesystem::remove_all(dir);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    OwnServer server;
    if (setting("DB_TEST_PG_HOST").empty()) {
        std::fprintf(stderr, "DB_TEST_PG_* not set: starting a throwaway PostgreSQL server\n");
        if (!server.start()) {
            std::fprintf(stderr, "skipped: no PostgreSQL server could be started\n");
            return 0;
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.real.contains("BM_RunQuery") && reporter.real.contains("BM_BareLibpq")) {
        // Wall time is what the user waits for; client CPU shows the decoding cost alone.
        std::printf("run_query / bare libpq, wall time: %.2fx (target under 1.5x)\n",
                    reporter.real["BM_RunQuery"] / reporter.real["BM_BareLibpq"]);
        std::printf("run_query / bare libpq, client CPU: %.2fx\n",
                    reporter.cpu["BM_RunQuery"] / reporter.cpu["BM_BareLibpq"]);
    }
    benchmark::Shutdown();
    return 0;
}
