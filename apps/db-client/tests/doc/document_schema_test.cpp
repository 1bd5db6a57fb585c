/*
 * Tests how the readers and writers over the shared document turn its root "connections" and
 * "saved_queries" lists and its "editor" map into typed records and editor text. Each test builds
 * a document by hand, often with values of the wrong type, and checks the fallback each reader
 * picks for them. The editor tests also check three things. Reading records no change. Writes
 * splice in only what differs. Two instances opened on one folder keep both sets of edits after
 * they sync.
 */
#include <gtest/gtest.h>

#include "doc/document_schema.hpp"
#include "support/temp_dir.hpp"
#include "vorn_doc/persist.hpp"

using namespace dbc;
namespace vd = vorn::doc;

namespace {

// Wraps a C string as a document string scalar, so test cases can mix strings with integer and
// boolean scalars.
vd::Scalar str(const char* s) { return vd::Scalar{std::string(s)}; }

constexpr const char* ID = "6f1c2b9e-3a4d-4e5f-8a7b-0c1d2e3f4a5b";

// Appends a map to the root list `list_key` (created when missing) and returns it.
vd::ObjId entry(vd::Document& doc, const char* list_key) {
    // as_object yields nothing for a missing key and for a value that is not an object; in both
    // cases put_object sets a fresh list in its place.
    auto list = vd::as_object(doc.get(vd::ROOT, list_key));
    if (!list) list = vd::ObjectRef{*doc.put_object(vd::ROOT, list_key, vd::ObjType::List), vd::ObjType::List};
    // Inserting at index length() appends, so entries are read back in the order the test made
    // them.
    return *doc.insert_object(list->id, doc.length(list->id), vd::ObjType::Map);
}

}  // namespace

// Only maps held in a root list count as entries. A root map, a root string, and a list whose
// items are a string and a nested list each read as no connections.
TEST(ReadConnections, MissingOrIllTypedListShowsNothing) {
    vd::Document doc;
    EXPECT_TRUE(read_connections(doc).empty());
    ASSERT_TRUE(doc.put_object(vd::ROOT, "connections", vd::ObjType::Map));
    EXPECT_TRUE(read_connections(doc).empty());
    ASSERT_TRUE(doc.put(vd::ROOT, "connections", str("oops")));
    EXPECT_TRUE(read_connections(doc).empty());
    auto list = doc.put_object(vd::ROOT, "connections", vd::ObjType::List);
    ASSERT_TRUE(doc.insert(*list, 0, str("not a map")));
    ASSERT_TRUE(doc.insert_object(*list, 1, vd::ObjType::List));
    EXPECT_TRUE(read_connections(doc).empty());
}

TEST(ReadConnections, EveryFieldAndItsFallback) {
    vd::Document doc;
    auto full = entry(doc, "connections");
    ASSERT_TRUE(doc.put(full, "id", str(ID)));
    ASSERT_TRUE(doc.put(full, "name", str("Prod")));
    ASSERT_TRUE(doc.put(full, "engine", str("mysql")));
    ASSERT_TRUE(doc.put(full, "host", str("db.example")));
    ASSERT_TRUE(doc.put(full, "port", std::int64_t{3307}));
    ASSERT_TRUE(doc.put(full, "database", str("shop")));
    ASSERT_TRUE(doc.put(full, "user", str("ann")));
    ASSERT_TRUE(doc.put(full, "file_path", str("/x.db")));
    ASSERT_TRUE(doc.put(full, "removed", false));
    ASSERT_TRUE(doc.put(full, "is_sample", true));

    // This entry has no id, yet it is still returned below. A connection without a readable id
    // gets a made-up one rather than being dropped.
    auto sparse = entry(doc, "connections");
    ASSERT_TRUE(doc.put(sparse, "name", std::int64_t{5}));  // not a string
    ASSERT_TRUE(doc.put(sparse, "removed", str("yes")));    // not a boolean: visible

    auto read = read_connections(doc);
    ASSERT_EQ(read.size(), 2u);
    const ConnectionConfig& c = read[0];
    EXPECT_EQ(c.id.to_string(), ID);
    EXPECT_EQ(c.name, "Prod");
    EXPECT_EQ(c.engine, EngineKind::Mysql);
    EXPECT_EQ(c.host, "db.example");
    EXPECT_EQ(c.port, 3307);
    EXPECT_EQ(c.database, "shop");
    EXPECT_EQ(c.user, "ann");
    EXPECT_EQ(c.file_path, "/x.db");
    EXPECT_TRUE(c.is_sample);
    // password and connected are not taken from the document; they come back empty and false.
    EXPECT_TRUE(c.password.empty());
    EXPECT_FALSE(c.connected);

    const ConnectionConfig& s = read[1];
    EXPECT_EQ(s.name, "");
    // Missing or ill-typed fields fall back: name to "", engine to Postgres, port to 0 and
    // is_sample to false.
    EXPECT_EQ(s.engine, EngineKind::Postgres);
    EXPECT_EQ(s.port, 0);
    EXPECT_FALSE(s.is_sample);
}

