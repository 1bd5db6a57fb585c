/*
 * Holds the client's session state and drives the background worker. connect, run_sql and
 * browse_page send requests, and apply hands each worker response to a handler that updates live,
 * catalog, results, history and status. Responses arrive later than their requests, so every
 * handler first checks that its connection is still the active one. Query and browse answers are
 * also matched against running, cancel_requested, the selected table and the offset, and stale
 * ones are dropped. Passwords live only in the passwords map and are joined onto a copy of the
 * config when connecting.
 */
#include "session/session_state.hpp"

#include <algorithm>
#include <unordered_set>

#include "engines/sqlite/sample.hpp"
#include "engines/statement_watch.hpp"

namespace dbc {

namespace {

// Merges several lambdas into one visitor for std::visit.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

// Idle yields an empty string; every other alternative must have a text member for the generic
// lambda to compile.
std::string status_text(const SessionStatus& status) {
    return std::visit(Overloaded{
                          [](const status::Idle&) { return std::string(); },
                          [](const auto& s) { return s.text; },
                      },
                      status);
}

SessionState::SessionState() : worker(WorkerHandle::spawn()) {}

SessionState new_session_state() { return SessionState(); }

// The sample is the only connection, at index 0, while it connects and runs INITIAL_QUERY. The
// examples are appended afterwards, so they never shift the active index.
SessionState startup_sample() {
    SessionState session;
    session.connections.push_back(sqlite::sample_connection());
    session.active = 0;
    session.connect();
    session.apply_all_pending();
    session.run_sql(std::string(sqlite::INITIAL_QUERY));
    session.apply_all_pending();
    for (auto& example : sqlite::example_connections()) session.connections.push_back(std::move(example));
    return session;
}

// Any new catalog drops the selected table.
void SessionState::install_catalog(Catalog next) {
    catalog = std::move(next);
    selected_table.reset();
}

void SessionState::clear_results() {
    query_result.reset();
    browse_result.reset();
}

// With no active connection nothing is sent to the worker; the session simply becomes not live
// with an empty catalog.
void SessionState::connect() {
    if (!has_active()) {
        live = false;
        install_catalog({});
        return;
    }
    // The password from the map goes only into this copy sent to the worker, so the connections
    // list itself never holds it.
    ConnectionConfig copy = connections[active];
    if (auto it = passwords.find(copy.id); it != passwords.end()) copy.password = it->second;
    live = false;
    // The worker keeps one session: whichever was live is gone once this request is handled.
    for (auto& config : connections) config.connected = false;
    running.reset();
    cancel_requested.reset();
    clear_results();
    install_catalog({});
    status = status::Busy{"Connecting to " + copy.name + "\u2026"};
    // connecting lets cancel_running cancel a pending connect, and lets the connect handlers clear
    // it once the matching answer arrives.
    connecting = copy.id;
    worker.send(request::Connect{std::move(copy)});
}

void SessionState::run_sql(std::string sql) {
    if (!has_active()) {
        status = status::Failed{session_text::NO_LIVE_CONNECTION};
        return;
    }
    // Busy is set first, and each early return below replaces it with a failure.
    status = status::Busy{session_text::RUNNING};
    if (running) {
        status = status::Failed{session_text::ALREADY_RUNNING};
        return;
    }
    // The counter is incremented before use, so 0 is never issued as an id. When it wraps back to
    // 0, the query is refused and the counter stays at 0.
    if (++next_query_id == 0) {
        status = status::Failed{session_text::IDS_EXHAUSTED};
        return;
    }
    const Uuid id = connections[active].id;
    running = StatementIdentity{id, next_query_id};
    // last_sql is kept until the result arrives and is then moved into the history entry.
    last_sql = sql;
    worker.send(request::RunQuery{std::move(sql), id, next_query_id});
}

void SessionState::select_table(std::string schema, std::string table) {
    selected_table = TableRef{std::move(schema), std::move(table)};
    browse_offset = 0;
    browse_page();
}

void SessionState::browse_page() {
    // The request carries the offset so that apply_browse_finished can discard an answer for a
    // page that is no longer current.
    if (!selected_table || !has_active()) return;
    worker.send(request::BrowseTable{selected_table->schema, selected_table->table, connections[active].id,
                                     page_size, browse_offset});
}

void SessionState::set_tab(WorkspaceTab next) {
    tab = next;
    if (tab == DataTab) browse_page();
}

bool SessionState::cancel_running() {
    // When no query is running, a connect still pending for the active connection is cancelled
    // instead. The method returns false when there is nothing to cancel or the worker refuses.
    // cancel_requested is set only if the worker accepted.
    if (!running && connecting && is_active(*connecting)) {
        worker.cancel_connect();
        status = status::Busy{session_text::CANCELLING_CONNECT};
        return true;
    }
    if (!running) return false;
    if (!worker.cancel(running->connection_id, running->query_id)) return false;
    cancel_requested = running;
    status = status::Busy{session_text::CANCELLING};
    return true;
}

void SessionState::replace_connections(std::vector<ConnectionConfig> list) {
    std::unordered_set<Uuid> present;
    for (const auto& config : list) present.insert(config.id);
    // Passwords for ids no longer in the list are dropped from the map.
    std::erase_if(passwords, [&](const auto& entry) { return !present.contains(entry.first); });

    // The document never carries the connected flag; keep what this instance knows.
    for (auto& config : list) {
        config.password.clear();  // passwords stay in the map; connect() adds them to the worker's copy
        auto old = std::find_if(connections.begin(), connections.end(),
                                [&](const ConnectionConfig& c) { return c.id == config.id; });
        if (old != connections.end()) config.connected = old->connected;
    }

    // The active connection is remembered by id, because indices change with the new list. For
    // example, if B was active at index 2 and the new list puts it first, active becomes 0 and the
    // session stays live.
    std::optional<Uuid> active_id;
    if (has_active()) active_id = connections[active].id;
    connections = std::move(list);

    if (active_id) {
        auto found = std::find_if(connections.begin(), connections.end(),
                                  [&](const ConnectionConfig& c) { return c.id == *active_id; });
        if (found != connections.end()) {
            active = static_cast<std::size_t>(found - connections.begin());
            return;
        }
    }
    // Reached when there was no active connection or it is gone. Active falls back to 0 and the
    // live state is torn down; no connect is sent.
    active = 0;
    live = false;
    clear_results();
    install_catalog({});
}

void SessionState::apply(WorkerResponse response) {
    std::visit(Overloaded{
                   [&](response::Connected& r) { apply_connected(r); },
                   [&](response::ConnectFailed& r) { apply_connect_failed(r); },
                   [&](response::QueryFinished& r) { apply_query_finished(r); },
                   [&](response::BrowseFinished& r) { apply_browse_finished(r); },
               },
               response);
}

void SessionState::apply_available() {
    for (auto& response : worker.poll_responses()) apply(std::move(response));
}

void SessionState::apply_all_pending() {
    for (auto& response : worker.wait_responses()) apply(std::move(response));
}

void SessionState::apply_connected(response::Connected& r) {
    // connecting is cleared only for the matching id, so a late answer to an older connect leaves
    // a newer pending one in place.
    if (connecting == r.connection_id) connecting.reset();
    if (!is_active(r.connection_id)) return;  // the user switched away meanwhile
    live = true;
    install_catalog(std::move(r.catalog));
    // Selects the first table that is not a view in the first schema, at offset 0. No browse
    // request is sent here.
    if (!catalog.empty()) {
        const auto& first = catalog.front();
        auto table = std::find_if(first.tables.begin(), first.tables.end(),
                                  [](const CatalogTable& t) { return !t.is_view; });
        if (table != first.tables.end()) {
            selected_table = TableRef{first.name, table->name};
            browse_offset = 0;
        }
    }
    auto& config = connections[active];
    config.connected = true;
    if (config.is_sample) {
        status = status::Idle{};
    } else {
        status = status::Done{"Connected to " + r.name};
    }
}

void SessionState::apply_connect_failed(response::ConnectFailed& r) {
    if (connecting == r.connection_id) connecting.reset();
    if (!is_active(r.connection_id)) return;
    live = false;
    install_catalog({});
    connections[active].connected = false;
    status = status::Failed{std::move(r.error)};
}

// The cancel case is checked first: no result is stored, the history is untouched and last_sql
// keeps its text. The status is Failed only when the error is LOST_WHILE_CANCELLING.
void SessionState::apply_query_finished(response::QueryFinished& r) {
    const StatementIdentity id{r.connection_id, r.query_id};
    if (cancel_requested == id) {
        // A cancelled query leaves the previous result and the history as they were. A
        // cancel the server never answered cost the connection: that is said.
        cancel_requested.reset();
        if (running == id) running.reset();
        if (!is_active(r.connection_id)) return;
        if (!r.result && r.result.error() == LOST_WHILE_CANCELLING)
            status = status::Failed{std::move(r.result.error())};
        else
            status = status::Idle{};
        return;
    }
    // running is cleared before the active check, so a query that finishes after the user switches
    // still frees the slot.
    if (running == id) running.reset();
    if (!is_active(r.connection_id)) return;

    if (!r.result) {
        status = status::Failed{r.notice ? *r.notice + " \u00b7 " + r.result.error() : std::move(r.result.error())};
        // The catalog is assigned directly rather than through install_catalog, so the selected
        // table survives a refresh.
        if (r.catalog) catalog = std::move(*r.catalog);
        return;
    }
    std::string summary = result_summary(*r.result);
    // A notice is joined to the text with a middle dot: notice N and summary S give "N · S".
    status = status::Done{r.notice ? *r.notice + " \u00b7 " + summary : summary};
    query_result = std::move(*r.result);
    // Each stored result gets a new generation, and its history entry records that number.
    ++result_generation;
    history.push_back(HistoryEntry{std::exchange(last_sql, {}), std::move(summary), r.connection_id,
                                   result_generation});
    while (history.size() > HISTORY_LIMIT) history.pop_front();
    if (r.catalog) catalog = std::move(*r.catalog);  // the browsed table stays selected
}

void SessionState::apply_browse_finished(response::BrowseFinished& r) {
    // The connection, the table and the offset must all match the current request. A failed browse
    // keeps the previous browse_result.
    if (!is_active(r.connection_id)) return;
    if (!selected_table || selected_table->schema != r.schema || selected_table->table != r.table) return;
    if (r.offset != browse_offset) return;
    if (!r.result) {
        status = status::Failed{r.notice ? *r.notice + " \u00b7 " + r.result.error() : std::move(r.result.error())};
        return;
    }
    browse_result = std::move(*r.result);
    ++browse_generation;
    // Without a notice, a successful browse leaves the status unchanged.
    if (r.notice) status = status::Done{std::move(*r.notice)};
}

}  // namespace dbc
