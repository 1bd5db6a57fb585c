// Operations against a real session on SQLite files: every check with its text,
// the effects, the typed-operation hooks with tracking and cancellation, and the
// local history they read.
#include "actions/execute_operation.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "actions/history.hpp"
#include "views/result_grid.hpp"
#include "workspace_fixture.hpp"

namespace dbc {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::Workspace;
using vorn::actions::ExecutionMode;

// A recursive count to 300000000 keeps the statement running long enough to be cancelled while it
// is still in progress.
constexpr const char* LONG_QUERY =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000000) SELECT count(*) FROM c";

// Maps success to "<ok>", so one EXPECT_EQ can compare either outcome against the expected text.
std::string error_of(const std::expected<void, std::string>& r) { return r ? std::string("<ok>") : r.error(); }

// Each case must fail with its exact text. The state snapshotted before the loop must then be
// unchanged, with nothing sent to the worker.
TEST(ExecuteOperation, EveryFailedCheckHasItsTextAndChangesNothing) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    const std::string first = w.active_id();
    const std::string second = w.session.connections[1].id.to_string();
    const std::string unknown = Uuid::new_v4().to_string();
    const std::uint64_t gen = w.session.result_generation;

    struct Case {
        const char* what;
        DbClientOperation op;
        std::string_view text;
    };
    // second is saved but not selected, so each operation naming it fails with the text of its own
    // check: NOT_ACTIVE, TABLE_CLOSED, CATALOG_INACTIVE or RESULT_STALE. gen - 1 and gen + 1 both
    // miss the current generation.
    const Case cases[] = {
        {"id not a uuid (focus)", operation::FocusCatalog{"main", std::nullopt}, operation_text::INVALID_ID},
        {"empty id", operation::RunQuery{"", "SELECT 1"}, operation_text::INVALID_ID},
        {"uuid with junk", operation::Connect{first + "x"}, operation_text::INVALID_ID},
        {"connect unknown", operation::Connect{unknown}, operation_text::CONNECTION_GONE},
        {"run on saved, not selected", operation::RunQuery{second, "SELECT 1"}, operation_text::NOT_ACTIVE},
        {"history unknown generation", operation::RunHistory{first, gen + 5}, operation_text::HISTORY_GONE},
        {"history of other connection", operation::RunHistory{second, gen}, operation_text::HISTORY_GONE},
        {"browse other connection", operation::BrowseTable{second, "main", "things"}, operation_text::TABLE_CLOSED},
        {"browse missing table", operation::BrowseTable{first, "main", "nothing"}, operation_text::TABLE_GONE},
        {"browse table in missing schema", operation::BrowseTable{first, "other", "things"}, operation_text::TABLE_GONE},
        {"focus other connection", operation::FocusCatalog{second, std::nullopt}, operation_text::CATALOG_INACTIVE},
        {"focus missing schema", operation::FocusCatalog{first, "nope"}, operation_text::SCHEMA_GONE},
        {"show stale", operation::ShowResult{first, gen - 1}, operation_text::RESULT_STALE},
        {"show future", operation::ShowResult{first, gen + 1}, operation_text::RESULT_STALE},
        {"show other connection", operation::ShowResult{second, gen}, operation_text::RESULT_STALE},
        {"export stale", operation::ExportCsv{first, gen - 1}, operation_text::RESULT_STALE},
    };
    // Pending answers are applied before the snapshot, so any later change can only come from the
    // failing operations.
    w.session.set_tab(DataTab);
    w.session.apply_all_pending();
    const auto status = w.session.status;
    const auto selected = w.session.selected_table;
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(w.execute(c.op)), c.text) << c.what;
    }
    EXPECT_EQ(w.session.active, 0u);
    EXPECT_TRUE(w.session.live);
    EXPECT_EQ(w.session.tab, DataTab);
    EXPECT_EQ(w.session.status, status);
    EXPECT_EQ(w.session.selected_table, selected);
    // Zero pending proves that no rejected operation reached the worker.
    EXPECT_EQ(w.session.worker.pending(), 0u);
    EXPECT_EQ(w.expanded, std::set<std::string>{"main"});
    EXPECT_EQ(w.navigator, vorn::ui::FlapMode::Automatic);
    EXPECT_FALSE(w.csv.has_value());
}

