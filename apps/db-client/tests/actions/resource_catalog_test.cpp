// The resource catalog over a real session, a real in-memory document and the
// real shared search catalog.
#include "actions/resource_catalog.hpp"

#include <gtest/gtest.h>

#include <vorn_doc/document.hpp>

#include "doc/db_action.hpp"
#include "workspace_fixture.hpp"

namespace dbc {
namespace {

using testing::TempDir;
using testing::Workspace;
using vorn::actions::ExecutionMode;
using vorn::actions::Resource;

// Builds a document with its schema in place and the given queries saved in order; each save is
// checked, so a failed action fails the calling test.
vorn::doc::Document document_with_queries(std::initializer_list<std::pair<std::string, std::string>> queries) {
    vorn::doc::Document doc;
    ensure_schema(doc);
    for (const auto& [name, sql] : queries) EXPECT_TRUE(apply_db_action(doc, DbAction::save_query(name, sql)));
    return doc;
}

// Projects resources to their kind strings so whole lists compare in one assertion, order
// included.
std::vector<std::string> kinds(const std::vector<Resource>& resources) {
    std::vector<std::string> out;
    for (const auto& r : resources) out.push_back(r.kind);
    return out;
}

std::vector<std::string> verb_ids(const Resource& r) {
    std::vector<std::string> out;
    for (const auto& v : r.verbs) out.push_back(v.id);
    return out;
}

// Returns the first resource of that kind, or null when none has it.
const Resource* find_kind(const std::vector<Resource>& resources, std::string_view kind) {
    for (const auto& r : resources)
        if (r.kind == kind) return &r;
    return nullptr;
}

// With a saved connection but no connected session, the resource list holds only that connection
// and the saved query: no schema, result, transaction or history resources appear. The workspace
// resource is returned separately from the list.
TEST(ResourceCatalog, WithoutALiveConnectionOnlyConnectionsSavedQueriesAndTheWorkspace) {
    TempDir dir;
    Workspace w;
    w.session.connections.push_back(testing::sqlite_file(dir, "one"));
    auto doc = document_with_queries({{"Top", "SELECT 1"}});
    // The arguments are the session, the document, the editor text and a flag; false for the flag
    // leaves connections with only connect, as a later test shows.
    auto built = build_resource_catalog(catalog_inputs(w.session, &doc, "SELECT 1", true));
    EXPECT_EQ(kinds(built.resources), (std::vector<std::string>{"database.connection", "database.saved-query"}));
    EXPECT_EQ(verb_ids(built.resources[0]), (std::vector<std::string>{"connect", "remove", "rename"}));
    EXPECT_EQ(built.workspace.kind, "database.workspace");
    EXPECT_EQ(built.workspace.id, "database");
    EXPECT_EQ(built.workspace.title, "Database");
    // save_query is offered because the entered text is not blank; query is still listed, carrying
    // an unavailable reason rather than being left out.
    ASSERT_EQ(verb_ids(built.workspace), (std::vector<std::string>{"query", "save_query"}));
    const auto& query = built.workspace.verbs[0];
    ASSERT_TRUE(query.unavailable);
    EXPECT_EQ(query.unavailable->code, "not_connected");
    EXPECT_EQ(query.unavailable->message, "Open a saved connection before running SQL");
}

// The order of resources is checked exactly: connections, then database and schema, each relation
// followed by its columns, then result, transaction, history with its entries, and saved queries
// last.
TEST(ResourceCatalog, ConnectedWorkspaceInRegistrationOrder) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    w.run("SELECT label FROM things");
    auto doc = document_with_queries({{"Labels", "SELECT label FROM things"}});
    auto built = build_resource_catalog(catalog_inputs(w.session, &doc, "SELECT 1", true));
    // Ids embed the active connection's id, and the result id also the current generation, so a
    // new result or a different connection gives different ids.
    const std::string conn = w.active_id();
    const std::string gen = std::to_string(w.session.result_generation);

    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& r : built.resources) got.emplace_back(r.kind, r.id);
    std::vector<std::pair<std::string, std::string>> want = {
        {"database.connection", "connection:" + conn},
        {"database.connection", "connection:" + w.session.connections[1].id.to_string()},
        {"database.database", "database/" + conn + "/Connected database"},
        {"database.schema", "schema/" + conn + "/main"},
    };
    // Tables and views in catalog order, each followed by its columns.
    for (const auto& t : w.session.catalog[0].tables) {
        // Tables and views share the relation/ prefix and differ only in kind.
        want.emplace_back(t.is_view ? "database.view" : "database.table", "relation/" + conn + "/main/" + t.name);
        for (const auto& c : t.columns)
            want.emplace_back("database.column", "column/" + conn + "/main/" + t.name + "/" + c.name);
    }
    want.emplace_back("database.query-result", "query-result/" + conn + "/" + gen);
    want.emplace_back("database.transaction", "transaction/" + conn);
    want.emplace_back("database.query-history", "query-history/" + conn);
    for (const auto& h : w.session.history)
        want.emplace_back("database.query-history-entry", "query-history-entry/" + conn + "/" + std::to_string(h.generation));
    // Saved queries are addressed by their document id after a colon, like connections, not by a
    // connection path.
    want.emplace_back("database.saved-query", "saved-query:" + read_saved_queries(doc)[0].id.to_string());
    EXPECT_EQ(got, want);

