// 1000 rows of 10 mixed columns through run_query against a bare mysql_use_result loop
// on the same server. Uses DB_TEST_MYSQL_* when set, otherwise starts a throwaway
// server with scripts/test-servers/start in a temporary folder.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "engines/mysql/mysql_client.hpp"
#include "engines/mysql/mysql_engine.hpp"

namespace {

using dbc::ConnectionConfig;

constexpr const char* kSelect = "SELECT * FROM bench_rows";

std::map<std::string, std::string> g_settings;
std::optional<dbc::mysql::MysqlSession> g_session;
dbc::mysql::Connection g_bare;

std::string setting(const std::string& name) {
    if (const char* value = std::getenv(name.c_str())) return value;
    auto found = g_settings.find(name);
    return found == g_settings.end() ? std::string() : found->second;
}

// Runs the start script and reads its `export NAME=value` lines.
bool start_own_server(const std::filesystem::path& state) {
    const std::string command =
        fmt::format("'{}/scripts/test-servers/start' '{}' mysql", DBC_SOURCE_DIR, state.string());
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return false;
    char line[512];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.starts_with("export ")) text.erase(0, 7);
        const auto eq = text.find('=');
        if (eq == std::string::npos) continue;
        std::string value = text.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
        g_settings[text.substr(0, eq)] = value;
    }
    return pclose(out) == 0;
}

ConnectionConfig config() {
    ConnectionConfig c = ConnectionConfig::fresh("bench", dbc::EngineKind::Mysql);
    c.host = setting("DB_TEST_MYSQL_HOST");
    const std::string port = setting("DB_TEST_MYSQL_PORT");
    std::from_chars(port.data(), port.data() + port.size(), c.port);
    c.user = setting("DB_TEST_MYSQL_USER");
    c.password = setting("DB_TEST_MYSQL_PASSWORD");
    c.database = setting("DB_TEST_MYSQL_DATABASE");
    return c;
}

bool must(dbc::mysql::MysqlSession& session, const std::string& sql) {
    auto result = dbc::mysql::run_query(session, sql);
    if (!result) std::fprintf(stderr, "%s: %s\n", sql.c_str(), result.error().c_str());
    return result.has_value();
}

bool prepare_data() {
    auto opened = dbc::mysql::open_session(config());
    if (!opened) {
        std::fprintf(stderr, "cannot connect: %s\n", opened.error().c_str());
        return false;
    }
    g_session.emplace(std::move(*opened));
    auto& s = *g_session;
    if (!must(s, "DROP TABLE IF EXISTS bench_rows") ||
        !must(s,
              "CREATE TABLE bench_rows (id INT PRIMARY KEY, big BIGINT, ratio DOUBLE, price DECIMAL(10,2), "
              "name VARCHAR(32), created DATETIME, note TEXT, raw BLOB, y YEAR, maybe INT)") ||
        !must(s,
              "INSERT INTO bench_rows WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq "
              "WHERE n < 1000) SELECT n, n * 1000003, n / 7, n * 1.25, CONCAT('name ', n), "
              "TIMESTAMP('2024-01-02 03:04:05') + INTERVAL n MINUTE, REPEAT('note ', n % 20), "
              "UNHEX(SHA2(n, 256)), 2000 + n % 50, IF(n % 3 = 0, NULL, n) FROM seq")) {
        return false;
    }
    auto bare = dbc::mysql::connect(config());
    if (!bare) return false;
    g_bare = std::move(*bare);
    return true;
}

void BM_RunQuery(benchmark::State& state) {
    for (auto _ : state) {
        auto result = dbc::mysql::run_query(*g_session, kSelect);
        if (!result || result->rows.size() != 1000) state.SkipWithError("run_query failed");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_RunQuery)->Unit(benchmark::kMicrosecond);

void BM_BareUseResult(benchmark::State& state) {
    MYSQL* m = g_bare.get();
    for (auto _ : state) {
        if (mysql_real_query(m, kSelect, std::char_traits<char>::length(kSelect)) != 0) {
            state.SkipWithError(mysql_error(m));
            break;
        }
        dbc::mysql::ResultSet result(mysql_use_result(m));
        std::size_t bytes = 0;
        const unsigned fields = mysql_num_fields(result.get());
        while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
            const unsigned long* lengths = mysql_fetch_lengths(result.get());
            for (unsigned i = 0; i < fields; ++i) bytes += row[i] ? lengths[i] : 0;
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_BareUseResult)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's mean wall and CPU time per iteration for the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double real = 0;
        double cpu = 0;
        int runs = 0;
        bool from_mean = false;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            Times& t = times[run.run_name.function_name];
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "mean") continue;
                t = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), 1, true};
            } else if (!t.from_mean && run.iterations > 0) {
                t.real = (t.real * t.runs + run.GetAdjustedRealTime()) / (t.runs + 1);
                t.cpu = (t.cpu * t.runs + run.GetAdjustedCPUTime()) / (t.runs + 1);
                ++t.runs;
            }
        }
    }
    std::map<std::string, Times> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::optional<std::filesystem::path> own_state;
    if (std::getenv("DB_TEST_MYSQL_HOST") == nullptr) {
        own_state = std::filesystem::temp_directory_path() / fmt::format("dbc-bench-mysql-{}", getpid());
        if (!start_own_server(*own_state)) {
            std::fprintf(stderr, "bench_mysql: skipped, no DB_TEST_MYSQL_* and no test server could be started\n");
            return 0;
        }
    }
    int status = 0;
    if (prepare_data()) {
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const auto ours = reporter.times["BM_RunQuery"];
        const auto bare = reporter.times["BM_BareUseResult"];
        if (ours.real > 0 && bare.real > 0 && bare.cpu > 0)
            std::printf("run_query / bare mysql_use_result: %.2fx wall time (target under 1.3x), %.2fx client CPU\n",
                        ours.real / bare.real, ours.cpu / bare.cpu);
        must(*g_session, "DROP TABLE IF EXISTS bench_rows");
    } else {
        status = 1;
    }
    g_bare.reset();
    g_session.reset();
    if (own_state) {
        const std::string command = fmt::format("'{}/scripts/test-servers/stop' '{}' mysql >/dev/null 2>&1",
                                                DBC_SOURCE_DIR, own_state->string());
        status |= std::system(command.c_str()) == 0 ? 0 : 1;
        std::filesystem::remove_all(*own_state);
    }
    benchmark::Shutdown();
    return status;
}