// The connection is saved and selected but never connected. Each check that needs a live session
// reports its own text for this state.
TEST(ExecuteOperation, SelectedButDisconnectedConnection) {
    TempDir dir;
    Workspace w;
    w.session.connections.push_back(testing::sqlite_file(dir, "idle"));
    const std::string id = w.active_id();
    EXPECT_EQ(error_of(w.execute(operation::RunQuery{id, "SELECT 1"})), operation_text::CONNECT_FIRST);
    EXPECT_EQ(error_of(w.execute(operation::BrowseTable{id, "main", "t"})), operation_text::TABLE_CLOSED);
    EXPECT_EQ(error_of(w.execute(operation::ShowResult{id, 0})), operation_text::RESULT_STALE);
    EXPECT_EQ(error_of(w.execute(operation::ExportCsv{id, 0})), operation_text::NOTHING_TO_EXPORT);
    // Selected is enough for focusing, connected or not.
    EXPECT_EQ(error_of(w.execute(operation::FocusCatalog{id, std::nullopt})), "<ok>");
}

// Hex digits are upper-cased through unsigned char, so toupper never receives a negative value;
// the id must still match.
TEST(ExecuteOperation, UpperCaseIdsNameTheSameConnection) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    std::string upper = w.active_id();
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(error_of(w.execute(operation::FocusCatalog{upper, std::nullopt})), "<ok>");
}

// execute only sends a request, so each step applies the pending answers before checking what they
// did.
TEST(ExecuteOperation, EffectsOfEachVariant) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    const std::string first = w.active_id();

    // RunQuery runs and its result lands in the history.
    const auto before = w.session.result_generation;
    ASSERT_EQ(error_of(w.execute(operation::RunQuery{first, "SELECT label FROM things ORDER BY id"})), "<ok>");
    w.session.apply_all_pending();
    // One successful result raises the generation by exactly one, and the three rows are those the
    // fixture put in things.
    EXPECT_EQ(w.session.result_generation, before + 1);
    ASSERT_TRUE(w.session.query_result);
    EXPECT_EQ(w.session.query_result->rows.size(), 3u);
    EXPECT_EQ(w.session.history.back().sql, "SELECT label FROM things ORDER BY id");

    // RunHistory runs the entry's text again as a new query.
    const auto gen = w.session.result_generation;
    // The history entry is looked up by its generation, and running it again produces a new entry
    // at gen + 1 with the same text.
    ASSERT_EQ(error_of(w.execute(operation::RunHistory{first, gen})), "<ok>");
    w.session.apply_all_pending();
    EXPECT_EQ(w.session.result_generation, gen + 1);
    EXPECT_EQ(w.session.history.back().sql, "SELECT label FROM things ORDER BY id");
    EXPECT_EQ(w.session.history.back().generation, gen + 1);

    // ShowResult switches to the Query tab.
    w.session.tab = StructureTab;
    ASSERT_EQ(error_of(w.execute(operation::ShowResult{first, gen + 1})), "<ok>");
    EXPECT_EQ(w.session.tab, QueryTab);

    // BrowseTable selects the table and asks for its first page; views count.
    ASSERT_EQ(error_of(w.execute(operation::BrowseTable{first, "main", "first_things"})), "<ok>");
    // The selection changes inside execute itself, before the worker answers the browse.
    EXPECT_EQ(w.session.selected_table, (TableRef{"main", "first_things"}));
    w.session.apply_all_pending();
    ASSERT_TRUE(w.session.browse_result);
    EXPECT_EQ(w.session.browse_result->rows.size(), 1u);

    // FocusCatalog with a null schema only opens the navigator.
    w.expanded.clear();
    ASSERT_EQ(error_of(w.execute(operation::FocusCatalog{first, std::nullopt})), "<ok>");
    EXPECT_TRUE(w.expanded.empty());
    EXPECT_EQ(w.navigator, vorn::ui::FlapMode::Open);
    // The navigator is closed first so the second call can be seen opening it again.
    w.navigator = vorn::ui::FlapMode::Closed;
    ASSERT_EQ(error_of(w.execute(operation::FocusCatalog{first, "main"})), "<ok>");
    EXPECT_EQ(w.expanded, std::set<std::string>{"main"});
    EXPECT_EQ(w.navigator, vorn::ui::FlapMode::Open);

    // Connect selects the other saved connection and connects it.
    const std::string second = w.session.connections[1].id.to_string();
    ASSERT_EQ(error_of(w.execute(operation::Connect{second})), "<ok>");
    // The selection switches at once, but live and connected only change after the answer is
    // applied.
    EXPECT_EQ(w.session.active, 1u);
    w.session.apply_all_pending();
    EXPECT_TRUE(w.session.live);
    EXPECT_TRUE(w.session.connections[1].connected);
}