    // One search entry per resource but the history itself.
    EXPECT_EQ(built.entries.size(), built.resources.size() - 1);
    for (const auto& e : built.entries) {
        EXPECT_EQ(e.address.provider, "Database");
        EXPECT_NE(e.address.resource_kind, "database.query-history");
    }

    const Resource* table = nullptr;
    for (const auto& r : built.resources)
        if (r.id == "relation/" + conn + "/main/things") table = &r;
    ASSERT_NE(table, nullptr);
    // A table offers one tracked verb whose payload equals the encoded BrowseTable operation for
    // that connection, schema and table.
    ASSERT_EQ(table->verbs.size(), 1u);
    EXPECT_EQ(table->verbs[0].label, "Browse rows");
    EXPECT_EQ(table->verbs[0].mode, ExecutionMode::Tracked);
    EXPECT_EQ(table->verbs[0].payload, encode_operation(operation::BrowseTable{conn, "main", "things"}).payload);

    const Resource* tx = find_kind(built.resources, "database.transaction");
    // Begin is the only transaction verb not marked destructive; commit and rollback are, and
    // rollback's payload is a plain RunQuery of ROLLBACK.
    ASSERT_EQ(verb_ids(*tx), (std::vector<std::string>{"begin", "commit", "rollback"}));
    EXPECT_FALSE(tx->verbs[0].destructive);
    EXPECT_TRUE(tx->verbs[1].destructive);
    EXPECT_TRUE(tx->verbs[2].destructive);
    EXPECT_EQ(tx->verbs[2].payload, encode_operation(operation::RunQuery{conn, "ROLLBACK"}).payload);

    const Resource* result = find_kind(built.resources, "database.query-result");
    // The result resource is titled with the same summary that the history entries use.
    EXPECT_EQ(result->title, result_summary(*w.session.query_result));
    EXPECT_EQ(verb_ids(*result), (std::vector<std::string>{"show", "export_csv"}));
}

