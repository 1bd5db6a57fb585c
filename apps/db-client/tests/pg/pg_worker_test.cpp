// Cancelling a PostgreSQL statement through the worker, as the session does.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/test_servers.hpp"
#include "worker/worker.hpp"

namespace dbc {
namespace {

using dbc::testing::require_test_server_setting;

TEST(PgWorker, CancelStopsASleepingStatement) {
    ConnectionConfig config = ConnectionConfig::fresh("pg", EngineKind::Postgres);
    config.host = require_test_server_setting("DB_TEST_PG_HOST");
    config.port = static_cast<std::uint16_t>(std::stoi(require_test_server_setting("DB_TEST_PG_PORT")));
    config.database = require_test_server_setting("DB_TEST_PG_DATABASE");
    config.user = require_test_server_setting("DB_TEST_PG_USER");
    config.password = require_test_server_setting("DB_TEST_PG_PASSWORD");

    WorkerHandle worker = WorkerHandle::spawn();
    worker.send(request::Connect{config});
    auto connected = worker.wait_responses();
    ASSERT_EQ(connected.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<response::Connected>(connected[0]))
        << std::get<response::ConnectFailed>(connected[0]).error;

    worker.send(request::RunQuery{"SELECT pg_sleep(30)", config.id, 1});
    // The worker stores the cancel handle just before the statement starts; a cancel request
    // that reaches the server while it is still preparing would find nothing running.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool cancelled = false;
    while (!cancelled && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancelled = worker.cancel(config.id, 1);
    }
    ASSERT_TRUE(cancelled);
    const auto cancelled_at = std::chrono::steady_clock::now();
    auto finished = worker.wait_responses();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(2));
    ASSERT_EQ(finished.size(), 1u);
    const auto& answer = std::get<response::QueryFinished>(finished[0]);
    ASSERT_FALSE(answer.result.has_value());
    EXPECT_NE(answer.result.error().find("canceling statement due to user request"), std::string::npos)
        << answer.result.error();
    // A second cancel finds no handle: the statement is over.
    EXPECT_FALSE(worker.cancel(config.id, 1));
}

}  // namespace
}  // namespace dbc