// The password exists only in the session's map, keyed by connection id, and connecting still
// succeeds.
TEST(ExecuteOperation, ConnectTakesThePasswordFromTheSessionMap) {
    TempDir dir;
    Workspace w;
    w.session.connections.push_back(testing::sqlite_file(dir, "locked"));
    w.session.passwords[w.session.connections[0].id] = "secret";
    ASSERT_EQ(error_of(w.execute(operation::Connect{w.active_id()})), "<ok>");
    // The shown list never carries it.
    EXPECT_TRUE(w.session.connections[0].password.empty());
    w.session.apply_all_pending();
    EXPECT_TRUE(w.session.live);
}

TEST(ExecuteOperation, RunQueryProblemsGoToTheStatusNotTheCaller) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    // A syntax error does not fail execute; it surfaces as a Failed status once the answer is
    // applied.
    ASSERT_EQ(error_of(w.execute(operation::RunQuery{w.active_id(), "SELEKT"})), "<ok>");
    w.session.apply_all_pending();
    EXPECT_TRUE(std::holds_alternative<status::Failed>(w.session.status));
}

TEST(History, KeepsTheTwentyMostRecentSuccessfulQueries) {
    TempDir dir;
    Workspace w;
    w.session.connections.push_back(testing::sqlite_file(dir, "h"));
    w.session.connect();
    w.session.apply_all_pending();
    const std::string id = w.active_id();
    // Run i gets generation i. The 21st run pushes out the entry of run 1, so the list spans
    // SELECT 2 (generation 2) through SELECT 21 (generation 21).
    for (int i = 1; i <= 21; ++i) w.run("SELECT " + std::to_string(i));
    ASSERT_EQ(w.session.history.size(), 20u);
    EXPECT_EQ(w.session.history.front().sql, "SELECT 2");
    EXPECT_EQ(w.session.history.front().generation, 2u);
    EXPECT_EQ(w.session.history.back().sql, "SELECT 21");
    EXPECT_EQ(w.session.history.back().generation, 21u);
    EXPECT_EQ(find_history_entry(w.session.history, w.session.connections[0].id, 1), nullptr);
    // The evicted generation 1 can no longer be run and reports HISTORY_GONE.
    EXPECT_EQ(error_of(w.execute(operation::RunHistory{id, 1})), operation_text::HISTORY_GONE);

    // A failing statement leaves the history and the generation as they were.
    w.run("SELECT * FROM missing_table");
    // Still 21 after the failure, so the failing statement consumed no generation.
    EXPECT_EQ(w.session.result_generation, 21u);
    EXPECT_EQ(w.session.history.back().sql, "SELECT 21");

    // A statement without rows counts its affected rows.
    w.run("CREATE TABLE t (x)");
    // A statement that returns no rows is still recorded in the history.
    EXPECT_EQ(w.session.history.back().sql, "CREATE TABLE t (x)");
}