// Checks the texts each search entry carries: title, subtitle, verb and the words it is found by.
// Tables and views add their kind word, columns add their type, and the result and history entries
// embed the result summary; for example, the things table is found by "main things Table".
TEST(ResourceCatalog, SearchEntriesTexts) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    w.run("SELECT 1");
    auto doc = document_with_queries({{"Daily", "SELECT 2"}});
    // The editor text is empty here, which affects only the workspace verbs, not the indexed
    // entries checked below.
    auto built = build_resource_catalog(catalog_inputs(w.session, &doc, "", true));
    const auto& c = w.session.connections[0];
    const std::string summary = result_summary(*w.session.query_result);
    const std::string gen = std::to_string(w.session.result_generation);

    struct Want {
        std::string kind, title, subtitle, verb, search;
    };
    const Want wants[] = {
        {"database.connection", c.name, connection_target(c), "connect", c.name + " " + connection_target(c)},
        {"database.database", "Connected database", "Active database", "focus", "Connected database"},
        {"database.schema", "main", "Schema in Connected database", "focus", "main"},
        {"database.table", "things", "main.things", "browse", "main things Table"},
        {"database.view", "first_things", "main.first_things", "browse", "main first_things View"},
        {"database.column", "id", "main.things \u00b7 INTEGER", "browse", "main things id INTEGER"},
        {"database.query-result", "Current query result", summary, "show", "query result " + summary},
        {"database.transaction", "Transaction", "Active database", "begin", "transaction begin commit rollback"},
        {"database.query-history-entry", "Query " + gen + " \u00b7 " + summary,
         "Local only \u2014 never shared with collaborators", "run", "query " + gen + " " + summary},
        {"database.saved-query", "Daily", "Collaborative saved query", "run", "Daily"},
    };
    for (const auto& want : wants) {
        const vorn::actions::SearchEntry* found = nullptr;
        for (const auto& e : built.entries)
            if (e.address.resource_kind == want.kind && e.title == want.title) found = &e;
        ASSERT_NE(found, nullptr) << want.kind << " " << want.title;
        EXPECT_EQ(found->subtitle, want.subtitle) << want.kind;
        EXPECT_EQ(found->address.verb, want.verb) << want.kind;
        EXPECT_EQ(found->search_text, want.search) << want.kind;
    }
}

// With the flag false, every connection offers only connect, with no remove or rename.
TEST(ResourceCatalog, DemonstrationConnectionsOfferOnlyConnect) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    auto built = build_resource_catalog(catalog_inputs(w.session, nullptr, "", false));
    for (const auto& r : built.resources)
        if (r.kind == "database.connection") {
            EXPECT_EQ(verb_ids(r), std::vector<std::string>{"connect"});
        }
}

// An UPDATE gives a result without rows, so export_csv is withheld while show stays.
TEST(ResourceCatalog, ResultsWithoutRowsAreShownButNotExported) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    w.run("UPDATE things SET label = 'z' WHERE id = 1");
    auto built = build_resource_catalog(catalog_inputs(w.session, nullptr, "", true));
    const Resource* result = find_kind(built.resources, "database.query-result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(verb_ids(*result), std::vector<std::string>{"show"});
}

// After switching to the second connection and running there, only that connection's history entry
// is offered, though the session's history still holds the first connection's entries too.
TEST(ResourceCatalog, HistoryOfAnotherConnectionIsNotOffered) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    w.run("SELECT 'first'");
    const std::size_t first_entries = w.session.history.size();
    w.session.active = 1;
    w.session.connect();
    w.session.apply_all_pending();
    w.run("SELECT 'second'");
    auto built = build_resource_catalog(catalog_inputs(w.session, nullptr, "", true));
    std::vector<std::string> titles;
    for (const auto& r : built.resources)
        if (r.kind == "database.query-history-entry") titles.push_back(r.title);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(w.session.history.size(), first_entries + 1);
    // The entry title joins the current result generation and the entry's summary with a middle
    // dot.
    EXPECT_EQ(titles[0], "Query " + std::to_string(w.session.result_generation) + " \u00b7 " +
                             w.session.history.back().summary);
}

