#pragma once
// The state operations act on, around a real session on SQLite files in a
// temporary folder.
#include <optional>
#include <set>
#include <string>

#include "actions/execute_operation.hpp"
#include "support/temp_dir.hpp"

namespace dbc::testing {

inline ConnectionConfig sqlite_file(const TempDir& dir, const std::string& name) {
    ConnectionConfig config = ConnectionConfig::fresh(name, EngineKind::Sqlite);
    config.file_path = (dir / (name + ".db")).string();
    return config;
}

struct Workspace {
    SessionState session = new_session_state();
    std::set<std::string> expanded{"main"};
    vorn::ui::FlapMode navigator = vorn::ui::FlapMode::Automatic;
    std::optional<PendingCsvExport> csv;
    TrackedOperation tracked;

    OperationContext context() { return OperationContext{session, expanded, navigator, csv, tracked}; }
    std::expected<void, std::string> execute(const DbClientOperation& op) {
        auto cx = context();
        return execute_operation(cx, op);
    }
    std::string active_id() const { return session.connections[session.active].id.to_string(); }
    // Runs `sql` on the active connection and waits for its answer.
    void run(const std::string& sql) {
        session.run_sql(sql);
        session.apply_all_pending();
    }
};

// Two SQLite files saved; the first selected, connected, holding `things` with three rows.
inline void connect_first(Workspace& w, const TempDir& dir) {
    w.session.connections.push_back(sqlite_file(dir, "first"));
    w.session.connections.push_back(sqlite_file(dir, "second"));
    w.session.active = 0;
    w.session.connect();
    w.session.apply_all_pending();
    w.run("CREATE TABLE things (id INTEGER PRIMARY KEY, label TEXT)");
    w.run("INSERT INTO things (label) VALUES ('a'), ('b'), ('c')");
    w.run("CREATE VIEW first_things AS SELECT * FROM things WHERE id = 1");
}

}  // namespace dbc::testing
