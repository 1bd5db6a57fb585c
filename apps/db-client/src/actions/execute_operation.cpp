/*
 * Runs decoded database operations against the state the root widget lends, and implements the
 * perform, begin and poll hooks. execute_operation parses the connection id every operation
 * carries, then dispatches to the matching run overload. Each overload checks the current state
 * first and returns a fixed operation_text message at the first failed check. begin additionally
 * refuses a non-immediate operation while another is tracked or the worker has pending work, and
 * otherwise records the invocation. poll then applies worker answers and CSV export outcomes until
 * nothing is pending, and reports completion, failure (taken from the session status) or
 * cancellation.
 */
#include "actions/execute_operation.hpp"

#include <algorithm>

#include "actions/history.hpp"

namespace dbc {

namespace {

using Fail = std::unexpected<std::string>;

Fail fail(std::string_view text) { return Fail(std::string(text)); }

// False when no connection is selected, and false when the selected connection has another id.
bool is_active(const SessionState& s, const Uuid& id) { return s.has_active() && s.connections[s.active].id == id; }

// Maps the outcome kind one to one onto the session status and moves the outcome's text into it.
void apply_outcome(SessionState& session, CsvOutcome outcome) {
    switch (outcome.kind) {
        case CsvOutcome::Kind::Idle: session.status = status::Idle{}; break;
        case CsvOutcome::Kind::Busy: session.status = status::Busy{std::move(outcome.text)}; break;
        case CsvOutcome::Kind::Done: session.status = status::Done{std::move(outcome.text)}; break;
        case CsvOutcome::Kind::Failed: session.status = status::Failed{std::move(outcome.text)}; break;
    }
}

// Looks the id up among all saved connections, not only the active one. Connect can therefore
// switch the active connection before connecting.
std::expected<void, std::string> run(OperationContext& cx, const Uuid& id, const operation::Connect&) {
    auto& list = cx.session.connections;
    auto it = std::find_if(list.begin(), list.end(), [&](const ConnectionConfig& c) { return c.id == id; });
    if (it == list.end()) return fail(operation_text::CONNECTION_GONE);
    cx.session.active = static_cast<std::size_t>(it - list.begin());
    cx.session.connect();
    return {};
}

std::expected<void, std::string> run(OperationContext& cx, const Uuid& id, const operation::RunQuery& op) {
    if (!is_active(cx.session, id)) return fail(operation_text::NOT_ACTIVE);
    // Activity is checked before liveness, so a request for another connection reports NOT_ACTIVE
    // even when nothing is live.
    if (!cx.session.live) return fail(operation_text::CONNECT_FIRST);
    cx.session.run_sql(op.sql);
    return {};
}

std::expected<void, std::string> run(OperationContext& cx, const Uuid& id, const operation::RunHistory& op) {
    // The entry is looked up before the connection is checked, so a missing entry reports
    // HISTORY_GONE even for an inactive connection.
    const HistoryEntry* entry = find_history_entry(cx.session.history, id, op.generation);
    if (!entry) return fail(operation_text::HISTORY_GONE);
    if (!is_active(cx.session, id) || !cx.session.live) return fail(operation_text::HISTORY_CLOSED);
    std::string sql = entry->sql;  // the entry may leave the history once the new run is recorded
    cx.session.run_sql(std::move(sql));
    return {};
}

std::expected<void, std::string> run(OperationContext& cx, const Uuid& id, const operation::BrowseTable& op) {
    if (!is_active(cx.session, id) || !cx.session.live) return fail(operation_text::TABLE_CLOSED);
    // The table must exist in the catalog currently loaded for the active connection.
    if (!find_table(cx.session.catalog, op.schema, op.table)) return fail(operation_text::TABLE_GONE);
    cx.session.select_table(op.schema, op.table);
    return {};
}

std::expected<void, std::string> run(OperationContext& cx, const Uuid& id, const operation::FocusCatalog& op) {
    if (!is_active(cx.session, id)) return fail(operation_text::CATALOG_INACTIVE);
    // A null schema means the whole database: only a named schema is checked and expanded. No live
    // connection is needed for either case.
    if (op.schema && !find_schema(cx.session.catalog, *op.schema)) return fail(operation_text::SCHEMA_GONE);
    if (op.schema) cx.expanded_schemas.insert(*op.schema);
    // The navigator is opened in every successful case, with or without a schema.
    cx.navigator_mode = vorn::ui::FlapMode::Open;
    return {};
}

std::expected<void, std::string> run(OperationContext& cx, const Uuid& id, const operation::ShowResult& op) {
    // The generation must match exactly: a request for result 3 after the session moved to 4 is
    // stale. A request is also stale when no result is present.
    if (!is_active(cx.session, id) || op.result_generation != cx.session.result_generation ||
        !cx.session.query_result)
        return fail(operation_text::RESULT_STALE);
    cx.session.set_tab(QueryTab);
    return {};
}

std::expected<void, std::string> run(OperationContext& cx, const Uuid& id, const operation::ExportCsv& op) {
    // Unlike ShowResult, a matching generation with no result gets its own message rather than
    // RESULT_STALE.
    if (!is_active(cx.session, id) || op.result_generation != cx.session.result_generation)
        return fail(operation_text::RESULT_STALE);
    if (!cx.session.query_result) return fail(operation_text::NOTHING_TO_EXPORT);
    // An error from starting the export is passed through unchanged. On success, the returned
    // outcome is shown on the status line.
    auto started = start_csv_export(cx.csv_export, *cx.session.query_result, cx.loop);
    if (!started) return Fail(std::move(started.error()));
    apply_outcome(cx.session, std::move(*started));
    return {};
}

// Document actions are left to another handler, and only payloads of this operation type are
// taken.
bool handles(vorn::actions::ExecutionMode mode, std::string_view type) {
    return mode != vorn::actions::ExecutionMode::DocumentAction && type == DB_OPERATION_TYPE;
}

}  // namespace

// Returns only 1 or 0, never TRACKED_NONE, so storing the result in a TrackedOperation always
// makes it active.
std::uint8_t tracked_kind(const DbClientOperation& op) {
    return std::holds_alternative<operation::Connect>(op) || std::holds_alternative<operation::BrowseTable>(op) ? 1
                                                                                                                : 0;
}

std::expected<void, std::string> execute_operation(OperationContext& cx, const DbClientOperation& op) {
    // Every alternative has a connection_id, and the reference points into op, which outlives this
    // call.
    const std::string& text = std::visit([](const auto& o) -> const std::string& { return o.connection_id; }, op);
    const auto id = Uuid::parse(text);
    if (!id) return fail(operation_text::INVALID_ID);
    auto done = std::visit([&](const auto& o) { return run(cx, *id, o); }, op);
    // redraw is set only on success, because a failed check returns before anything changes.
    if (done) cx.redraw = true;
    return done;
}

vorn::ui::PerformResult perform_typed_operation(OperationContext& cx, vorn::actions::ExecutionMode mode,
                                                std::string_view type, std::string_view payload) {
    // This path neither tracks the operation nor checks for one already running.
    if (!handles(mode, type)) return vorn::ui::OperationNotHandled{};
    auto op = decode_operation(payload);
    if (!op) return vorn::ui::OperationError{std::move(op.error())};
    if (auto done = execute_operation(cx, *op); !done) return vorn::ui::OperationError{std::move(done.error())};
    return vorn::ui::OperationHandled{};
}

vorn::ui::BeginResult begin_typed_operation(OperationContext& cx, std::uint64_t invocation,
                                            vorn::actions::ExecutionMode mode, std::string_view type,
                                            std::string_view payload) {
    if (!handles(mode, type)) return vorn::ui::OperationNotHandled{};
    // Immediate operations skip the busy check and are never recorded. A FocusCatalog therefore
    // still runs while a query is pending.
    if (mode != vorn::actions::ExecutionMode::Immediate &&
        (cx.tracked.active() || cx.session.worker.pending() > 0))
        return vorn::ui::OperationError{std::string(operation_text::ALREADY_RUNNING)};
    auto op = decode_operation(payload);
    if (!op) return vorn::ui::OperationError{std::move(op.error())};
    if (auto done = execute_operation(cx, *op); !done) return vorn::ui::OperationError{std::move(done.error())};
    // Immediate operations report completion at once, with their kind.
    if (mode == vorn::actions::ExecutionMode::Immediate) return vorn::ui::OperationCompleted{tracked_kind(*op)};
    // Recording the invocation is what lets poll match later calls to this operation.
    cx.tracked = TrackedOperation{invocation, tracked_kind(*op)};
    return vorn::ui::OperationStarted{};
}

vorn::ui::PollResult poll_typed_operation(OperationContext& cx, std::uint64_t invocation, bool cancel) {
    // Polls for any other invocation, or with nothing tracked, report nothing and change nothing.
    if (!cx.tracked.active() || cx.tracked.invocation != invocation) return vorn::ui::NothingToReport{};
    if (cancel) {
        // Tracking is cleared only when cancelling succeeded. Otherwise it stays in place and the
        // failure is reported to the caller.
        if (cx.session.cancel_running()) {
            cx.tracked = {};
            cx.redraw = true;
            return vorn::ui::OperationCancelled{std::string(operation_text::CANCELLED)};
        }
        return vorn::ui::OperationFailed{std::string(operation_text::CANCEL_NOT_ACTIVE_CODE),
                                         std::string(operation_text::CANCEL_NOT_ACTIVE)};
    }
    // Worker answers are applied before the export is collected and before the pending work is
    // counted.
    cx.session.apply_available();
    if (collect_csv_export(cx.session, cx.csv_export)) cx.redraw = true;
    // Keeps waiting while the worker has answers outstanding or an export is still pending.
    if (cx.session.worker.pending() > 0 || cx.csv_export) return vorn::ui::NothingToReport{};
    const std::uint8_t kind = cx.tracked.kind;
    cx.tracked = {};
    cx.redraw = true;
    // Success or failure is judged from the session status only after all pending work has
    // settled.
    if (const auto* failed = std::get_if<status::Failed>(&cx.session.status))
        return vorn::ui::OperationFailed{std::string(operation_text::FAILED_CODE), failed->text};
    return vorn::ui::OperationCompleted{kind};
}

// poll_csv_export yields an outcome only when the save dialog has answered; otherwise nothing
// changes and false is returned.
bool collect_csv_export(SessionState& session, std::optional<PendingCsvExport>& pending) {
    auto outcome = poll_csv_export(pending);
    if (!outcome) return false;
    apply_outcome(session, std::move(*outcome));
    return true;
}

}  // namespace dbc
