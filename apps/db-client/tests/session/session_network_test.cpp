// The session state against the real PostgreSQL and MariaDB test servers: the password
// typed for a connection reaches the server, and cancelling a long statement leaves the
// previous result, the history and an empty status line.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "session/session_state.hpp"
#include "engines/statement_watch.hpp"
#include "support/freezable_proxy.hpp"
#include "support/test_servers.hpp"

namespace dbc {
namespace {

using namespace std::chrono_literals;
using testing::require_test_server_setting;

struct Server {
    const char* name;
    EngineKind engine;
    const char* prefix;
    const char* long_statement;
};

const Server kServers[] = {
    {"postgres", EngineKind::Postgres, "DB_TEST_PG_", "SELECT pg_sleep(30)"},
    {"mysql", EngineKind::Mysql, "DB_TEST_MYSQL_",
     "SELECT COUNT(*) FROM information_schema.collations a, information_schema.collations b, "
     "information_schema.collations c, information_schema.collations d"},
};

std::string setting(const Server& server, const char* key) {
    return require_test_server_setting(std::string(server.prefix) + key);
}

// The connection as the document holds it: no password. The password lives in the map.
ConnectionConfig server_connection(const Server& server, SessionState& state) {
    ConnectionConfig config = ConnectionConfig::fresh(server.name, server.engine);
    config.host = setting(server, "HOST");
    config.port = static_cast<std::uint16_t>(std::stoi(setting(server, "PORT")));
    config.database = setting(server, "DATABASE");
    config.user = setting(server, "USER");
    state.passwords[config.id] = setting(server, "PASSWORD");
    return config;
}

void wait_until_idle(SessionState& state, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (state.worker.pending() > 0 && std::chrono::steady_clock::now() < deadline) {
        state.apply_available();
        std::this_thread::sleep_for(5ms);
    }
    state.apply_available();
}

class SessionOnServer : public ::testing::TestWithParam<Server> {};

TEST_P(SessionOnServer, ConnectsWithTheRememberedPasswordAndCancels) {
    const Server& server = GetParam();
    SessionState state;
    state.replace_connections({server_connection(server, state)});
    state.connect();
    state.apply_all_pending();
    ASSERT_TRUE(state.live) << status_text(state.status);
    EXPECT_EQ(state.status, SessionStatus(status::Done{"Connected to " + std::string(server.name)}));

    state.run_sql("SELECT 42 AS answer");
    state.apply_all_pending();
    ASSERT_TRUE(state.query_result);
    const std::uint64_t generation = state.result_generation;
    const auto history = state.history;
    ASSERT_EQ(history.size(), 1u);

    state.run_sql(server.long_statement);
    const Uuid connection_id = state.connections[0].id;
    // Give the statement time to reach the server; a cancel request that arrives while
    // the statement is still being prepared finds nothing to stop.
    std::this_thread::sleep_for(500ms);
    bool cancelled = false;
    const auto started = std::chrono::steady_clock::now();
    while (!cancelled && std::chrono::steady_clock::now() - started < 10s) {
        cancelled = state.cancel_running();
        if (!cancelled) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(state.status, SessionStatus(status::Busy{"Cancelling query\u2026"}));
    EXPECT_EQ(state.cancel_requested, (StatementIdentity{connection_id, state.next_query_id}));

    wait_until_idle(state, 20s);
    EXPECT_EQ(state.worker.pending(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(state.running);
    EXPECT_FALSE(state.cancel_requested);
    EXPECT_EQ(state.status, SessionStatus(status::Idle{}));
    EXPECT_EQ(state.result_generation, generation);
    EXPECT_EQ(state.history, history);
    ASSERT_TRUE(state.query_result);
    EXPECT_EQ(state.query_result->rows.at(0).at(0), CellValue{std::int64_t{42}});

    // The session stays usable, and the cancelled statement never reaches the history.
    state.run_sql("SELECT 7");
    state.apply_all_pending();
    EXPECT_EQ(state.history.size(), 2u);
    EXPECT_EQ(state.history.back().sql, "SELECT 7");
}

TEST_P(SessionOnServer, WrongPasswordFailsTheConnectWithTheServerText) {
    const Server& server = GetParam();
    SessionState state;
    ConnectionConfig config = server_connection(server, state);
    state.passwords[config.id] = "definitely-not-the-password";
    state.replace_connections({config});
    state.connect();
    state.apply_all_pending();
    EXPECT_FALSE(state.live);
    ASSERT_TRUE(std::holds_alternative<status::Failed>(state.status));
    EXPECT_EQ(status_text(state.status).find("definitely-not-the-password"), std::string::npos);
}

// The connection as above, reached through a relay that can fall silent or drop it.
ConnectionConfig proxied_connection(const Server& server, SessionState& state, testing::FreezableProxy& proxy) {
    ConnectionConfig config = server_connection(server, state);
    config.host = "127.0.0.1";
    config.port = proxy.port();
    return config;
}

std::unique_ptr<testing::FreezableProxy> proxy_for(const Server& server) {
    return std::make_unique<testing::FreezableProxy>(
        setting(server, "HOST"), static_cast<std::uint16_t>(std::stoi(setting(server, "PORT"))));
}

bool cancel_when_running(SessionState& state) {
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < 10s) {
        if (state.cancel_running()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A server that stops answering mid-statement does not hold the worker: the cancel
// abandons the connection, says so, and the next statement reconnects.
TEST_P(SessionOnServer, CancelEndsTheWaitWhenTheServerFallsSilent) {
    const Server& server = GetParam();
    auto proxy = proxy_for(server);
    SessionState state;
    state.replace_connections({proxied_connection(server, state, *proxy)});
    state.connect();
    state.apply_all_pending();
    ASSERT_TRUE(state.live) << status_text(state.status);

    state.run_sql(server.long_statement);
    std::this_thread::sleep_for(300ms);
    proxy->freeze();
    ASSERT_TRUE(cancel_when_running(state));
    // The statement runs for far longer than this; only abandoning the connection ends it.
    wait_until_idle(state, 20s);
    ASSERT_EQ(state.worker.pending(), 0u);
    EXPECT_FALSE(state.running);
    EXPECT_EQ(state.status, SessionStatus(status::Failed{std::string(LOST_WHILE_CANCELLING)}));

    proxy->thaw();
    state.run_sql("SELECT 5");
    state.apply_all_pending();
    EXPECT_TRUE(status_text(state.status).starts_with(std::string(RECONNECTED) + " \u00b7 1 rows"))
        << status_text(state.status);
    ASSERT_TRUE(state.query_result);
    EXPECT_EQ(state.query_result->rows.at(0).at(0), CellValue{std::int64_t{5}});
}

// After the server dropped the connection, the first statement fails with the library's
// text; the next one reconnects once and says that the open transaction is gone.
TEST_P(SessionOnServer, ALostConnectionIsReconnectedOnceOnTheNextStatement) {
    const Server& server = GetParam();
    auto proxy = proxy_for(server);
    SessionState state;
    state.replace_connections({proxied_connection(server, state, *proxy)});
    state.connect();
    state.apply_all_pending();
    ASSERT_TRUE(state.live) << status_text(state.status);

    state.run_sql("BEGIN");
    state.apply_all_pending();
    proxy->cut();
    std::this_thread::sleep_for(100ms);
    state.run_sql("SELECT 1");
    state.apply_all_pending();
    ASSERT_TRUE(std::holds_alternative<status::Failed>(state.status));

    state.run_sql("SELECT 2");
    state.apply_all_pending();
    EXPECT_TRUE(status_text(state.status).starts_with(std::string(RECONNECTED_TRANSACTION_GONE) + " \u00b7 1 rows"))
        << status_text(state.status);
    ASSERT_TRUE(state.query_result);
    EXPECT_EQ(state.query_result->rows.at(0).at(0), CellValue{std::int64_t{2}});

    // A live session is not reconnected again.
    state.run_sql("SELECT 3");
    state.apply_all_pending();
    EXPECT_TRUE(status_text(state.status).starts_with("1 rows")) << status_text(state.status);
}

// A connect to a server that answers nothing ends at once when cancelled or when the
// user connects elsewhere, well before the ten-second connect timeout.
TEST_P(SessionOnServer, ConnectToASilentServerEndsOnCancelAndOnSwitch) {
    const Server& server = GetParam();
    auto proxy = proxy_for(server);
    proxy->freeze();
    SessionState state;
    const ConnectionConfig silent = proxied_connection(server, state, *proxy);
    const ConnectionConfig direct = server_connection(server, state);
    state.replace_connections({silent, direct});

    state.connect();
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(state.cancel_running());
    wait_until_idle(state, 5s);
    ASSERT_EQ(state.worker.pending(), 0u);
    EXPECT_EQ(state.status, SessionStatus(status::Failed{std::string(CONNECT_CANCELLED)}));
    EXPECT_FALSE(state.live);

    state.connect();
    std::this_thread::sleep_for(200ms);
    state.active = 1;
    state.connect();
    wait_until_idle(state, 5s);
    ASSERT_EQ(state.worker.pending(), 0u);
    EXPECT_TRUE(state.live);
    EXPECT_EQ(state.status, SessionStatus(status::Done{"Connected to " + std::string(server.name)}));
}

INSTANTIATE_TEST_SUITE_P(Servers, SessionOnServer, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dbc
