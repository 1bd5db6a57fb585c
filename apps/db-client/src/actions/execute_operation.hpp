#pragma once
// Running database operations against this instance's state, and the typed-operation
// hooks through which the action framework starts, follows and cancels them. The
// root widget lends the parts of its state an operation touches.
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <vorn_actions/resource.hpp>
#include <vorn_ui/flap.hpp>
#include <vorn_ui/loop.hpp>
#include <vorn_ui/workspace_hooks.hpp>

#include "actions/db_client_operation.hpp"
#include "session/session_state.hpp"
#include "views/csv_export.hpp"

namespace dbc {

namespace operation_text {
inline constexpr std::string_view INVALID_ID = "invalid database connection id";
inline constexpr std::string_view CONNECTION_GONE = "connection is no longer available";
inline constexpr std::string_view NOT_ACTIVE = "the requested connection is no longer active";
inline constexpr std::string_view CONNECT_FIRST = "connect to this database before running SQL";
inline constexpr std::string_view HISTORY_GONE = "the local history entry is no longer available";
inline constexpr std::string_view HISTORY_CLOSED = "the history entry's connection is no longer open";
inline constexpr std::string_view TABLE_CLOSED = "the table's connection is no longer open";
inline constexpr std::string_view TABLE_GONE = "table is no longer available in the active schema";
inline constexpr std::string_view CATALOG_INACTIVE = "the catalog connection is no longer active";
inline constexpr std::string_view SCHEMA_GONE = "schema is no longer available in the active catalog";
inline constexpr std::string_view RESULT_STALE = "the query result is no longer current";
inline constexpr std::string_view NOTHING_TO_EXPORT = "there is no query result to export";
inline constexpr std::string_view ALREADY_RUNNING = "another database operation is already running";
inline constexpr std::string_view CANCELLED = "Cancellation requested for this query";
inline constexpr std::string_view CANCEL_NOT_ACTIVE_CODE = "db_client.cancel_not_active";
inline constexpr std::string_view CANCEL_NOT_ACTIVE =
    "The requested query already completed; no newer query was cancelled";
inline constexpr std::string_view FAILED_CODE = "db_client.operation_failed";
}  // namespace operation_text

// The one operation the framework follows. kind: 2 none, 1 Connect or BrowseTable, 0 other.
inline constexpr std::uint8_t TRACKED_NONE = 2;
struct TrackedOperation {
    std::uint64_t invocation = 0;
    std::uint8_t kind = TRACKED_NONE;
    bool active() const { return kind != TRACKED_NONE; }
};

std::uint8_t tracked_kind(const DbClientOperation& op);

// The parts of the root widget's state operations act on, lent for one call.
struct OperationContext {
    SessionState& session;
    std::set<std::string>& expanded_schemas;  // of the schema tree
    vorn::ui::FlapMode& navigator_mode;
    std::optional<PendingCsvExport>& csv_export;
    TrackedOperation& tracked;
    bool redraw = false;  // set when what is drawn changed
    std::optional<vorn::ui::LoopHandle> loop{};  // woken by answers from other threads
};

// Checks the operation against the current state and performs it; the text of the
// first failed check otherwise, with nothing changed.
std::expected<void, std::string> execute_operation(OperationContext& cx, const DbClientOperation& op);

vorn::ui::PerformResult perform_typed_operation(OperationContext& cx, vorn::actions::ExecutionMode mode,
                                                std::string_view type, std::string_view payload);
vorn::ui::BeginResult begin_typed_operation(OperationContext& cx, std::uint64_t invocation,
                                            vorn::actions::ExecutionMode mode, std::string_view type,
                                            std::string_view payload);
vorn::ui::PollResult poll_typed_operation(OperationContext& cx, std::uint64_t invocation, bool cancel);

// Takes the save dialog's answer, if one arrived, and shows its outcome on the
// status line; true when something changed.
bool collect_csv_export(SessionState& session, std::optional<PendingCsvExport>& pending);

}  // namespace dbc
