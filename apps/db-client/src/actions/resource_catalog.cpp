/*
 * Builds the searchable resource catalog from the session state and the document's saved queries,
 * and republishes it only when its inputs change. catalog_inputs takes a snapshot of the session,
 * the saved queries, the editor text and the document heads. build_resource_catalog turns that
 * snapshot into resources whose verbs carry encoded operations or document actions, together with
 * their search entries. ResourceCatalog::refresh compares two fingerprints to choose between doing
 * nothing, rebuilding only the workspace resource, and publishing everything again. The workspace
 * resource is always kept out of the search index.
 */
#include "actions/resource_catalog.hpp"

#include <vorn_doc/document.hpp>

#include "actions/db_client_operation.hpp"
#include "doc/db_action.hpp"

namespace dbc {

namespace va = vorn::actions;
using va::ExecutionMode;

namespace {

std::string_view bool_text(bool b) { return b ? "true" : "false"; }

// Only the six ASCII whitespace characters count as blank, so an empty text is blank too.
bool has_non_blank(std::string_view text) {
    return text.find_first_not_of(" \t\n\r\f\v") != std::string_view::npos;
}

// A verb that sends `encoded` when invoked.
va::ActionSpec encoded_verb(std::string id, std::string label, ExecutionMode mode, bool destructive,
                            va::EncodedAction encoded) {
    // The type and payload are moved out of encoded, so callers hand over an encoding they no
    // longer need.
    va::ActionSpec verb;
    verb.id = std::move(id);
    verb.label = std::move(label);
    verb.mode = mode;
    verb.action_type = std::move(encoded.type);
    verb.payload = std::move(encoded.payload);
    verb.destructive = destructive;
    return verb;
}

va::ActionSpec operation_verb(std::string id, std::string label, ExecutionMode mode, bool destructive,
                              const DbClientOperation& op) {
    return encoded_verb(std::move(id), std::move(label), mode, destructive, encode_operation(op));
}

// Document verbs always run in DocumentAction mode, which the operation hooks leave to another
// handler.
va::ActionSpec document_verb(std::string id, std::string label, bool destructive, const DbAction& action) {
    return encoded_verb(std::move(id), std::move(label), ExecutionMode::DocumentAction, destructive,
                        encode_db_action(action));
}

// Appends resources and entries to the BuiltCatalog it was given. Callers finish with each
// reference returned by add before calling add again.
class Builder {
public:
    explicit Builder(BuiltCatalog& out) : out_(out) {}