TEST(History, EntryOfADisconnectedConnectionIsNotRun) {
    TempDir dir;
    Workspace w;
    w.session.connections.push_back(testing::sqlite_file(dir, "h"));
    w.session.connect();
    w.session.apply_all_pending();
    w.run("SELECT 1");
    const auto gen = w.session.result_generation;
    // With the entry kept but the session marked not live, the text is HISTORY_CLOSED rather than
    // HISTORY_GONE.
    w.session.live = false;  // the connection dropped; the entry stays
    EXPECT_EQ(error_of(w.execute(operation::RunHistory{w.active_id(), gen})), operation_text::HISTORY_CLOSED);
}

// --- typed-operation hooks ---

std::string payload(const DbClientOperation& op) { return encode_operation(op).payload; }

// Polls with cancel requested until a poll reports OperationCancelled, giving up after 2000 tries
// about 1 ms apart. On success it also checks the cancellation message.
bool cancel_when_started(Workspace& w, std::uint64_t invocation) {
    for (int i = 0; i < 2000; ++i) {
        auto cx = w.context();
        auto r = poll_typed_operation(cx, invocation, true);
        if (std::holds_alternative<vorn::ui::OperationCancelled>(r)) {
            EXPECT_EQ(std::get<vorn::ui::OperationCancelled>(r).message, operation_text::CANCELLED);
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Returns the first poll result that has something to report, or NothingToReport after 20000 tries
// about 1 ms apart, so the caller's assertion fails instead of hanging.
vorn::ui::PollResult poll_until_reported(Workspace& w, std::uint64_t invocation) {
    for (int i = 0; i < 20000; ++i) {
        auto cx = w.context();
        auto r = poll_typed_operation(cx, invocation, false);
        if (!std::holds_alternative<vorn::ui::NothingToReport>(r)) return r;
        std::this_thread::sleep_for(1ms);
    }
    return vorn::ui::NothingToReport{};
}

// Only the name "db_client.operation" with Immediate or Tracked mode is handled; DocumentAction or
// any other name is left unhandled.
TEST(TypedOperations, OnlyOperationsOfModesOneAndTwoAreHandled) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    auto cx = w.context();
    const std::string p = payload(operation::FocusCatalog{w.active_id(), std::nullopt});
    EXPECT_TRUE(std::holds_alternative<vorn::ui::OperationNotHandled>(
        perform_typed_operation(cx, ExecutionMode::DocumentAction, "db_client.operation", p)));
    EXPECT_TRUE(std::holds_alternative<vorn::ui::OperationNotHandled>(
        perform_typed_operation(cx, ExecutionMode::Immediate, "db_client.action", p)));
    EXPECT_TRUE(std::holds_alternative<vorn::ui::OperationNotHandled>(
        begin_typed_operation(cx, 1, ExecutionMode::DocumentAction, "db_client.operation", p)));
    EXPECT_TRUE(std::holds_alternative<vorn::ui::OperationHandled>(
        perform_typed_operation(cx, ExecutionMode::Immediate, "db_client.operation", p)));
    EXPECT_TRUE(cx.redraw);

    // A payload whose Connect holds the wrong number of elements is reported with the decoder's
    // own text.
    auto bad = perform_typed_operation(cx, ExecutionMode::Immediate, "db_client.operation", R"({"Connect":[]})");
    ASSERT_TRUE(std::holds_alternative<vorn::ui::OperationError>(bad));
    EXPECT_NE(std::get<vorn::ui::OperationError>(bad).text.find("DbClientOperation::Connect with 1 element"),
              std::string::npos);
    // A Tracked operation that fails validation reports the error at once and never becomes the
    // tracked operation.
    auto failed = perform_typed_operation(cx, ExecutionMode::Tracked, "db_client.operation",
                                          payload(operation::Connect{"not-a-uuid"}));
    ASSERT_TRUE(std::holds_alternative<vorn::ui::OperationError>(failed));
    EXPECT_EQ(std::get<vorn::ui::OperationError>(failed).text, operation_text::INVALID_ID);
    EXPECT_FALSE(w.tracked.active());
}

TEST(TypedOperations, ImmediateModeCompletesAtOnceWithItsKind) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    auto cx = w.context();
    auto r = begin_typed_operation(cx, 9, ExecutionMode::Immediate, "db_client.operation",
                                   payload(operation::BrowseTable{w.active_id(), "main", "things"}));
    // Immediate mode completes on the spot with kind 1 for a browse; the final apply drains the
    // answer the worker still sends.
    ASSERT_TRUE(std::holds_alternative<vorn::ui::OperationCompleted>(r));
    EXPECT_EQ(std::get<vorn::ui::OperationCompleted>(r).kind, 1);
    EXPECT_FALSE(w.tracked.active());
    w.session.apply_all_pending();
}

TEST(TypedOperations, TrackedQueryCompletesWhenTheWorkerIsIdle) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    auto cx = w.context();
    auto r = begin_typed_operation(cx, 4, ExecutionMode::Tracked, "db_client.operation",
                                   payload(operation::RunQuery{w.active_id(), "SELECT 42"}));
    ASSERT_TRUE(std::holds_alternative<vorn::ui::OperationStarted>(r));
    // The tracked invocation is 4, with kind 0 for a query.
    EXPECT_EQ(w.tracked.invocation, 4u);
    EXPECT_EQ(w.tracked.kind, 0);

    // Another invocation, or another id, is refused or ignored meanwhile.
    auto cx2 = w.context();
    auto second = begin_typed_operation(cx2, 5, ExecutionMode::Tracked, "db_client.operation",
                                        payload(operation::RunQuery{w.active_id(), "SELECT 1"}));
    // While invocation 4 is tracked, a second Tracked begin is refused, and polling for invocation
    // 5 reports nothing.
    ASSERT_TRUE(std::holds_alternative<vorn::ui::OperationError>(second));
    EXPECT_EQ(std::get<vorn::ui::OperationError>(second).text, operation_text::ALREADY_RUNNING);
    EXPECT_TRUE(std::holds_alternative<vorn::ui::NothingToReport>(poll_typed_operation(cx2, 5, false)));

    auto done = poll_until_reported(w, 4);
    ASSERT_TRUE(std::holds_alternative<vorn::ui::OperationCompleted>(done));
    EXPECT_EQ(std::get<vorn::ui::OperationCompleted>(done).kind, 0);
    EXPECT_FALSE(w.tracked.active());
    ASSERT_TRUE(w.session.query_result);
    // The single cell of the single row must print as 42.
    EXPECT_EQ(format_cell(w.session.query_result->rows[0][0]), "42");
}