TEST(ReadConnections, EngineKeysAndPortsFallBack) {
    struct Case {
        const char* name;
        vd::Scalar engine;
        vd::Scalar port;
        EngineKind want_engine;
        std::uint16_t want_port;
    };
    // Engine keys match only the exact lower-case names; any other string, or a non-string, falls
    // back to Postgres. Ports accept signed or unsigned integers and are kept in 16 bits, so 70000
    // - 65536 = 4464 and -1 wraps to 65535. A string or boolean port reads as 0.
    std::vector<Case> cases = {
        {"sqlite", str("sqlite"), std::int64_t{0}, EngineKind::Sqlite, 0},
        {"postgres", str("postgres"), std::int64_t{5432}, EngineKind::Postgres, 5432},
        {"unknown engine", str("oracle"), std::uint64_t{5432}, EngineKind::Postgres, 5432},
        {"upper-case key", str("MYSQL"), std::int64_t{1}, EngineKind::Postgres, 1},
        {"engine not a string", true, std::int64_t{1}, EngineKind::Postgres, 1},
        {"port 70000 unsigned", str("mysql"), std::uint64_t{70000}, EngineKind::Mysql, 4464},
        {"port 70000 signed", str("mysql"), std::int64_t{70000}, EngineKind::Mysql, 4464},
        {"negative port", str("mysql"), std::int64_t{-1}, EngineKind::Mysql, 65535},
        {"port as string", str("mysql"), str("5432"), EngineKind::Mysql, 0},
        {"port as bool", str("mysql"), true, EngineKind::Mysql, 0},
    };
    for (const auto& c : cases) {
        // A fresh document per case keeps each read down to the single entry made here.
        vd::Document doc;
        auto e = entry(doc, "connections");
        ASSERT_TRUE(doc.put(e, "id", str(ID)));
        ASSERT_TRUE(doc.put(e, "engine", c.engine));
        ASSERT_TRUE(doc.put(e, "port", c.port));
        auto read = read_connections(doc);
        ASSERT_EQ(read.size(), 1u) << c.name;
        EXPECT_EQ(read[0].engine, c.want_engine) << c.name;
        EXPECT_EQ(read[0].port, c.want_port) << c.name;
    }
}

TEST(ReadConnections, RemovedEntriesHideAndUnreadableIdsAreMadeUpPerRead) {
    vd::Document doc;
    auto removed = entry(doc, "connections");
    ASSERT_TRUE(doc.put(removed, "id", str(ID)));
    ASSERT_TRUE(doc.put(removed, "removed", true));
    // Three entries whose id is missing, is not a UUID string, or is an integer. Each one still
    // has a name, so each is read.
    for (auto id : {vd::Scalar{vd::Null{}}, str("not-a-uuid"), vd::Scalar{std::int64_t{7}}}) {
        auto e = entry(doc, "connections");
        if (!std::holds_alternative<vd::Null>(id)) {
            ASSERT_TRUE(doc.put(e, "id", id));
        }
        ASSERT_TRUE(doc.put(e, "name", str("no id")));
    }
    // Heads are taken before reading, so the last check can show that neither read recorded a
    // change.
    auto heads = doc.heads();
    auto first = read_connections(doc);
    auto second = read_connections(doc);
    ASSERT_EQ(first.size(), 3u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].name, "no id");
        // Made-up ids are drawn anew on each read. The same entry gets a different id in the two
        // reads, and never the nil id.
        EXPECT_NE(first[i].id, second[i].id);
        EXPECT_FALSE(first[i].id.is_nil());
    }
    EXPECT_EQ(doc.heads(), heads) << "reading writes nothing";
}

