/*
 * Checks that a running MySQL statement can be stopped in two ways: through the worker's cancel,
 * keyed by connection id and statement number, and through a cancel handle fired from another
 * thread. Each test requires the statement to fail with the server's interrupted message and the
 * session to keep working afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <variant>

#include "engines/cancel.hpp"
#include "engines/session.hpp"
#include "mysql_test_server.hpp"
#include "worker/worker.hpp"

namespace dbc {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLongStatement = testing::kLongMysqlStatement;

TEST(MysqlCancel, RunningStatementIsStoppedThroughTheWorker) {
    WorkerHandle worker = WorkerHandle::spawn();
    const ConnectionConfig config = testing::mysql_test_config();
    worker.send(request::Connect{config});
    auto connected = worker.wait_responses();
    ASSERT_EQ(connected.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<response::Connected>(connected[0]));

    worker.send(request::RunQuery{kLongStatement, config.id, 1});
    // The handle is stored just before the statement starts; keep asking until it is there.
    bool cancelled = false;
    // Up to 100 tries 50 ms apart give the worker about five seconds to register the handle before
    // the test gives up.
    for (int i = 0; i < 100 && !cancelled; ++i) {
        std::this_thread::sleep_for(50ms);
        cancelled = worker.cancel(config.id, 1);
    }
    ASSERT_TRUE(cancelled);
    const auto asked = std::chrono::steady_clock::now();
    auto finished = worker.wait_responses();
    const auto waited = std::chrono::steady_clock::now() - asked;
    // Two seconds bounds how long the server may take to stop the statement once cancel has
    // reported success.
    EXPECT_LT(waited, 2s);
    ASSERT_EQ(finished.size(), 1u);
    const auto& answer = std::get<response::QueryFinished>(finished[0]);
    ASSERT_FALSE(answer.result);
    EXPECT_EQ(answer.result.error(), "Query execution was interrupted");

    // Once the statement is over its handle is gone, and the session still works.
    EXPECT_FALSE(worker.cancel(config.id, 1));
    worker.send(request::RunQuery{"SELECT 1", config.id, 2});
    auto next = worker.wait_responses();
    ASSERT_EQ(next.size(), 1u);
    const auto& after = std::get<response::QueryFinished>(next[0]);
    ASSERT_TRUE(after.result) << after.result.error();
    EXPECT_EQ(after.result->rows.size(), 1u);
}

TEST(MysqlCancel, CancelHandleFromAnotherThread) {
    auto opened = open_session(testing::mysql_test_config());
    ASSERT_TRUE(opened) << opened.error();
    DbSession session(std::move(*opened));
    // The handle must be taken before the query starts, because run_query blocks this thread until
    // the statement ends.
    auto handle = make_cancel_handle(session);
    ASSERT_TRUE(handle);
    std::thread canceller([&] {
        // The 300 ms pause lets the long statement reach the server before the cancel is sent.
        std::this_thread::sleep_for(300ms);
        start_cancel(std::move(*handle));
    });
    auto result = run_query(session, kLongStatement);
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Query execution was interrupted");
    EXPECT_TRUE(run_query(session, "SELECT 1"));
}

}  // namespace
}  // namespace dbc
