#pragma once
// The user-interface side of all database work: the connection list, the active
// connection, results with their generation counters, the status line, the local
// history and the running query. Touched only on the user-interface thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engines/catalog.hpp"
#include "engines/connection.hpp"
#include "engines/result.hpp"
#include "worker/messages.hpp"
#include "worker/worker.hpp"

namespace dbc {

namespace status {
struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Busy {
    std::string text;
    bool operator==(const Busy&) const = default;
};
struct Done {
    std::string text;
    bool operator==(const Done&) const = default;
};
struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
};
}  // namespace status

using SessionStatus = std::variant<status::Idle, status::Busy, status::Done, status::Failed>;

// The status line's text; empty for Idle.
std::string status_text(const SessionStatus& status);

enum class WorkspaceTab : std::uint8_t { QueryTab = 0, DataTab = 1, StructureTab = 2 };
inline constexpr WorkspaceTab QueryTab = WorkspaceTab::QueryTab;
inline constexpr WorkspaceTab DataTab = WorkspaceTab::DataTab;
inline constexpr WorkspaceTab StructureTab = WorkspaceTab::StructureTab;

struct HistoryEntry {
    std::string sql;
    std::string summary;
    Uuid connection_id;
    std::uint64_t generation = 0;
    bool operator==(const HistoryEntry&) const = default;
};

inline constexpr std::size_t HISTORY_LIMIT = 20;
inline constexpr std::uint64_t DEFAULT_PAGE_SIZE = 100;

struct TableRef {
    std::string schema;
    std::string table;
    bool operator==(const TableRef&) const = default;
};

namespace session_text {
inline constexpr const char* NO_LIVE_CONNECTION = "No live connection";
inline constexpr const char* ALREADY_RUNNING = "A query is already running";
inline constexpr const char* IDS_EXHAUSTED = "Query identity space exhausted; restart Database Client";
inline constexpr const char* RUNNING = "Running\u2026";
inline constexpr const char* CANCELLING = "Cancelling query\u2026";
inline constexpr const char* CANCELLING_CONNECT = "Cancelling connection\u2026";
}  // namespace session_text

class SessionState {
public:
    // Starts the worker; everything else starts empty.
    SessionState();
    SessionState(SessionState&&) noexcept = default;
    SessionState& operator=(SessionState&&) = delete;

    std::vector<ConnectionConfig> connections;
    std::size_t active = 0;
    std::unordered_map<Uuid, std::string> passwords;
    bool live = false;
    WorkerHandle worker;
    Catalog catalog;
    std::optional<TableRef> selected_table;
    std::uint64_t browse_offset = 0;
    std::uint64_t page_size = DEFAULT_PAGE_SIZE;
    std::optional<QueryResult> query_result;
    std::uint64_t result_generation = 0;
    std::optional<QueryResult> browse_result;
    std::uint64_t browse_generation = 0;
    std::string last_sql;
    std::optional<StatementIdentity> running;
    std::optional<StatementIdentity> cancel_requested;
    std::optional<Uuid> connecting;  // the connection whose Connect is not answered yet
    std::uint64_t next_query_id = 0;
    std::deque<HistoryEntry> history;
    SessionStatus status = status::Idle{};
    WorkspaceTab tab = QueryTab;

    bool has_active() const { return active < connections.size(); }
    const ConnectionConfig* active_connection() const { return has_active() ? &connections[active] : nullptr; }

    void connect();
    void run_sql(std::string sql);
    void select_table(std::string schema, std::string table);
    void browse_page();
    // Switching to the Data tab asks for the selected table's rows again.
    void set_tab(WorkspaceTab next);
    // True when cancellation of the running statement, or of a connect still under way,
    // was started.
    bool cancel_running();
    // Installs the document's connection list, following the active connection by id.
    void replace_connections(std::vector<ConnectionConfig> list);
    void apply(WorkerResponse response);

    // Applies every answer already waiting, without blocking.
    void apply_available();
    // Blocks until every outstanding request is answered, applying each in arrival order.
    void apply_all_pending();

private:
    void install_catalog(Catalog next);
    void clear_results();
    bool is_active(const Uuid& id) const { return has_active() && connections[active].id == id; }
    void apply_connected(response::Connected& r);
    void apply_connect_failed(response::ConnectFailed& r);
    void apply_query_finished(response::QueryFinished& r);
    void apply_browse_finished(response::BrowseFinished& r);
};

SessionState new_session_state();

// The demonstration workspace: the sample connected with its first query shown, then
// the two example network connections (not connected).
SessionState startup_sample();

}  // namespace dbc