TEST(ReadSavedQueries, SkipsEntriesWithoutAValidId) {
    vd::Document doc;
    EXPECT_TRUE(read_saved_queries(doc).empty());
    auto good = entry(doc, "saved_queries");
    ASSERT_TRUE(doc.put(good, "id", str(ID)));
    ASSERT_TRUE(doc.put(good, "name", str("Top")));
    ASSERT_TRUE(doc.put(good, "sql", str("select 1")));
    // This entry has a valid id but a missing name and an integer sql. It is kept with both fields
    // empty.
    auto no_name = entry(doc, "saved_queries");
    ASSERT_TRUE(doc.put(no_name, "id", str("0f1c2b9e-3a4d-4e5f-8a7b-0c1d2e3f4a5b")));
    ASSERT_TRUE(doc.put(no_name, "sql", std::int64_t{1}));
    auto no_id = entry(doc, "saved_queries");
    ASSERT_TRUE(doc.put(no_id, "name", str("lost")));
    auto bad_id = entry(doc, "saved_queries");
    ASSERT_TRUE(doc.put(bad_id, "id", str("xyz")));
    // It shares the first entry's id but is marked removed, and it is dropped all the same.
    auto removed = entry(doc, "saved_queries");
    ASSERT_TRUE(doc.put(removed, "id", str(ID)));
    ASSERT_TRUE(doc.put(removed, "removed", true));

    auto read = read_saved_queries(doc);
    // Unlike connections, saved queries with a missing or unparseable id are skipped. Of the five
    // entries, only the first two remain.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], (SavedQuery{*Uuid::parse(ID), "Top", "select 1"}));
    EXPECT_EQ(read[1].name, "");
    EXPECT_EQ(read[1].sql, "");
}

