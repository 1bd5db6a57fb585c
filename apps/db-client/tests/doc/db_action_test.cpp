/*
 * Tests the DbAction codec and apply_db_action on a vorn::doc Document. Encoding gives the type
 * "db_client.action" and a JSON object keyed by the variant name. Decoding must accept that form
 * and others, and reject bad shapes with a precise message. Applying an action edits the
 * "connections" and saved-query lists, records at most one change, records nothing when no value
 * would change, and marks entries removed instead of deleting them. The last test merges two
 * documents that each made their own list and checks that both sides end up the same.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "doc/db_action.hpp"
#include "doc/document_schema.hpp"

using namespace dbc;
namespace vd = vorn::doc;

namespace {

// A lower-case id. The absent-id test upper-cases it to show that ids match only byte for byte.
constexpr const char* ID = "6f1c2b9e-3a4d-4e5f-8a7b-0c1d2e3f4a5b";

// Every call uses the same ID, so repeated adds target one entry. Fields go in encoding order: id,
// name, engine, host, port, database, user, file_path, with file_path empty.
DbAction add(const char* name, const char* host = "h", std::uint16_t port = 5432) {
    return {DbAction::AddConnection{ID, name, "postgres", host, port, "db", "u", ""}};
}

// ASSERT_TRUE in a helper returns only from the helper. The calling test goes on, but the failure
// is still recorded.
void apply_ok(vd::Document& doc, const DbAction& a) {
    auto r = apply_db_action(doc, a);
    ASSERT_TRUE(r) << r.error();
}

}  // namespace

// Each variant must encode with its fields in declaration order, exactly matching the string, and
// decode back to an equal action.
TEST(DbActionCodec, EncodesEachVariantWithFieldsInOrder) {
    struct Case {
        DbAction action;
        const char* json;
    };
    std::vector<Case> cases = {
        {{DbAction::AddConnection{"i", "n", "mysql", "h", 3306, "d", "u", "f"}},
         R"({"AddConnection":{"id":"i","name":"n","engine":"mysql","host":"h","port":3306,"database":"d","user":"u","file_path":"f"}})"},
        {{DbAction::RemoveConnection{"i"}}, R"({"RemoveConnection":{"id":"i"}})"},
        {{DbAction::RenameConnection{"i", "new"}}, R"({"RenameConnection":{"id":"i","name":"new"}})"},
        {{DbAction::SaveQuery{"i", "n", "select \"x\""}}, R"({"SaveQuery":{"id":"i","name":"n","sql":"select \"x\""}})"},
        {{DbAction::RemoveQuery{"i"}}, R"({"RemoveQuery":{"id":"i"}})"},
    };
    for (const auto& c : cases) {
        EncodedAction e = encode_db_action(c.action);
        EXPECT_EQ(e.type, "db_client.action");
        EXPECT_EQ(e.payload, c.json);
        auto back = decode_db_action(e.payload);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, c.action);
    }
}

// The array form is positional in field order, while the object form takes any order and ignores
// unknown members such as "extra". A port of 65535, the top of u16, is accepted, and so is an
// empty name.
TEST(DbActionCodec, AcceptsArraysAnyFieldOrderAndExtraMembers) {
    struct Case {
        const char* json;
        DbAction want;
    };
    std::vector<Case> cases = {
        {R"({"AddConnection":["i","n","sqlite","h",0,"d","u","/f.db"]})",
         {DbAction::AddConnection{"i", "n", "sqlite", "h", 0, "d", "u", "/f.db"}}},
        {R"({"RenameConnection":{"name":"b","id":"a"}})", {DbAction::RenameConnection{"a", "b"}}},
        {R"({"RemoveQuery":["q"]})", {DbAction::RemoveQuery{"q"}}},
        {R"({"SaveQuery":{"sql":"s","id":"i","name":"","extra":1}})", {DbAction::SaveQuery{"i", "", "s"}}},
        {R"({"AddConnection":{"id":"i","name":"n","engine":"x","host":"h","port":65535,"database":"d","user":"u","file_path":""}})",
         {DbAction::AddConnection{"i", "n", "x", "h", 65535, "d", "u", ""}}},
    };
    for (const auto& c : cases) {
        auto got = decode_db_action(c.json);
        ASSERT_TRUE(got) << c.json << ": " << got.error();
        EXPECT_EQ(*got, c.want) << c.json;
    }
}

// Messages are matched as substrings. Array length errors give the count found and needed. The
// port must be an integer from 0 to 65535, so a string, 70000, −1 and 1.5 all fail. Variant names
// are case-sensitive. The payload must be an object with exactly one key, so {}, two keys or an
// array fail.
TEST(DbActionCodec, RefusesWrongShapesWithTheReadersMessage) {
    struct Case {
        const char* json;
        const char* message;  // expected substring
    };
    std::vector<Case> cases = {
        {"not json", "parse error"},
        {"", "parse error"},
        {R"({"RemoveConnection":{"id":"i"})", "parse error"},
        {R"({"AddConnection":["i"]})", "invalid length 1, expected struct variant DbAction::AddConnection with 8 elements"},
        {R"({"RemoveConnection":[]})", "invalid length 0, expected struct variant DbAction::RemoveConnection with 1 element"},
        {R"({"RenameConnection":["i"]})", "expected struct variant DbAction::RenameConnection with 2 elements"},
        {R"({"SaveQuery":["i","n"]})", "expected struct variant DbAction::SaveQuery with 3 elements"},
        {R"({"RemoveQuery":[]})", "expected struct variant DbAction::RemoveQuery with 1 element"},
        {R"({"RemoveQuery":["a","b"]})", "expected struct variant DbAction::RemoveQuery with 1 element"},
        {R"({"RenameConnection":{"id":"i"}})", "missing field `name`"},
        {R"({"RemoveConnection":{"id":5}})", "invalid type: integer `5`, expected a string"},
        {R"({"RemoveConnection":{"id":null}})", "invalid type: null, expected a string"},
        {R"({"AddConnection":["i","n","e","h","5432","d","u","f"]})", "invalid type: string \"5432\", expected u16"},
        {R"({"AddConnection":["i","n","e","h",70000,"d","u","f"]})", "invalid value: integer `70000`, expected u16"},
        {R"({"AddConnection":["i","n","e","h",-1,"d","u","f"]})", "invalid value: integer `-1`, expected u16"},
        {R"({"AddConnection":["i","n","e","h",1.5,"d","u","f"]})", "invalid type: floating point `1.5`, expected u16"},
        {R"({"DropTable":{"id":"i"}})", "unknown variant `DropTable`, expected one of `AddConnection`"},
        {R"({"removeconnection":{"id":"i"}})", "unknown variant `removeconnection`"},
        {R"({"RemoveConnection":"i"})", "invalid type: string \"i\", expected struct variant DbAction::RemoveConnection"},
        {R"(["RemoveConnection",{"id":"i"}])", "invalid type: sequence, expected enum DbAction"},
        {R"({})", "expected enum DbAction"},
        {R"({"RemoveQuery":{"id":"a"},"RemoveConnection":{"id":"b"}})", "expected enum DbAction"},
        {"42", "invalid type: integer `42`, expected enum DbAction"},
    };
    for (const auto& c : cases) {
        auto got = decode_db_action(c.json);
        ASSERT_FALSE(got) << c.json;
        EXPECT_NE(got.error().find(c.message), std::string::npos) << c.json << " gave: " << got.error();
    }
}

TEST(DbActionCodec, BuildersNeverCarryThePassword) {
    ConnectionConfig c = ConnectionConfig::fresh("Prod", EngineKind::Mysql);
    c.password = "hunter2-secret";
    c.database = "shop";
    // add_connection copies the config but leaves the password behind. A fresh Mysql config gives
    // localhost, 3306 and an empty user, as the expected value shows.
    DbAction a = DbAction::add_connection(c);
    EXPECT_EQ(a, (DbAction{DbAction::AddConnection{c.id.to_string(), "Prod", "mysql", "localhost", 3306, "shop", "", ""}}));
    EXPECT_EQ(encode_db_action(a).payload.find("hunter2"), std::string::npos);

    // The saved document bytes are searched for the password, so no field can hold it, even in
    // another form.
    vd::Document doc;
    apply_ok(doc, a);
    auto bytes = doc.save();
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), c.password.begin(), c.password.end()), bytes.end());

    // Each save_query call makes a new id that parses as a Uuid, so two identical saves are two
    // entries.
    auto q1 = std::get<DbAction::SaveQuery>(DbAction::save_query("", "select 1").value);
    auto q2 = std::get<DbAction::SaveQuery>(DbAction::save_query("", "select 1").value);
    EXPECT_NE(q1.id, q2.id);
    EXPECT_TRUE(Uuid::parse(q1.id));
    // rename_connection stores the id in its to_string form.
    EXPECT_EQ(std::get<DbAction::RenameConnection>(DbAction::rename_connection(c.id, "x").value).id, c.id.to_string());
}

// The first add creates the list and an entry with nine keys, including "removed" set to false.
TEST(ApplyDbAction, AddCreatesTheListAndRepeatingChangesNothing) {
    vd::Document doc;
    apply_ok(doc, add("First"));
    auto read = read_connections(doc);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].id.to_string(), ID);
    EXPECT_EQ(read[0].name, "First");
    EXPECT_EQ(read[0].port, 5432);
    auto list = vd::as_object(doc.get(vd::ROOT, "connections"));
    auto entry = vd::as_object(doc.get(list->id, 0));
    EXPECT_EQ(doc.keys(entry->id), (std::vector<std::string>{"database", "engine", "file_path", "host", "id", "name",
                                                             "port", "removed", "user"}));
    EXPECT_EQ(vd::as_int(doc.get(entry->id, "port")), 5432) << "port is a signed integer";
    EXPECT_EQ(vd::as_bool(doc.get(entry->id, "removed")), false);
    // The list itself comes from the shared genesis change; the action is one change of ours.
    auto changes = doc.changes();
    // Exactly two changes: the genesis change and this action's single change.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].actor, vd::GENESIS_ACTOR);
    EXPECT_EQ(changes[1].actor, doc.actor()) << "one action, one change";

    // The heads identify the latest changes, so equal heads after a repeat add prove nothing new
    // was recorded.
    auto heads = doc.heads();
    apply_ok(doc, add("First"));
    EXPECT_EQ(doc.heads(), heads);
}

TEST(ApplyDbAction, ReAddingARemovedConnectionBringsBackItsOldValues) {
    vd::Document doc;
    apply_ok(doc, add("Old", "old-host", 1111));
    // Removal only sets the entry's removed flag, which read_connections skips. A second removal
    // writes nothing.
    apply_ok(doc, {DbAction::RemoveConnection{ID}});
    EXPECT_TRUE(read_connections(doc).empty());
    auto heads = doc.heads();
    apply_ok(doc, {DbAction::RemoveConnection{ID}});
    EXPECT_EQ(doc.heads(), heads);

    // Adding an id that already exists only clears its removed flag. The stored name, host and
    // port stay Old, old-host and 1111, and the new values are dropped.
    apply_ok(doc, add("New", "new-host", 2222));
    auto read = read_connections(doc);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, "Old");
    EXPECT_EQ(read[0].host, "old-host");
    EXPECT_EQ(read[0].port, 1111);
    EXPECT_EQ(doc.length(vd::as_object(doc.get(vd::ROOT, "connections"))->id), 1u) << "the list only grows by new ids";
}

// A rename is written only when the name really differs.
TEST(ApplyDbAction, RenamingToTheSameNameWritesNothing) {
    vd::Document doc;
    apply_ok(doc, add("Name"));
    auto heads = doc.heads();
    apply_ok(doc, {DbAction::RenameConnection{ID, "Name"}});
    EXPECT_EQ(doc.heads(), heads);
    apply_ok(doc, {DbAction::RenameConnection{ID, "Other"}});
    EXPECT_NE(doc.heads(), heads);
    EXPECT_EQ(read_connections(doc)[0].name, "Other");
}

// On an empty document these actions succeed but create neither a change nor the genesis list, so
// heads and root keys stay empty.
TEST(ApplyDbAction, ActionsForAbsentIdsSucceedAndCreateNothing) {
    std::string upper = ID;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::vector<DbAction> actions = {
        {DbAction::RemoveConnection{ID}}, {DbAction::RenameConnection{ID, "x"}}, {DbAction::RemoveQuery{ID}},
    };
    for (const auto& a : actions) {
        vd::Document empty;
        apply_ok(empty, a);
        EXPECT_TRUE(empty.heads().empty());
        EXPECT_TRUE(empty.keys(vd::ROOT).empty());
    }
    vd::Document doc;
    apply_ok(doc, add("lower"));
    auto heads = doc.heads();
    // The upper-cased id matches nothing, so neither action writes and the lower-case entry
    // survives.
    apply_ok(doc, {DbAction::RemoveConnection{upper}});
    apply_ok(doc, {DbAction::RenameConnection{upper, "x"}});
    EXPECT_EQ(doc.heads(), heads) << "ids match byte for byte";
    EXPECT_EQ(read_connections(doc).size(), 1u);
}

// Unlike AddConnection, saving an existing query id writes the new name and text, even after
// removal. An identical save writes nothing.
TEST(ApplyDbAction, SavedQueriesSaveUpdateAndRemove) {
    vd::Document doc;
    apply_ok(doc, {DbAction::SaveQuery{ID, "", "select 1"}});
    auto read = read_saved_queries(doc);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, "");
    EXPECT_EQ(read[0].sql, "select 1");
    auto heads = doc.heads();
    apply_ok(doc, {DbAction::SaveQuery{ID, "", "select 1"}});
    EXPECT_EQ(doc.heads(), heads);
    apply_ok(doc, {DbAction::RemoveQuery{ID}});
    EXPECT_TRUE(read_saved_queries(doc).empty());
    // Saving the same id again revives it with the new name and text.
    apply_ok(doc, {DbAction::SaveQuery{ID, "Named", "select 2"}});
    read = read_saved_queries(doc);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, "Named");
    EXPECT_EQ(read[0].sql, "select 2");
}

TEST(ApplyDbAction, AWrongTypedListIsAnErrorAndLeavesNothingHalfWritten) {
    vd::Document doc;
    ASSERT_TRUE(doc.put(vd::ROOT, "connections", vd::Scalar{std::string("oops")}));
    auto heads = doc.heads();
    // If "connections" holds a non-list value the add fails with "not a list" and leaves the heads
    // as they were.
    auto r = apply_db_action(doc, add("x"));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("not a list"), std::string::npos) << r.error();
    EXPECT_EQ(doc.heads(), heads);
    // A removal that finds nothing succeeds even though the list value is wrong.
    apply_ok(doc, {DbAction::RemoveConnection{ID}});  // nothing to remove: fine

    // apply_db_action_payload decodes the payload first, so a parse error comes back before
    // anything is applied.
    auto bad = apply_db_action_payload(doc, "{");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("parse error"), std::string::npos);
    apply_ok(doc, {DbAction::SaveQuery{ID, "q", "s"}});
    ASSERT_TRUE(apply_db_action_payload(doc, encode_db_action({DbAction::RemoveQuery{ID}}).payload));
    EXPECT_TRUE(read_saved_queries(doc).empty());
}

// Each document creates its own lists before seeing the other's, so after the exchange both lists
// exist side by side.
TEST(ApplyDbAction, InstancesAddingToAFreshDocumentConcurrentlyKeepEveryEntry) {
    // Both instances create the list before they see each other's: the lists conflict.
    constexpr const char* OTHER = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    vd::Document a;
    vd::Document b;
    apply_ok(a, add("From a"));
    apply_ok(a, {DbAction::SaveQuery{ID, "qa", "select 1"}});
    apply_ok(b, {DbAction::AddConnection{OTHER, "From b", "sqlite", "", 0, "", "", "/b.db"}});
    apply_ok(b, {DbAction::SaveQuery{OTHER, "qb", "select 2"}});
    a.apply_changes(b.changes());
    b.apply_changes(a.changes());

    for (vd::Document* doc : {&a, &b}) {
        auto connections = read_connections(*doc);
        ASSERT_EQ(connections.size(), 2u);
        std::vector<std::string> names = {connections[0].name, connections[1].name};
        // Names are sorted before comparison, so the order of the two lists is not checked here.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"From a", "From b"}));
        EXPECT_EQ(read_saved_queries(*doc).size(), 2u);
    }
    // Both documents must read the same entries in the same order.
    EXPECT_EQ(read_connections(a), read_connections(b));

    // Either entry can still be found by its id, whichever list it sits in.
    for (const char* id : {ID, OTHER}) {
        // Rename and RemoveQuery must find each id in whichever list holds it.
        apply_ok(a, {DbAction::RenameConnection{id, "renamed"}});
        apply_ok(a, {DbAction::RemoveQuery{id}});
    }
    auto connections = read_connections(a);
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0].name, "renamed");
    EXPECT_EQ(connections[1].name, "renamed");
    EXPECT_TRUE(read_saved_queries(a).empty());
    apply_ok(a, {DbAction::RemoveConnection{OTHER}});
    auto heads = a.heads();
    // Re-adding OTHER after removal records a change that clears its removed flag, but the count
    // stays 2.
    apply_ok(a, {DbAction::AddConnection{OTHER, "again", "sqlite", "", 0, "", "", ""}});
    EXPECT_NE(a.heads(), heads);
    ASSERT_EQ(read_connections(a).size(), 2u) << "re-adding revives the entry, it does not append a copy";
}
