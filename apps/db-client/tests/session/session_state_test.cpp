// SessionState against the real worker and the real SQLite engine (sample database
// and files in a temporary folder).
#include "session/session_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engines/sqlite/sample.hpp"
#include "support/temp_dir.hpp"

namespace dbc {
namespace {

using namespace std::chrono_literals;

// Long enough that only an interrupt ends it within the test's patience.
constexpr const char* LONG_QUERY =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000000) "
    "SELECT count(*) FROM c";

ConnectionConfig sqlite_file(const testing::TempDir& dir, const std::string& name) {
    ConnectionConfig config = ConnectionConfig::fresh(name, EngineKind::Sqlite);
    config.file_path = (dir / (name + ".db")).string();
    return config;
}

// A session with one connected SQLite file holding the table `things`.
SessionState connected_file_session(const testing::TempDir& dir, const std::string& name = "files") {
    // Each step's answer is applied before the next step. connect only queues a request, and the
    // session becomes live only after apply_all_pending, so run_sql any earlier would be refused
    // with "No live connection".
    SessionState session = new_session_state();
    session.connections.push_back(sqlite_file(dir, name));
    session.connect();
    session.apply_all_pending();
    // Applying the answer to this DDL also refreshes the catalog, as the SessionCatalog test
    // relies on.
    session.run_sql("CREATE TABLE things (id INTEGER PRIMARY KEY, label TEXT)");
    session.apply_all_pending();
    return session;
}

// Retries until the worker has stored the statement's cancel handle.
bool cancel_when_started(SessionState& session) {
    // Polls up to 2000 times with a 1 ms sleep between tries. cancel_running returns false until
    // the worker has started the statement, and it also returns false once the statement has
    // finished, as the AfterCompletion test shows.
    for (int i = 0; i < 2000; ++i) {
        if (session.cancel_running()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// startup_sample returns with the sample connected, its first query applied and nothing left
// queued, so every check here runs without apply_all_pending.
TEST(SessionStartup, SampleIsConnectedWithFirstResultAndExamplesAfterIt) {
    SessionState session = startup_sample();
    ASSERT_EQ(session.connections.size(), 3u);
    EXPECT_TRUE(session.connections[0].is_sample);
    EXPECT_TRUE(session.connections[0].connected);
    EXPECT_EQ(session.connections[1].name, "Analytics \u00b7 prod");
    EXPECT_EQ(session.connections[2].name, "Shop \u00b7 staging");
    EXPECT_FALSE(session.connections[1].connected);
    EXPECT_EQ(session.active, 0u);
    EXPECT_TRUE(session.live);
    EXPECT_EQ(session.worker.pending(), 0u);

    ASSERT_TRUE(session.query_result.has_value());
    // result_generation counts applied query results. The initial query makes it 1, and its
    // history entry carries the same generation.
    EXPECT_EQ(session.result_generation, 1u);
    EXPECT_EQ(session.status, SessionStatus(status::Done{result_summary(*session.query_result)}));
    ASSERT_EQ(session.history.size(), 1u);
    EXPECT_EQ(session.history[0].sql, sqlite::INITIAL_QUERY);
    EXPECT_EQ(session.history[0].generation, 1u);
    // The initial query is recorded in history but does not set last_sql.
    EXPECT_TRUE(session.last_sql.empty());

    // The catalog lists the view first; the selection skips it.
    ASSERT_FALSE(session.catalog.empty());
    ASSERT_TRUE(session.selected_table.has_value());
    EXPECT_EQ(session.selected_table->table, "albums");
}

TEST(SessionConnect, StatusTextsAndFailure) {
    testing::TempDir dir;
    SessionState session = new_session_state();

    // With an empty connection list no request is queued and the session stays not live.
    session.connect();  // nothing to connect
    EXPECT_FALSE(session.live);
    EXPECT_EQ(session.worker.pending(), 0u);

    ConnectionConfig broken = ConnectionConfig::fresh("Broken", EngineKind::Sqlite);
    // The parent folder does not exist, so the file cannot be opened or created and the connect
    // answer is a failure.
    broken.file_path = (dir / "missing-folder" / "x.db").string();
    session.connections.push_back(broken);
    session.connect();
    // The Busy text is set when the request is queued, before any answer is applied.
    EXPECT_EQ(session.status, SessionStatus(status::Busy{"Connecting to Broken\u2026"}));
    session.apply_all_pending();
    EXPECT_FALSE(session.live);
    EXPECT_FALSE(session.connections[0].connected);
    ASSERT_TRUE(std::holds_alternative<status::Failed>(session.status));
    EXPECT_FALSE(status_text(session.status).empty());

    // Overwriting slot 0 with a working config and connecting again recovers from the failure
    // within the same session.
    session.connections[0] = sqlite_file(dir, "good");
    session.connect();
    session.apply_all_pending();
    EXPECT_TRUE(session.live);
    EXPECT_TRUE(session.connections[0].connected);
    EXPECT_EQ(session.status, SessionStatus(status::Done{"Connected to good"}));

    // One live session at a time: connecting another clears the first one's flag.
    session.connections.push_back(sqlite_file(dir, "other"));
    // active is an index into connections and decides which connection connect uses.
    session.active = 1;
    session.connect();
    // The old connection's flag is already cleared when the request is sent, before the answer
    // arrives.
    EXPECT_FALSE(session.connections[0].connected);
    session.apply_all_pending();
    EXPECT_FALSE(session.connections[0].connected);
    EXPECT_TRUE(session.connections[1].connected);
}

TEST(SessionConnect, LateConnectedForEarlierConnectionIsIgnored) {
    testing::TempDir dir;
    // This separate session only creates first.db with a table. If its answer were wrongly applied
    // below, the catalog would not be empty.
    SessionState first = connected_file_session(dir, "first");  // creates first.db with `things`
    SessionState session = new_session_state();
    session.connections.push_back(sqlite_file(dir, "first"));
    session.connections.push_back(sqlite_file(dir, "second"));

    // Two connect requests are queued. The answer for index 0 arrives first but must be dropped
    // because active no longer points at it.
    session.connect();
    session.active = 1;  // the user switches before the answer arrives
    session.connect();
    session.apply_all_pending();

    EXPECT_TRUE(session.live);
    EXPECT_EQ(session.status, SessionStatus(status::Done{"Connected to second"}));
    EXPECT_FALSE(session.connections[0].connected);
    EXPECT_TRUE(session.connections[1].connected);
    // second.db is empty: the catalog is not first.db's.
    for (const auto& schema : session.catalog) EXPECT_TRUE(schema.tables.empty());
    EXPECT_FALSE(session.selected_table.has_value());
}

TEST(SessionRun, SuccessErrorAndRefusals) {
    testing::TempDir dir;
    SessionState session = connected_file_session(dir);
    // Two rows are inserted, so the SELECT below must return exactly 2.
    session.run_sql("INSERT INTO things (label) VALUES ('a'), ('b')");
    session.apply_all_pending();
    session.run_sql("SELECT label FROM things ORDER BY id");
    EXPECT_EQ(session.status, SessionStatus(status::Busy{"Running\u2026"}));
    EXPECT_EQ(session.last_sql, "SELECT label FROM things ORDER BY id");
    session.apply_all_pending();

    ASSERT_TRUE(session.query_result.has_value());
    EXPECT_EQ(session.query_result->rows.size(), 2u);
    // These values are kept to show that the failing statement below changes neither the
    // generation nor the history.
    const auto generation = session.result_generation;
    const auto history = session.history;
    EXPECT_EQ(session.status, SessionStatus(status::Done{result_summary(*session.query_result)}));

    // A failing statement shows its error and keeps the previous result.
    session.run_sql("SELECT nope FROM things");
    session.apply_all_pending();
    ASSERT_TRUE(std::holds_alternative<status::Failed>(session.status));
    EXPECT_NE(status_text(session.status).find("nope"), std::string::npos);
    EXPECT_EQ(session.query_result->rows.size(), 2u);
    EXPECT_EQ(session.result_generation, generation);
    EXPECT_EQ(session.history, history);
    // running is cleared after the failure, so the next run_sql is accepted.
    EXPECT_FALSE(session.running.has_value());

    // Ids start at 1 and the identity space can run out.
    session.next_query_id = UINT64_MAX;
    session.run_sql("SELECT 1");
    EXPECT_EQ(session.status,
              SessionStatus(status::Failed{"Query identity space exhausted; restart Database Client"}));
    EXPECT_EQ(session.worker.pending(), 0u);
    EXPECT_FALSE(session.running.has_value());

    // A fresh session has no live connection, so run_sql refuses without contacting the worker.
    SessionState empty = new_session_state();
    empty.run_sql("SELECT 1");
    EXPECT_EQ(empty.status, SessionStatus(status::Failed{"No live connection"}));
    EXPECT_EQ(empty.worker.pending(), 0u);
}

TEST(SessionRun, AnswerForAConnectionNoLongerActiveIsDiscarded) {
    testing::TempDir dir;
    SessionState session = connected_file_session(dir, "first");
    session.connections.push_back(sqlite_file(dir, "second"));
    const auto generation = session.result_generation;
    const auto history = session.history;

    // The answer arrives for connection 0 after active has moved to 1. It is discarded, but it
    // still clears running.
    session.run_sql("SELECT 1");
    session.active = 1;  // switched away before the answer came
    session.apply_all_pending();
    EXPECT_FALSE(session.running.has_value());  // a new query may start
    EXPECT_EQ(session.result_generation, generation);
    EXPECT_EQ(session.history, history);
}

TEST(SessionRun, SecondQueryWhileRunningIsRefusedAndNotSent) {
    testing::TempDir dir;
    SessionState session = connected_file_session(dir);
    // LONG_QUERY keeps the worker busy, so the second run_sql finds running already set.
    session.run_sql(LONG_QUERY);
    const auto running = session.running;
    const auto pending = session.worker.pending();

    // The refusal leaves the query in flight untouched: the pending count and running id are
    // unchanged, and last_sql still names the long query.
    session.run_sql("SELECT 1");
    EXPECT_EQ(session.status, SessionStatus(status::Failed{"A query is already running"}));
    EXPECT_EQ(session.worker.pending(), pending);
    EXPECT_EQ(session.running, running);
    EXPECT_EQ(session.last_sql, LONG_QUERY);

    // Cancelling keeps the test from waiting for the long query to finish. apply_all_pending then
    // consumes the cancelled answer.
    ASSERT_TRUE(cancel_when_started(session));
    session.apply_all_pending();
}

TEST(SessionCancel, CancelledAnswerLeavesResultAndHistoryAndShowsNothing) {
    testing::TempDir dir;
    SessionState session = connected_file_session(dir);
    // A first result is applied so there is something for the cancelled answer to leave in place.
    session.run_sql("SELECT 42 AS answer");
    session.apply_all_pending();
    const auto result = session.query_result;
    const auto generation = session.result_generation;
    const auto history = session.history;

    session.run_sql(LONG_QUERY);
    const auto started = std::chrono::steady_clock::now();
    // A successful cancel sets the "Cancelling query" Busy text and copies the running id into
    // cancel_requested.
    ASSERT_TRUE(cancel_when_started(session));
    EXPECT_EQ(session.status, SessionStatus(status::Busy{"Cancelling query\u2026"}));
    EXPECT_EQ(session.cancel_requested, session.running);

    session.apply_all_pending();
    // The 30-second bound checks that the interrupt, not normal completion, ended the query.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    // A cancelled answer sets Idle rather than Failed and clears both running and
    // cancel_requested.
    EXPECT_EQ(session.status, SessionStatus(status::Idle{}));
    EXPECT_EQ(session.query_result, result);
    EXPECT_EQ(session.result_generation, generation);
    EXPECT_EQ(session.history, history);
    EXPECT_FALSE(session.running.has_value());
    EXPECT_FALSE(session.cancel_requested.has_value());

    // Nothing runs now: there is nothing to cancel.
    EXPECT_FALSE(session.cancel_running());

    // The session carries on normally.
    session.run_sql("SELECT 7");
    session.apply_all_pending();
    // The next result raises the generation by exactly one, so the cancelled query used up none.
    EXPECT_EQ(session.result_generation, generation + 1);
}

TEST(SessionCancel, AfterCompletionReturnsFalseAndResultStillApplies) {
    testing::TempDir dir;
    SessionState session = connected_file_session(dir);
    const auto generation = session.result_generation;
    session.run_sql("SELECT 1 AS one");
    // wait_responses takes the finished answers from the worker without applying them, so the
    // session still regards the query as running.
    auto answers = session.worker.wait_responses();  // finished, not yet applied
    ASSERT_EQ(answers.size(), 1u);

    // Cancelling now returns false because the worker has no statement in progress. The status and
    // cancel_requested stay as they were.
    EXPECT_FALSE(session.cancel_running());
    EXPECT_EQ(session.status, SessionStatus(status::Busy{"Running\u2026"}));
    EXPECT_FALSE(session.cancel_requested.has_value());

    // The held answer, applied afterwards, behaves as a normal completion.
    for (auto& answer : answers) session.apply(std::move(answer));
    ASSERT_TRUE(session.query_result.has_value());
    EXPECT_EQ(session.query_result->columns, std::vector<std::string>{"one"});
    EXPECT_EQ(session.result_generation, generation + 1);
    EXPECT_TRUE(std::holds_alternative<status::Done>(session.status));
}

TEST(SessionHistory, TwentyFirstQueryDropsTheOldest) {
    testing::TempDir dir;
    SessionState session = connected_file_session(dir);
    // History is cleared so only the 21 SELECTs count. One run beyond the cap of 20 drops "SELECT
    // 1".
    session.history.clear();
    for (int i = 1; i <= 21; ++i) {
        session.run_sql("SELECT " + std::to_string(i));
        session.apply_all_pending();
    }
    ASSERT_EQ(session.history.size(), 20u);
    EXPECT_EQ(session.history.front().sql, "SELECT 2");
    EXPECT_EQ(session.history.back().sql, "SELECT 21");
    // The newest entry records the generation, connection id and summary of the result just
    // applied.
    EXPECT_EQ(session.history.back().generation, session.result_generation);
    EXPECT_EQ(session.history.back().connection_id, session.connections[0].id);
    EXPECT_EQ(session.history.back().summary, result_summary(*session.query_result));
}

TEST(SessionCatalog, DdlRefreshesCatalogAndKeepsSelection) {
    testing::TempDir dir;
    SessionState session = connected_file_session(dir);
    // select_table queues a browse request. Applying it before the DDL keeps the two answers
    // apart.
    session.select_table("main", "things");
    session.apply_all_pending();

    // Applying this DDL answer reloads the catalog, and the selection stays the same TableRef.
    session.run_sql("CREATE TABLE later (x INTEGER)");
    session.apply_all_pending();
    bool found = false;
    for (const auto& schema : session.catalog) {
        for (const auto& table : schema.tables) found = found || table.name == "later";
    }
    EXPECT_TRUE(found);
    ASSERT_TRUE(session.selected_table.has_value());
    EXPECT_EQ(*session.selected_table, (TableRef{"main", "things"}));
}

TEST(SessionBrowse, SelectionResetsOffsetAndLateAnswersAreDropped) {
    SessionState session = startup_sample();
    // Any selection resets browse_offset to 0 right away.
    session.browse_offset = 300;
    session.select_table("main", "albums");
    EXPECT_EQ(session.browse_offset, 0u);
    // Two browse requests are queued. Only the answer for the current table is applied, so
    // browse_generation ends at 1 and the columns are those of artists.
    session.select_table("main", "artists");  // the albums page is now stale
    session.apply_all_pending();

    ASSERT_TRUE(session.browse_result.has_value());
    EXPECT_EQ(session.browse_generation, 1u);
    const auto& columns = session.browse_result->columns;
    EXPECT_NE(std::find(columns.begin(), columns.end(), "country"), columns.end());
    // A browse page never holds more than 100 rows.
    EXPECT_LE(session.browse_result->rows.size(), 100u);

    // An answer for another page of the same table is dropped too.
    session.browse_offset = 100;
    // This request goes straight to the worker, bypassing select_table. The session still drops
    // its answer and leaves browse_generation at 1.
    session.worker.send(request::BrowseTable{"main", "artists", session.connections[0].id, 100, 0});
    session.apply_all_pending();
    EXPECT_EQ(session.browse_generation, 1u);

    // A browse error goes to the status line.
    session.select_table("main", "no_such_table");
    session.apply_all_pending();
    // A failing browse sets a Failed status without raising browse_generation.
    EXPECT_TRUE(std::holds_alternative<status::Failed>(session.status));
    EXPECT_EQ(session.browse_generation, 1u);
}

TEST(SessionBrowse, DataTabAsksForRowsAgain) {
    SessionState session = startup_sample();
    // Switching to the structure tab queues nothing. Switching back to the data tab queues exactly
    // one browse request, and its answer makes browse_generation 1.
    session.set_tab(StructureTab);
    EXPECT_EQ(session.worker.pending(), 0u);
    session.set_tab(DataTab);
    EXPECT_EQ(session.worker.pending(), 1u);
    session.apply_all_pending();
    EXPECT_EQ(session.browse_generation, 1u);
    EXPECT_EQ(session.tab, DataTab);
}

TEST(SessionConnections, ReplaceFollowsActiveByIdAndForgetsPasswords) {
    testing::TempDir dir;
    SessionState session = connected_file_session(dir, "kept");
    session.run_sql("SELECT 1");
    session.apply_all_pending();
    // kept is copied after its query ran, so query_result is already set before the replacement.
    const ConnectionConfig kept = session.connections[0];
    ConnectionConfig other = ConnectionConfig::fresh("other", EngineKind::Postgres);
    ConnectionConfig gone = ConnectionConfig::fresh("gone", EngineKind::Postgres);
    // Passwords are keyed by connection id. The entry for an id missing from the new list is
    // erased.
    session.passwords[other.id] = "other-secret";
    session.passwords[gone.id] = "gone-secret";

    // The document's copy: no connected flag, no password, active now at index 1.
    ConnectionConfig from_doc = kept;
    from_doc.connected = false;
    // The active connection is matched by id, not by index. It moved from 0 to 1, so active
    // follows it and live, the connected flag and query_result are all kept.
    session.replace_connections({other, from_doc});
    EXPECT_EQ(session.active, 1u);
    EXPECT_TRUE(session.live);
    EXPECT_TRUE(session.connections[1].connected);
    EXPECT_TRUE(session.query_result.has_value());
    EXPECT_FALSE(session.passwords.contains(gone.id));
    EXPECT_EQ(session.passwords.at(other.id), "other-secret");
    for (const auto& config : session.connections) EXPECT_TRUE(config.password.empty());

    // The active connection disappears.
    session.replace_connections({other});
    EXPECT_EQ(session.active, 0u);
    EXPECT_FALSE(session.live);
    EXPECT_FALSE(session.query_result.has_value());
    EXPECT_FALSE(session.browse_result.has_value());
    EXPECT_TRUE(session.catalog.empty());
    EXPECT_FALSE(session.selected_table.has_value());
    EXPECT_EQ(session.worker.pending(), 0u);  // not connected automatically
}

}  // namespace
}  // namespace dbc