TEST(EditorText, ReadingNeverCreatesAndIllTypedValuesAreReplaced) {
    vd::Document doc;
    // Reading an absent editor returns "", and the empty heads show that it created nothing.
    EXPECT_EQ(read_editor_text(doc), "");
    EXPECT_TRUE(doc.heads().empty());

    // A root "editor" holding a string instead of a map also reads as "".
    ASSERT_TRUE(doc.put(vd::ROOT, "editor", str("select 1")));
    EXPECT_EQ(read_editor_text(doc), "");
    // editor_text_object replaces the ill-typed value with a map holding an empty text object, and
    // returns that text's id.
    auto text = editor_text_object(doc);
    auto editor = vd::as_object(doc.get(vd::ROOT, "editor"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->type, vd::ObjType::Map);
    EXPECT_EQ(doc.object_type(text), vd::ObjType::Text);
    EXPECT_EQ(doc.text(text), "");
    auto heads = doc.heads();
    EXPECT_EQ(editor_text_object(doc), text) << "the second call finds the same object";
    EXPECT_EQ(doc.heads(), heads);

    // "sql" holding a string is replaced by a text too.
    vd::Document other;
    // A map whose "sql" is a plain string: the text object takes the place of that value under the
    // same key.
    auto map = other.put_object(vd::ROOT, "editor", vd::ObjType::Map);
    ASSERT_TRUE(other.put(*map, "sql", str("old")));
    auto t = editor_text_object(other);
    EXPECT_EQ(as_object(other.get(*map, "sql"))->id, t);
}

TEST(EditorText, WritesAreMinimalAndRepeatsWriteNothing) {
    vd::Document doc;
    ASSERT_TRUE(write_editor_text(doc, "select * from t"));
    EXPECT_EQ(read_editor_text(doc), "select * from t");
    // Writing the same text again is compared with the current text and records no change, so the
    // heads stay put.
    auto heads = doc.heads();
    ASSERT_TRUE(write_editor_text(doc, "select * from t"));
    EXPECT_EQ(doc.heads(), heads);
    ASSERT_TRUE(write_editor_text(doc, "select * from t2"));
    EXPECT_EQ(read_editor_text(doc), "select * from t2");
    // A lone 0xFF byte is not valid UTF-8. The write reports false and leaves the text as it was.
    EXPECT_FALSE(write_editor_text(doc, "\xFF"));
    EXPECT_EQ(read_editor_text(doc), "select * from t2");
}

TEST(EditorText, TwoInstancesOnOneWorkspaceKeepBothEdits) {
    dbc::testing::TempDir dir;
    auto a = vd::persist::open_folder(dir.path());
    ASSERT_TRUE(a);
    ASSERT_TRUE(write_editor_text(*a, "select a\nfrom t\nwhere x = 1"));
    // b opens the folder after a has written, so it starts from a's first text.
    auto b = vd::persist::open_folder(dir.path());
    ASSERT_TRUE(b);
    ASSERT_EQ(read_editor_text(*b), "select a\nfrom t\nwhere x = 1");
    // a changes only the first line and b only the third. Each write splices in just the
    // characters that differ, so the sync merges both changes into one text.
    ASSERT_TRUE(write_editor_text(*a, "select a, b\nfrom t\nwhere x = 1"));
    ASSERT_TRUE(write_editor_text(*b, "select a\nfrom t\nwhere x = 2"));
    a->sync();
    b->sync();
    EXPECT_EQ(read_editor_text(*a), "select a, b\nfrom t\nwhere x = 2");
    EXPECT_EQ(read_editor_text(*b), read_editor_text(*a));
}

TEST(EditorText, InstancesStartingBeforeSeeingEachOtherShareOneEditorText) {
    // Both create the schema before either has seen the other: one text, both edits kept.
    dbc::testing::TempDir dir;
    auto a = vd::persist::open_folder(dir.path());
    auto b = vd::persist::open_folder(dir.path());
    ASSERT_TRUE(a && b);
    // Neither instance has synced yet, but both arrive at the same text object id. Later splices
    // therefore land in one text rather than in two competing ones.
    auto ta = editor_text_object(*a);
    auto tb = editor_text_object(*b);
    EXPECT_EQ(ta, tb);
    ASSERT_TRUE(splice_editor_text(*a, 0, 0, "select 1;"));
    ASSERT_TRUE(splice_editor_text(*b, 0, 0, "select 2;"));
    a->sync();
    b->sync();
    std::string merged = read_editor_text(*a);
    EXPECT_EQ(merged, read_editor_text(*b));
    // Both 9-character inserts at offset 0 survive, so 9 + 9 = 18. Their order is not fixed, so
    // the test checks only that each is present.
    EXPECT_EQ(merged.size(), 18u) << merged;
    EXPECT_NE(merged.find("select 1;"), std::string::npos) << merged;
    EXPECT_NE(merged.find("select 2;"), std::string::npos) << merged;
    EXPECT_EQ(read_connections(*a), read_connections(*b));

    // A third launch finds the same objects and adds no genesis of its own.
    auto c = vd::persist::open_folder(dir.path());
    ASSERT_TRUE(c);
    auto heads = c->heads();
    // Finding the text in a third instance adds no heads, so the schema is not created again.
    EXPECT_EQ(editor_text_object(*c), ta);
    EXPECT_EQ(c->heads(), heads);
    EXPECT_TRUE(c->health().ok()) << c->health().summary();
}

TEST(EditorText, EditorSplicesKeepARemoteEditTheEditorHasNotSeen) {
    vd::Document a;
    ASSERT_TRUE(write_editor_text(a, "select 1"));
    vd::Document b;
    b.apply_changes(a.changes());
    // b's editor has its caret after "select 1" when a's remote edit arrives; the caret
    // is an anchor, so the keystroke lands where the user typed it.
    auto caret = b.cursor_at(editor_text_object(b), 8, vd::Gravity::Left);
    ASSERT_TRUE(caret);
    ASSERT_TRUE(splice_editor_text(a, 0, 0, "-- note\n"));
    b.apply_changes(a.changes_since(b.heads()));
    // The anchor moved with the remote insert: 8 for "select 1" plus 8 for "-- note\n" gives 16.
    auto at = b.cursor_position(editor_text_object(b), *caret);
    ASSERT_EQ(at, 16u);
    ASSERT_TRUE(splice_editor_text(b, *at, 0, "0"));
    EXPECT_EQ(read_editor_text(b), "-- note\nselect 10");
    // The text is now 17 characters long, so offset 99 is refused and nothing changes.
    EXPECT_FALSE(splice_editor_text(b, 99, 0, "x")) << "out of range";
    EXPECT_FALSE(splice_editor_text(b, 0, 0, "\xFF"));
    EXPECT_EQ(read_editor_text(b), "-- note\nselect 10");
}