TEST(TypedOperations, TrackedConnectFailureReportsTheStatus) {
    TempDir dir;
    Workspace w;
    ConnectionConfig broken = ConnectionConfig::fresh("broken", EngineKind::Sqlite);
    // The file lies in a folder that does not exist, so the connect fails.
    broken.file_path = (dir / "no-such-folder" / "x.db").string();
    w.session.connections.push_back(broken);
    auto cx = w.context();
    auto r = begin_typed_operation(cx, 1, ExecutionMode::Tracked, "db_client.operation",
                                   payload(operation::Connect{w.active_id()}));
    ASSERT_TRUE(std::holds_alternative<vorn::ui::OperationStarted>(r));
    EXPECT_EQ(w.tracked.kind, 1);
    auto done = poll_until_reported(w, 1);
    ASSERT_TRUE(std::holds_alternative<vorn::ui::OperationFailed>(done));
    const auto& failed = std::get<vorn::ui::OperationFailed>(done);
    // The failure message is the status text the failed connect left on the session.
    EXPECT_EQ(failed.code, operation_text::FAILED_CODE);
    EXPECT_EQ(failed.message, status_text(w.session.status));
    EXPECT_FALSE(failed.message.empty());
}

TEST(TypedOperations, CancelOfATrackedLongQuery) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    const auto gen = w.session.result_generation;
    auto cx = w.context();
    ASSERT_TRUE(std::holds_alternative<vorn::ui::OperationStarted>(begin_typed_operation(
        cx, 7, ExecutionMode::Tracked, "db_client.operation", payload(operation::RunQuery{w.active_id(), LONG_QUERY}))));
    ASSERT_TRUE(cancel_when_started(w, 7));
    EXPECT_FALSE(w.tracked.active());
    w.session.apply_all_pending();
    // The cancelled query produces no result: the generation is unchanged and the status returns
    // to Idle.
    EXPECT_EQ(w.session.result_generation, gen);
    EXPECT_EQ(w.session.status, SessionStatus(status::Idle{}));
}