// Workspace verbs are built from the entered text: query encodes whatever value the caller passes,
// while save_query captures the editor text itself.
TEST(ResourceCatalog, WorkspaceVerbsBuildTheirActionsFromTheEnteredText) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    // The text has surrounding whitespace, so the test can show that save_query stores it
    // untrimmed.
    auto built = build_resource_catalog(catalog_inputs(w.session, nullptr, "  SELECT 7\n", true));
    ASSERT_EQ(verb_ids(built.workspace), (std::vector<std::string>{"query", "save_query"}));
    const auto& query = built.workspace.verbs[0];
    EXPECT_FALSE(query.unavailable);
    EXPECT_TRUE(query.destructive);
    EXPECT_TRUE(query.execution);
    EXPECT_EQ(query.text_parameter->label, "SQL query");
    EXPECT_EQ(query.text_parameter->placeholder, "SELECT \u2026");
    vorn::actions::ActionArgs args;
    args.values["value"] = "SELECT 9";
    // The query verb encodes the "value" argument, here SELECT 9, against the active connection,
    // not the entered text.
    auto encoded = query.encode(args);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, encode_operation(operation::RunQuery{w.active_id(), "SELECT 9"}));

    const auto& save = built.workspace.verbs[1];
    EXPECT_EQ(save.mode, ExecutionMode::DocumentAction);
    EXPECT_EQ(save.text_parameter->label, "Query name");
    EXPECT_EQ(save.text_parameter->placeholder, "Saved query");
    // Encoding with no arguments gives an empty name and a fresh id that parses as a UUID.
    auto saved = save.encode(vorn::actions::ActionArgs{});
    ASSERT_TRUE(saved);
    auto action = decode_db_action(saved->payload);
    ASSERT_TRUE(action);
    const auto& q = std::get<DbAction::SaveQuery>(action->value);
    EXPECT_EQ(q.name, "");
    EXPECT_EQ(q.sql, "  SELECT 7\n");  // the whole text, untrimmed
    EXPECT_TRUE(Uuid::parse(q.id));

    // Empty and whitespace-only text both drop save_query, leaving query alone.
    for (const char* blank : {"", "  \n\t "}) {
        auto none = build_resource_catalog(catalog_inputs(w.session, nullptr, blank, true));
        EXPECT_EQ(verb_ids(none.workspace), std::vector<std::string>{"query"});
    }
}

// With no connections, the saved query's run verb still encodes, with an empty connection id; the
// failure comes only at execution, as an invalid id error.
TEST(ResourceCatalog, SavedQueryRunWithoutASelectedConnectionFails) {
    Workspace w;  // no connections at all
    auto doc = document_with_queries({{"Q", "SELECT 1"}});
    auto built = build_resource_catalog(catalog_inputs(w.session, &doc, "", true));
    ASSERT_EQ(built.resources.size(), 1u);
    const auto& run = built.resources[0].verbs[0];
    EXPECT_EQ(run.payload, encode_operation(operation::RunQuery{"", "SELECT 1"}).payload);
    auto op = decode_operation(run.payload);
    ASSERT_TRUE(op);
    auto r = w.execute(*op);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid database connection id");
    // The saved query offers run and remove, in that order.
    EXPECT_EQ(verb_ids(built.resources[0]), (std::vector<std::string>{"run", "remove"}));
}

// A connected workspace, its document and a catalog refreshed from the editor's text in it.
struct CatalogRig {
    // Declared first, the temporary folder is destroyed last, after the workspace whose SQLite
    // files live in it.
    TempDir dir;
    Workspace w;
    vorn::doc::Document doc;
    ResourceCatalog catalog;
    CatalogRig() {
        testing::connect_first(w, dir);
        ensure_schema(doc);
    }
    // Refreshes from the text stored in the document's editor, so edits through write_editor_text
    // reach the catalog directly.
    std::expected<ResourceCatalog::Refresh, std::string> refresh() {
        return refresh_resource_catalog(catalog, w.session, &doc, read_editor_text(doc), true);
    }
};

// Refresh reports Rebuilt only when its fingerprint of the inputs changes. Editor heads, a new
// result and the active connection count; the selected tab and expanded nodes do not.
TEST(ResourceCatalog, RebuildsOnlyWhenTheFingerprintChanges) {
    CatalogRig rig;
    auto& [dir, w, doc, catalog] = rig;
    using R = ResourceCatalog::Refresh;
    auto refresh = [&] { return rig.refresh(); };
    EXPECT_EQ(refresh(), R::Rebuilt);
    ASSERT_TRUE(catalog.search());
    const auto revision = catalog.search()->revision();
    // An unchanged refresh leaves the search index at the same revision.
    EXPECT_EQ(refresh(), R::Unchanged);
    EXPECT_EQ(catalog.search()->revision(), revision);

    // Typing in the editor changes the heads.
    ASSERT_TRUE(write_editor_text(doc, "SELECT"));
    EXPECT_EQ(refresh(), R::Rebuilt);
    EXPECT_EQ(refresh(), R::Unchanged);
    // Views and tabs are not part of it.
    w.session.set_tab(StructureTab);
    w.expanded.insert("other");
    EXPECT_EQ(refresh(), R::Unchanged);
    // A new result is.
    w.run("SELECT 5");
    EXPECT_EQ(refresh(), R::Rebuilt);
    // So is the choice of connection, which the run verbs carry.
    w.session.active = 1;
    EXPECT_EQ(refresh(), R::Rebuilt);

    // After the rebuilds the index still answers: the first page of up to 50 hits for "things" is
    // not empty.
    const auto page = catalog.search()->query_page("things", 0, 50);
    EXPECT_GT(page.total, 0u);
    EXPECT_EQ(catalog.workspace_resources().size(), 1u);
}