    va::Resource& add(std::string kind, std::string id, std::string title) {
        out_.resources.push_back(va::Resource{std::move(kind), std::move(id), std::move(title), {}});
        return out_.resources.back();
    }
    // The entry points back at its resource by provider, kind and id; verb is the id of the verb
    // the entry invokes.
    void entry(const va::Resource& r, std::string title, std::string subtitle, std::string verb,
               std::string search_text) {
        out_.entries.push_back(va::SearchEntry{std::move(title), std::move(subtitle),
                                               va::ActionAddress{std::string(SEARCH_PROVIDER), r.kind, r.id,
                                                                 std::move(verb)},
                                               std::move(search_text)});
    }

private:
    BuiltCatalog& out_;
};

// An empty database name falls back to a generic title.
std::string database_title(const ConnectionConfig& c) {
    return c.database.empty() ? std::string("Connected database") : c.database;
}

// The Run SQL verb is always present. It is marked unavailable instead of being dropped when no
// connection is live, and its text parameter encodes a RunQuery for the selected_id captured here.
va::Resource workspace_resource(const CatalogInputs& in, bool connected, const std::string& selected_id) {
    va::Resource ws{"database.workspace", "database", "Database", {}};

    va::ActionSpec query;
    query.id = "query";
    query.label = "Run SQL";
    query.mode = ExecutionMode::Tracked;
    query.action_type = std::string(DB_OPERATION_TYPE);
    query.destructive = true;
    query.execution = va::ExecutionSetting{};
    query.text_parameter = va::TextParameter{"SQL query", "SELECT \u2026", [selected_id](std::string_view text) {
                                                 return encode_operation(
                                                     operation::RunQuery{selected_id, std::string(text)});
                                             }};
    if (!connected)
        query.unavailable = va::VerbUnavailable{std::string(catalog_text::NOT_CONNECTED_CODE),
                                                std::string(catalog_text::NOT_CONNECTED)};
    ws.verbs.push_back(std::move(query));

    // The save verb exists only while the editor holds non-blank text, and it captures that text
    // by value. The workspace resource must therefore be rebuilt whenever the editor changes.
    if (has_non_blank(in.editor_text)) {
        va::ActionSpec save;
        save.id = "save_query";
        save.label = "Save current query";
        save.mode = ExecutionMode::DocumentAction;
        save.action_type = std::string(DB_ACTION_TYPE);
        save.text_parameter = va::TextParameter{"Query name", "Saved query", [sql = in.editor_text](std::string_view name) {
                                                    return encode_db_action(DbAction::save_query(std::string(name), sql));
                                                }};
        ws.verbs.push_back(std::move(save));
    }
    return ws;
}

}  // namespace

CatalogInputs catalog_inputs(const SessionState& session, const vorn::doc::Document* doc,
                             std::string_view editor_text, bool connection_changes_allowed) {
    // Without a document, the saved queries and the heads stay empty.
    CatalogInputs in{session, {}, std::string(editor_text), {}, connection_changes_allowed};
    if (doc) {
        in.saved_queries = read_saved_queries(*doc);
        for (const auto& head : doc->heads()) {
            // The heads are joined as hex strings separated by commas, in the order doc->heads()
            // returns them.
            if (!in.heads.empty()) in.heads += ',';
            in.heads += vorn::doc::to_hex(head);
        }
    }
    return in;
}

namespace {

// The fingerprint after its heads: everything the indexed resources are built from except
// the document's saved queries, which the heads stand for.
std::string fingerprint_body(const CatalogInputs& in) {
    const SessionState& s = in.session;
    std::string f = "active:";
    f += bool_text(s.has_active());
    // Which connection is selected decides the id the run verbs carry.
    if (s.has_active()) f += "=" + s.connections[s.active].id.to_string();
    f += ":connected:";
    f += bool_text(s.live);
    // Each connection contributes its id, name, target and connected flag, so connecting or
    // renaming any of them changes the fingerprint.
    for (const auto& c : s.connections) {
        f += "connection:" + c.id.to_string() + ":" + c.name + ":" + connection_target(c) + ":";
        f += bool_text(c.connected);
    }
    for (const auto& schema : s.catalog) {
        for (const auto& t : schema.tables) {
            f += "relation:" + t.name + ":" + (t.is_view ? "View" : "Table");
            for (const auto& col : t.columns) f += "column:" + col.name + ":" + col.data_type;
        }
    }
    // Only the ids and names of saved queries enter here; their SQL appears only in
    // document_content.
    for (const auto& q : in.saved_queries) f += "saved-query:" + q.id.to_string() + ":" + q.name;
    if (s.query_result) f += "query-result:" + std::to_string(s.result_generation) + ":" + result_summary(*s.query_result);
    for (const auto& h : s.history)
        f += "history:" + h.connection_id.to_string() + ":" + std::to_string(h.generation) + ":" + h.summary;
    f += "connection-mutations:";
    f += bool_text(in.connection_changes_allowed);
    return f;
}

// Whatever else the indexed resources carry from the document: the saved queries' texts.
std::string document_content(const CatalogInputs& in) {
    // Lengths prefix the name and the SQL so that concatenated queries stay unambiguous. For
    // example, name "abc" and SQL "SELECT 1" give "<id>:3:abc:8:SELECT 1".
    std::string f;
    for (const auto& q : in.saved_queries)
        f += q.id.to_string() + ":" + std::to_string(q.name.size()) + ":" + q.name + ":" + std::to_string(q.sql.size()) + ":" + q.sql;
    return f;
}

std::string with_heads(const std::string& heads, const std::string& body) { return "heads:" + heads + body; }

// Counts as connected only with a selected connection that is also live.
bool is_connected(const SessionState& s) { return s.has_active() && s.live; }
std::string active_connection_id(const SessionState& s) {
    return s.has_active() ? s.connections[s.active].id.to_string() : std::string();
}

}  // namespace

// Produces the same string that refresh stores as fingerprint_.
std::string catalog_fingerprint(const CatalogInputs& in) { return with_heads(in.heads, fingerprint_body(in)); }

// Connections and saved queries are listed in every case. The database, its schemas, tables and
// columns, the current result, the transaction verbs and the history appear only while connected.
BuiltCatalog build_resource_catalog(const CatalogInputs& in) {
    const SessionState& s = in.session;
    BuiltCatalog out;
    Builder b(out);

    for (const auto& c : s.connections) {
        const std::string id = c.id.to_string();
        // Resource ids include the connection id, so resources of different connections do not
        // collide.
        auto& r = b.add("database.connection", "connection:" + id, c.name);
        r.verbs.push_back(operation_verb("connect", "Connect", ExecutionMode::Tracked, false, operation::Connect{id}));
        // Removing and renaming are document actions, offered only when connection changes are
        // allowed.
        if (in.connection_changes_allowed) {
            r.verbs.push_back(document_verb("remove", "Remove saved connection", true, DbAction::remove_connection(c.id)));
            va::ActionSpec rename;
            rename.id = "rename";
            rename.label = "Rename";
            rename.mode = ExecutionMode::DocumentAction;
            rename.action_type = std::string(DB_ACTION_TYPE);
            rename.text_parameter = va::TextParameter{"Connection name", c.name, [cid = c.id](std::string_view name) {
                                                          return encode_db_action(
                                                              DbAction::rename_connection(cid, std::string(name)));
                                                      }};
            r.verbs.push_back(std::move(rename));
        }
        const std::string target = connection_target(c);
        b.entry(r, c.name, target, "connect", c.name + " " + target);
    }

    const bool connected = is_connected(s);
    const std::string conn = active_connection_id(s);
    if (connected) {
        const std::string db_title = database_title(s.connections[s.active]);
        // The database resource's id includes its title as well as the connection id.
        auto& db = b.add("database.database", "database/" + conn + "/" + db_title, db_title);
        db.verbs.push_back(operation_verb("focus", "Show database", ExecutionMode::Immediate, false,
                                          operation::FocusCatalog{conn, std::nullopt}));
        b.entry(db, db_title, "Active database", "focus", db_title);

        for (const auto& schema : s.catalog) {
            auto& sr = b.add("database.schema", "schema/" + conn + "/" + schema.name, schema.name);
            sr.verbs.push_back(operation_verb("focus", "Show schema", ExecutionMode::Immediate, false,
                                              operation::FocusCatalog{conn, schema.name}));
            b.entry(sr, schema.name, "Schema in " + db_title, "focus", schema.name);

            for (const auto& t : schema.tables) {
                // The browse verb is built once and copied to the table and to each of its
                // columns, so a column entry browses the whole table.
                const va::ActionSpec browse =
                    operation_verb("browse", "Browse rows", ExecutionMode::Tracked, false,
                                   operation::BrowseTable{conn, schema.name, t.name});
                const std::string rel = schema.name + "/" + t.name;
                auto& tr = b.add(t.is_view ? "database.view" : "database.table", "relation/" + conn + "/" + rel, t.name);
                tr.verbs.push_back(browse);
                b.entry(tr, t.name, schema.name + "." + t.name, "browse",
                        schema.name + " " + t.name + " " + (t.is_view ? "View" : "Table"));
                for (const auto& col : t.columns) {
                    auto& cr = b.add("database.column", "column/" + conn + "/" + rel + "/" + col.name, col.name);
                    cr.verbs.push_back(browse);
                    b.entry(cr, col.name, schema.name + "." + t.name + " \u00b7 " + col.data_type, "browse",
                            schema.name + " " + t.name + " " + col.name + " " + col.data_type);
                }
            }
        }

        if (s.query_result) {
            const std::string gen = std::to_string(s.result_generation);
            const std::string summary = result_summary(*s.query_result);
            auto& qr = b.add("database.query-result", "query-result/" + conn + "/" + gen, summary);
            qr.verbs.push_back(operation_verb("show", "Show query result", ExecutionMode::Immediate, false,
                                              operation::ShowResult{conn, s.result_generation}));
            // Export is offered only for a result that returned rows; Show is offered for any
            // result.
            if (s.query_result->returned_rows)
                qr.verbs.push_back(operation_verb("export_csv", "Export CSV", ExecutionMode::Tracked, false,
                                                  operation::ExportCsv{conn, s.result_generation}));
            b.entry(qr, "Current query result", summary, "show", "query result " + summary);
        }

        auto& tx = b.add("database.transaction", "transaction/" + conn, "Transaction");
        // The transaction verbs are plain RunQuery operations with fixed SQL; only commit and
        // rollback are marked destructive.
        tx.verbs.push_back(operation_verb("begin", "Begin transaction", ExecutionMode::Tracked, false,
                                          operation::RunQuery{conn, "BEGIN"}));
        tx.verbs.push_back(operation_verb("commit", "Commit transaction", ExecutionMode::Tracked, true,
                                          operation::RunQuery{conn, "COMMIT"}));
        tx.verbs.push_back(operation_verb("rollback", "Roll back transaction", ExecutionMode::Tracked, true,
                                          operation::RunQuery{conn, "ROLLBACK"}));
        b.entry(tx, "Transaction", "Active database", "begin", "transaction begin commit rollback");

        // A container resource with no verbs and no search entry.
        b.add("database.query-history", "query-history/" + conn, "Local query history");

        const Uuid active_id = s.connections[s.active].id;
        // Only history entries of the active connection are listed.
        for (const auto& h : s.history) {
            if (h.connection_id != active_id) continue;
            const std::string gen = std::to_string(h.generation);
            auto& hr = b.add("database.query-history-entry", "query-history-entry/" + conn + "/" + gen,
                             "Query " + gen + " \u00b7 " + h.summary);
            hr.verbs.push_back(operation_verb("run", "Run historical query", ExecutionMode::Tracked, true,
                                              operation::RunHistory{conn, h.generation}));
            b.entry(hr, hr.title, std::string(catalog_text::HISTORY_NOTE), "run", "query " + gen + " " + h.summary);
        }
    }

    // A saved query's run verb carries the id of whichever connection was active when the catalog
    // was built.
    for (const auto& q : in.saved_queries) {
        auto& qr = b.add("database.saved-query", "saved-query:" + q.id.to_string(), q.name);
        qr.verbs.push_back(operation_verb("run", "Run saved query", ExecutionMode::Tracked, true,
                                          operation::RunQuery{conn, q.sql}));
        qr.verbs.push_back(document_verb("remove", "Remove saved query", true, DbAction::remove_query(q.id)));
        b.entry(qr, q.name, std::string(catalog_text::SAVED_QUERY_NOTE), "run", q.name);
    }

    // The workspace resource is built last and kept apart from out.resources, so it never reaches
    // the search index.
    out.workspace = workspace_resource(in, connected, conn);
    return out;
}

// Stays empty until a first refresh has succeeded.
std::vector<va::Resource> ResourceCatalog::workspace_resources() const {
    if (!built_once_) return {};
    return {built_.workspace};
}

// Returns Unchanged when neither the heads nor the body moved. It returns Rebuilt after a
// workspace-only or full rebuild, and an error when publishing fails.
std::expected<ResourceCatalog::Refresh, std::string> ResourceCatalog::refresh(const CatalogInputs& in) {
    const std::string body = fingerprint_body(in);
    std::string fingerprint = with_heads(in.heads, body);
    // Both checks require an earlier successful build; before that, every call builds everything.
    if (search_ && built_once_ && fingerprint == fingerprint_) return Refresh::Unchanged;
    std::string content = body + document_content(in);
    // When only the heads moved, content_ is already equal, so only fingerprint_ is updated.
    if (search_ && built_once_ && content == content_) {
        // Only the document moved, and not in what the indexed resources show: typing in
        // the editor. Indexing them again would cost each keystroke milliseconds per hundred
        // tables; the workspace resource, which carries the editor's text, is rebuilt.
        built_.workspace = workspace_resource(in, is_connected(in.session), active_connection_id(in.session));
        fingerprint_ = std::move(fingerprint);
        return Refresh::Rebuilt;
    }
    // The search catalog is created on the first full build, with this single provider.
    if (!search_) search_ = std::make_shared<va::SearchCatalog>(std::vector<std::string>{std::string(SEARCH_PROVIDER)});
    BuiltCatalog next = build_resource_catalog(in);
    // The workspace resource is searched beside the catalog, not in it.
    auto published = search_->replace_provider(SEARCH_PROVIDER, next.entries, next.resources);
    // On failure, fingerprint_, content_ and built_ keep their previous values, so the next
    // refresh tries again; error_ holds the message.
    if (!published) {
        error_ = std::string(catalog_text::REFRESH_FAILED) + published.error().text;
        return std::unexpected(*error_);
    }
    // The new state is committed only after publishing succeeded.
    fingerprint_ = std::move(fingerprint);
    content_ = std::move(content);
    built_ = std::move(next);
    built_once_ = true;
    error_.reset();
    return Refresh::Rebuilt;
}

std::expected<ResourceCatalog::Refresh, std::string> refresh_resource_catalog(ResourceCatalog& catalog,
                                                                              const SessionState& session,
                                                                              const vorn::doc::Document* doc,
                                                                              std::string_view editor_text,
                                                                              bool connection_changes_allowed) {
    // Takes a fresh snapshot of the inputs and refreshes the catalog in one call.
    return catalog.refresh(catalog_inputs(session, doc, editor_text, connection_changes_allowed));
}

}  // namespace dbc
