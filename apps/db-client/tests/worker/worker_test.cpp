/*
 * Drives the database worker through its handle. Requests go in with send, and answers come back
 * in send order through the blocking wait_responses or through poll_responses. pending counts
 * requests not yet answered. The tests cover replies without a session, the thread the response
 * callback runs on, connecting and failed connects, when a reply carries a re-read catalog,
 * cancelling by connection and query id, ordering, joining on destruction, and the worker thread's
 * name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engines/sqlite/sample.hpp"
#include "support/temp_dir.hpp"
#include "worker/worker.hpp"

namespace dbc {
namespace {

using namespace std::chrono_literals;

// A recursive count toward two billion whose filter keeps no row, so it runs a long time and
// returns nothing unless interrupted.
const std::string kLongQuery =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000000) "
    "SELECT i FROM n WHERE i < 0";

// Expects exactly one response holding T. std::get throws bad_variant_access on any other type,
// which fails the test.
template <class T>
T only(std::vector<WorkerResponse> responses) {
    EXPECT_EQ(responses.size(), 1u);
    EXPECT_TRUE(!responses.empty() && std::holds_alternative<T>(responses.front()));
    return std::get<T>(std::move(responses.front()));
}

// Blocks until the Connect answer arrives, so later requests find the session live.
response::Connected connect_sample(WorkerHandle& worker, const ConnectionConfig& sample) {
    worker.send(request::Connect{sample});
    return only<response::Connected>(worker.wait_responses());
}

// Polls until the worker has answered; the test's only way to see a response without blocking.
std::vector<WorkerResponse> poll_until_answered(WorkerHandle& worker) {
    std::vector<WorkerResponse> all;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Stops once nothing is pending or after 30 s, sleeping 5 ms between polls.
    while (worker.pending() > 0 && std::chrono::steady_clock::now() < deadline) {
        for (auto& r : worker.poll_responses()) all.push_back(std::move(r));
        std::this_thread::sleep_for(5ms);
    }
    return all;
}

TEST(Worker, QueriesWithoutSessionAnswerNoLiveConnection) {
    WorkerHandle worker = spawn_worker();
    const Uuid id = Uuid::new_v4();
    worker.send(request::RunQuery{"SELECT 1", id, 7});
    // Neither request has a session to run on, yet both get answers, in send order, that echo
    // their identifiers.
    worker.send(request::BrowseTable{"main", "tracks", id, 100, 40});
    EXPECT_EQ(worker.pending(), 2u);
    auto responses = worker.wait_responses();
    EXPECT_EQ(worker.pending(), 0u);
    ASSERT_EQ(responses.size(), 2u);

    const auto& query = std::get<response::QueryFinished>(responses[0]);
    ASSERT_FALSE(query.result);
    EXPECT_EQ(query.result.error(), "No live connection");
    EXPECT_EQ(query.connection_id, id);
    EXPECT_EQ(query.query_id, 7u);
    EXPECT_FALSE(query.catalog);

    const auto& browse = std::get<response::BrowseFinished>(responses[1]);
    ASSERT_FALSE(browse.result);
    EXPECT_EQ(browse.result.error(), "No live connection");
    EXPECT_EQ(browse.schema, "main");
    EXPECT_EQ(browse.table, "tracks");
    // The offset is echoed back even for a failed browse.
    EXPECT_EQ(browse.offset, 40u);
}

TEST(Worker, EachAnswerIsAnnouncedFromTheWorkerThread) {
    std::atomic<int> told{0};
    std::atomic<bool> from_caller{false};
    const auto caller = std::this_thread::get_id();
    WorkerHandle worker = spawn_worker();
    // Records whether the callback ever runs on the test's own thread, and counts the calls.
    worker.set_on_response([&] {
        if (std::this_thread::get_id() == caller) from_caller = true;
        ++told;
    });
    worker.send(request::RunQuery{"SELECT 1", Uuid::new_v4(), 1});
    worker.send(request::RunQuery{"SELECT 2", Uuid::new_v4(), 2});
    EXPECT_EQ(worker.wait_responses().size(), 2u);
    // The notice follows the answer, so the last one may still be on its way.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (told < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(told, 2);
    EXPECT_FALSE(from_caller);
    // Clears the callback so no later call reaches the locals it captured by reference.
    worker.set_on_response({});
}

TEST(Worker, ConnectEchoesIdentityAndCatalog) {
    WorkerHandle worker = spawn_worker();
    const ConnectionConfig sample = sqlite::sample_connection();
    auto connected = connect_sample(worker, sample);
    EXPECT_EQ(connected.connection_id, sample.id);
    EXPECT_EQ(connected.name, sample.name);
    ASSERT_EQ(connected.catalog.size(), 1u);
    // The sample catalog has one schema holding seven tables.
    EXPECT_EQ(connected.catalog[0].tables.size(), 7u);

    worker.send(request::BrowseTable{"main", "albums", sample.id, 5, 5});
    auto browse = only<response::BrowseFinished>(worker.wait_responses());
    ASSERT_TRUE(browse.result);
    EXPECT_EQ(browse.result->rows.size(), 3u);
    EXPECT_EQ(browse.offset, 5u);
}

TEST(Worker, FailedConnectDropsTheEarlierSession) {
    WorkerHandle worker = spawn_worker();
    const ConnectionConfig sample = sqlite::sample_connection();
    connect_sample(worker, sample);

    // A fresh SQLite config has no file path, so connecting with it fails.
    ConnectionConfig broken = ConnectionConfig::fresh("broken", EngineKind::Sqlite);
    worker.send(request::Connect{broken});
    auto failed = only<response::ConnectFailed>(worker.wait_responses());
    EXPECT_EQ(failed.connection_id, broken.id);
    EXPECT_EQ(failed.name, "broken");
    EXPECT_EQ(failed.error, "SQLite connection has no file path");

    // The session made before the failed connect is gone as well.
    worker.send(request::RunQuery{"SELECT 1", sample.id, 1});
    auto query = only<response::QueryFinished>(worker.wait_responses());
    ASSERT_FALSE(query.result);
    EXPECT_EQ(query.result.error(), "No live connection");
}

TEST(Worker, CatalogIsReadAgainOnlyAfterStatementsWithoutRows) {
    WorkerHandle worker = spawn_worker();
    const ConnectionConfig sample = sqlite::sample_connection();
    connect_sample(worker, sample);

    // Each case gives a statement, whether it should succeed, and whether its reply should carry a
    // re-read catalog.
    const struct {
        const char* sql;
        bool ok;
        bool catalog;
    } cases[] = {
        {"CREATE TABLE playlists (id INTEGER PRIMARY KEY, title TEXT)", true, true},
        {"SELECT * FROM playlists", true, false},          // empty result set: still rows
        {"SELECT * FROM tracks", true, false},
        {"INSERT INTO playlists (title) VALUES ('a')", true, true},
        {"SELECT * FROM missing_table", false, false},
        // Statements that change neither structure nor rows read nothing again.
        {"BEGIN", true, false},
        {"SAVEPOINT s", true, false},
        {"RELEASE s", true, false},
        {"COMMIT", true, false},
        {"-- a comment first\nDELETE FROM playlists", true, true},
        {"ROLLBACK", false, false},  // no transaction: fails, and a failure reads nothing
    };
    std::uint64_t query_id = 0;
    for (const auto& c : cases) {
        worker.send(request::RunQuery{c.sql, sample.id, ++query_id});
        auto done = only<response::QueryFinished>(worker.wait_responses());
        EXPECT_EQ(done.result.has_value(), c.ok) << c.sql;
        EXPECT_EQ(done.catalog.has_value(), c.catalog) << c.sql;
        EXPECT_EQ(done.query_id, query_id);
        // Query 1 created the table and query 4 added its first row, so the re-read catalog shows
        // a row count of 0 and then 1.
        if (done.catalog && (query_id == 1 || query_id == 4)) {
            // The new table, and after the INSERT its new count.
            const auto& tables = done.catalog->at(0).tables;
            const std::int64_t expected = query_id == 1 ? 0 : 1;
            EXPECT_TRUE(std::any_of(tables.begin(), tables.end(), [&](const CatalogTable& t) {
                return t.name == "playlists" && t.row_count == expected;
            })) << c.sql;
        }
    }
}

TEST(Worker, CancelStopsTheRunningStatementAndTheNextOneRuns) {
    WorkerHandle worker = spawn_worker();
    const ConnectionConfig sample = sqlite::sample_connection();
    connect_sample(worker, sample);

    worker.send(request::RunQuery{kLongQuery, sample.id, 1});
    // The handle appears in the slot once the worker starts the statement.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool cancelled = false;
    while (!cancelled && std::chrono::steady_clock::now() < deadline) {
        // cancel returns false until the worker has registered the statement, so it is retried
        // every 1 ms for up to 10 s.
        cancelled = worker.cancel(sample.id, 1);
        if (!cancelled) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(cancelled);
    auto done = only<response::QueryFinished>(worker.wait_responses());
    ASSERT_FALSE(done.result);
    // The interrupted statement reports the error text "interrupted" and carries no catalog.
    EXPECT_EQ(done.result.error(), "interrupted");
    EXPECT_FALSE(done.catalog);

    // A cancel takes the slot's handle, so a second cancel for the same ids finds nothing.
    EXPECT_FALSE(worker.cancel(sample.id, 1));  // already taken

    worker.send(request::RunQuery{"SELECT COUNT(*) FROM tracks", sample.id, 2});
    auto next = only<response::QueryFinished>(worker.wait_responses());
    ASSERT_TRUE(next.result);
    // The session survives the interrupt: the sample tracks table counts 15 rows.
    EXPECT_EQ(next.result->rows[0][0], CellValue{std::int64_t{15}});
}

TEST(Worker, CancelAimedAtAnEarlierQueryNeverStopsALaterOne) {
    WorkerHandle worker = spawn_worker();
    const ConnectionConfig sample = sqlite::sample_connection();
    connect_sample(worker, sample);

    worker.send(request::RunQuery{"SELECT 1", sample.id, 1});
    worker.wait_responses();
    worker.send(request::RunQuery{
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) SELECT COUNT(*) FROM n",
        sample.id, 2});
    // Keep aiming at query 1 (and at query 2 of another connection) while query 2 runs.
    std::vector<WorkerResponse> responses;
    // Polls without sleeping. Each pass aims a cancel at the finished query 1 and at query 2 under
    // a random connection id; both must return false and leave query 2 running.
    while (worker.pending() > 0) {
        EXPECT_FALSE(worker.cancel(sample.id, 1));
        EXPECT_FALSE(worker.cancel(Uuid::new_v4(), 2));
        for (auto& r : worker.poll_responses()) responses.push_back(std::move(r));
    }
    auto done = only<response::QueryFinished>(std::move(responses));
    ASSERT_TRUE(done.result) << done.result.error();
    // Query 2 ran to completion, so the count reaches 3,000,000.
    EXPECT_EQ(done.result->rows[0][0], CellValue{std::int64_t{3000000}});
}

TEST(Worker, CancelAfterCompletionReturnsFalse) {
    WorkerHandle worker = spawn_worker();
    const ConnectionConfig sample = sqlite::sample_connection();
    connect_sample(worker, sample);
    worker.send(request::RunQuery{"SELECT 1", sample.id, 1});
    // Polling until nothing is pending makes sure the answer exists before cancel is tried.
    auto responses = poll_until_answered(worker);
    EXPECT_FALSE(worker.cancel(sample.id, 1));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_TRUE(std::get<response::QueryFinished>(responses[0]).result);
}

TEST(Worker, RequestsAreAnsweredInOrder) {
    WorkerHandle worker = spawn_worker();
    const ConnectionConfig sample = sqlite::sample_connection();
    worker.send(request::Connect{sample});
    // These queries queue behind the Connect before it is answered, and they still run on the new
    // session.
    for (std::uint64_t i = 1; i <= 5; ++i) worker.send(request::RunQuery{"SELECT " + std::to_string(i), sample.id, i});
    auto responses = worker.wait_responses();
    ASSERT_EQ(responses.size(), 6u);
    EXPECT_TRUE(std::holds_alternative<response::Connected>(responses[0]));
    for (std::uint64_t i = 1; i <= 5; ++i) {
        const auto& done = std::get<response::QueryFinished>(responses[i]);
        EXPECT_EQ(done.query_id, i);
        // SELECT i returns i, which ties each reply to its own request.
        EXPECT_EQ(done.result->rows[0][0], CellValue{static_cast<std::int64_t>(i)});
    }
}

TEST(Worker, DroppingTheHandleFinishesTheRunningStatementFirst) {
    const ConnectionConfig sample = sqlite::sample_connection();
    const auto begin = std::chrono::steady_clock::now();
    {
        // The long count starts inside this block, so leaving the block destroys the handle while
        // the statement is still running.
        WorkerHandle worker = spawn_worker();
        connect_sample(worker, sample);
        worker.send(request::RunQuery{
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000) SELECT COUNT(*) FROM n",
            sample.id, 1});
    }  // joins: must neither hang nor crash
    // The elapsed time covers spawning, connecting, the query and the join.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 60s);
}

TEST(Worker, WorkerThreadIsNamed) {
    WorkerHandle worker = spawn_worker();
    const ConnectionConfig sample = sqlite::sample_connection();
    // A round trip first makes sure the worker thread is up.
    connect_sample(worker, sample);
    bool found = false;
    // On Linux each thread of the process has a directory under /proc/self/task, whose comm file
    // holds the thread's name.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "db-worker") found = true;
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace dbc