TEST(TypedOperations, CancelAfterCompletionIsRefusedAndTheCompletionStillReported) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    auto cx = w.context();
    ASSERT_TRUE(std::holds_alternative<vorn::ui::OperationStarted>(begin_typed_operation(
        cx, 3, ExecutionMode::Tracked, "db_client.operation", payload(operation::RunQuery{w.active_id(), "SELECT 1"}))));
    // Let the worker answer without anyone applying it yet.
    while (true) {
        // Answers are polled and applied by hand, so the completion is already applied before any
        // typed poll has reported it.
        auto responses = w.session.worker.poll_responses();
        if (!responses.empty()) {
            for (auto& r : responses) w.session.apply(std::move(r));
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    // A cancel after completion is refused with CANCEL_NOT_ACTIVE and leaves the operation
    // tracked; the next plain poll then reports the completion and ends tracking.
    auto refused = poll_typed_operation(cx, 3, true);
    ASSERT_TRUE(std::holds_alternative<vorn::ui::OperationFailed>(refused));
    EXPECT_EQ(std::get<vorn::ui::OperationFailed>(refused).code, operation_text::CANCEL_NOT_ACTIVE_CODE);
    EXPECT_EQ(std::get<vorn::ui::OperationFailed>(refused).message, operation_text::CANCEL_NOT_ACTIVE);
    EXPECT_TRUE(w.tracked.active());
    auto done = poll_typed_operation(cx, 3, false);
    EXPECT_TRUE(std::holds_alternative<vorn::ui::OperationCompleted>(done));
    EXPECT_FALSE(w.tracked.active());
}


// --- CSV export through the operation ---

struct ScriptedPicks {
    // Turns scripted file picks on for one test and off again when the test scope ends, even after
    // a failed ASSERT.
    ScriptedPicks() { vorn::ui::set_pick_scripted(true); }
    ~ScriptedPicks() { vorn::ui::set_pick_scripted(false); }
};

std::string read_file(const std::filesystem::path& path) {
    // Binary mode makes the comparison byte for byte, line endings included.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ExportCsv, WritesTheStoredOrderNotTheGridsSortOrder) {
    ScriptedPicks scripted;
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    w.run("SELECT id, label FROM things ORDER BY id");
    ResultGrid grid;
    grid.toggle_sort(1, *w.session.query_result);
    // The second toggle makes the sort descending by label, so the grid shows row 2 first; the
    // export must still write rows 1, 2, 3.
    grid.toggle_sort(1, *w.session.query_result);  // descending by label
    ASSERT_EQ(grid.display_order.front(), 2u);

    auto cx = w.context();
    auto r = begin_typed_operation(cx, 1, ExecutionMode::Tracked, "db_client.operation",
                                   payload(operation::ExportCsv{w.active_id(), w.session.result_generation}));
    ASSERT_TRUE(std::holds_alternative<vorn::ui::OperationStarted>(r));
    // The status stays Busy, and the poll reports nothing, until answer_scripted_pick supplies the
    // path; the next poll then completes. Every CSV field is quoted.
    EXPECT_EQ(w.session.status, SessionStatus(status::Busy{"Choose where to save the CSV\u2026"}));
    // The operation is not over while the dialog is open.
    EXPECT_TRUE(std::holds_alternative<vorn::ui::NothingToReport>(poll_typed_operation(cx, 1, false)));
    const auto path = dir / "things.csv";
    vorn::ui::answer_scripted_pick(path);
    auto done = poll_typed_operation(cx, 1, false);
    ASSERT_TRUE(std::holds_alternative<vorn::ui::OperationCompleted>(done));
    EXPECT_EQ(w.session.status, SessionStatus(status::Done{"Exported 3 rows to " + path.string()}));
    EXPECT_EQ(read_file(path), "\"id\",\"label\"\n\"1\",\"a\"\n\"2\",\"b\"\n\"3\",\"c\"\n");
}

TEST(ExportCsv, ZeroRowSelectWritesTheHeaderOnly) {
    ScriptedPicks scripted;
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    // No row has a negative id, so the file gets the header only. collect_csv_export returns true
    // because it finished the export that was waiting.
    w.run("SELECT id, label FROM things WHERE id < 0");
    ASSERT_EQ(error_of(w.execute(operation::ExportCsv{w.active_id(), w.session.result_generation})), "<ok>");
    const auto path = dir / "empty.csv";
    vorn::ui::answer_scripted_pick(path);
    EXPECT_TRUE(collect_csv_export(w.session, w.csv));
    EXPECT_EQ(w.session.status, SessionStatus(status::Done{"Exported 0 rows to " + path.string()}));
    EXPECT_EQ(read_file(path), "\"id\",\"label\"\n");
}

TEST(ExportCsv, RefusalsAndFailuresReachTheStatus) {
    ScriptedPicks scripted;
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    w.run("UPDATE things SET label = 'x' WHERE id = 1");
    // An UPDATE returns no rows, so it is refused and no export is started.
    EXPECT_EQ(error_of(w.execute(operation::ExportCsv{w.active_id(), w.session.result_generation})),
              "only row-returning query results can be exported as CSV");
    EXPECT_FALSE(w.csv);

    w.run("SELECT * FROM things");
    const auto gen = w.session.result_generation;
    ASSERT_EQ(error_of(w.execute(operation::ExportCsv{w.active_id(), gen})), "<ok>");
    // A second export is refused while the first is still waiting for its destination.
    EXPECT_EQ(error_of(w.execute(operation::ExportCsv{w.active_id(), gen})),
              "an export destination is already being selected");

    // An existing file is refused and stays as it was.
    const auto path = dir / "taken.csv";
    // The file already exists, so the export fails and the file keeps its contents.
    std::ofstream(path) << "mine";
    vorn::ui::answer_scripted_pick(path);
    EXPECT_TRUE(collect_csv_export(w.session, w.csv));
    EXPECT_EQ(w.session.status, SessionStatus(status::Failed{"CSV export failed: File exists"}));
    EXPECT_EQ(read_file(path), "mine");

    // A folder that does not exist.
    ASSERT_EQ(error_of(w.execute(operation::ExportCsv{w.active_id(), gen})), "<ok>");
    // The parent folder does not exist, so the failure uses the system's no-such-file text.
    vorn::ui::answer_scripted_pick(dir / "gone" / "x.csv");
    EXPECT_TRUE(collect_csv_export(w.session, w.csv));
    EXPECT_EQ(w.session.status, SessionStatus(status::Failed{"CSV export failed: No such file or directory"}));
    EXPECT_FALSE(w.csv);
    // With no export waiting, collect_csv_export returns false.
    EXPECT_FALSE(collect_csv_export(w.session, w.csv));
}

}  // namespace
}  // namespace dbc