// Typing moves the heads, but only the workspace resource holds the editor's text: the
// indexed resources are kept, and re-indexed once the document's saved queries change.
TEST(ResourceCatalog, TypingRebuildsTheWorkspaceResourceWithoutReindexing) {
    CatalogRig rig;
    auto& [dir, w, doc, catalog] = rig;
    using R = ResourceCatalog::Refresh;
    auto refresh = [&] { return rig.refresh(); };
    ASSERT_EQ(refresh(), R::Rebuilt);
    const auto indexed = catalog.search()->revision();
    const auto entries = catalog.entries().size();

    ASSERT_TRUE(write_editor_text(doc, "SELECT 42"));
    EXPECT_EQ(refresh(), R::Rebuilt);
    // Equal revisions, not just equal content, show that typing caused no re-index.
    EXPECT_EQ(catalog.search()->revision(), indexed);
    EXPECT_EQ(catalog.entries().size(), entries);
    const auto workspace = catalog.workspace_resources();
    ASSERT_EQ(workspace.size(), 1u);
    ASSERT_EQ(verb_ids(workspace[0]), (std::vector<std::string>{"query", "save_query"}));
    // save_query encodes from the rebuilt workspace resource, so its SQL must be the newly typed
    // text.
    auto saved = workspace[0].verbs[1].encode(vorn::actions::ActionArgs{});
    ASSERT_TRUE(saved);
    auto action = decode_db_action(saved->payload);
    ASSERT_TRUE(action);
    EXPECT_EQ(std::get<DbAction::SaveQuery>(action->value).sql, "SELECT 42") << "the text as typed";

    // Saving a query changes what is indexed, so this refresh moves the revision forward.
    ASSERT_TRUE(apply_db_action(doc, DbAction::save_query("Top", "SELECT 1")));
    EXPECT_EQ(refresh(), R::Rebuilt);
    EXPECT_GT(catalog.search()->revision(), indexed);
    EXPECT_NE(find_kind(catalog.resources(), "database.saved-query"), nullptr);
}

TEST(ResourceCatalog, AFailedPublicationIsReportedAndRetried) {
    TempDir dir;
    Workspace w;
    testing::connect_first(w, dir);
    // The shared catalog starts without the Database provider, so publishing into it fails.
    auto shared = std::make_shared<vorn::actions::SearchCatalog>();  // no "Database" provider yet
    ResourceCatalog catalog(shared);
    auto first = refresh_resource_catalog(catalog, w.session, nullptr, "", true);
    ASSERT_FALSE(first);
    // The returned error starts with a fixed prefix, and the catalog keeps the same text for later
    // reads.
    EXPECT_EQ(first.error().rfind("Database search index refresh failed: ", 0), 0u) << first.error();
    EXPECT_EQ(catalog.error(), first.error());
    // Nothing changed, yet the next frame tries again.
    ASSERT_TRUE(shared->add_provider("Database"));
    // The inputs are the same as in the failed call, yet this refresh rebuilds.
    auto second = refresh_resource_catalog(catalog, w.session, nullptr, "", true);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, ResourceCatalog::Refresh::Rebuilt);
    // Success clears the stored error, and the shared catalog now holds entries.
    EXPECT_FALSE(catalog.error());
    EXPECT_GT(shared->stats().entries, 0u);
}

}  // namespace
}  // namespace dbc
