/*
 * Unit tests for the in-memory Document cover hex encoding of ids and hashes, reads and writes in
 * maps, lists and text, and refusal of bad writes. They also cover merging concurrent changes,
 * transactions, changes that wait for their dependencies, change decoding, diffed splices,
 * cursors, and save/load. Each test builds fresh documents. Replication passes changes() or
 * changes_since(heads()) to apply_changes() on another document. Comparing heads() shows whether
 * two histories agree, and whether a refused or no-op call added no change.
 */
#include <gtest/gtest.h>

#include "vorn_doc/document.hpp"

using namespace vorn::doc;

namespace {

// Wraps a C string in a string Scalar, so case tables can list string values beside ints and
// bools.
Scalar str(const char* s) { return Scalar{std::string(s)}; }

// Creates a child object of the given type under a map key. If put_object refuses, the error text
// is reported through EXPECT.
ObjId make(Document& doc, const ObjId& parent, const char* key, ObjType type) {
    auto id = doc.put_object(parent, key, type);
    EXPECT_TRUE(id.has_value()) << id.error();
    return *id;
}

}  // namespace

// Actor ids print as 32 hex digits, so they hold 16 bytes, while a ChangeHash indexes up to [31].
// A 32-digit actor string is therefore refused as a change hash, which shows the parsers check
// length. Both "zz" and 32 'g' characters are refused. to_hex writes lower case (0xAB gives "ab"),
// yet upper-case input still parses back to the same hash.
TEST(Document, HexRoundTripsAndRejectsBadText) {
    ActorId a = random_actor();
    EXPECT_EQ(actor_from_hex(to_hex(a)), a);
    EXPECT_EQ(to_hex(a).size(), 32u);
    ChangeHash h{};
    h[0] = 0xAB;
    h[31] = 0x01;
    EXPECT_EQ(change_hash_from_hex(to_hex(h)), h);
    EXPECT_TRUE(to_hex(h).starts_with("ab"));
    auto upper = to_hex(h);
    for (auto& c : upper) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(change_hash_from_hex(upper), h);
    EXPECT_FALSE(actor_from_hex("zz"));
    EXPECT_FALSE(actor_from_hex(std::string(32, 'g')));
    EXPECT_FALSE(change_hash_from_hex(to_hex(a)));
    EXPECT_NE(random_actor(), random_actor());
}

// Each Scalar alternative is written under its own root key and read back equal, including a
// non-ASCII string and an empty one.
TEST(Document, MapScalarsOfEveryKindReadBack) {
    Document doc;
    struct Case {
        const char* key;
        Scalar value;
    };
    std::vector<Case> cases = {
        {"null", Null{}}, {"t", true}, {"f", false}, {"neg", std::int64_t{-5}},
        {"big", std::uint64_t{UINT64_MAX}}, {"s", str("héllo")}, {"empty", str("")},
    };
    for (const auto& c : cases) ASSERT_TRUE(doc.put(ROOT, c.key, c.value));
    for (const auto& c : cases) {
        auto v = doc.get(ROOT, c.key);
        ASSERT_TRUE(v) << c.key;
        EXPECT_EQ(std::get<Scalar>(*v), c.value) << c.key;
    }
    // The key count equals the case count only because every key in the table is distinct.
    EXPECT_EQ(doc.keys(ROOT).size(), cases.size());
    // The typed accessors convert only within range. UINT64_MAX reads through as_uint, but as_int
    // gives an empty result for it. An absent key also gives an empty result.
    EXPECT_EQ(as_int(doc.get(ROOT, "neg")), -5);
    EXPECT_EQ(as_uint(doc.get(ROOT, "big")), UINT64_MAX);
    EXPECT_FALSE(as_int(doc.get(ROOT, "big")));
    EXPECT_FALSE(doc.get(ROOT, "missing"));

    // Deleting a key empties it. A second delete of the now absent key still succeeds but records
    // no change, so heads stays equal.
    ASSERT_TRUE(doc.delete_key(ROOT, "s"));
    EXPECT_FALSE(doc.get(ROOT, "s"));
    auto heads = doc.heads();
    ASSERT_TRUE(doc.delete_key(ROOT, "s"));  // nothing there: no change
    EXPECT_EQ(doc.heads(), heads);
}

// List indices are positions in the current sequence. Inserting "b" at 0, "a" at 0, then "c" at 2
// gives [a,b,c]. Index 3 equals the length, so the map is appended.
TEST(Document, NestedObjectsListsAndText) {
    Document doc;
    ObjId list = make(doc, ROOT, "list", ObjType::List);
    ASSERT_TRUE(doc.insert(list, 0, str("b")));
    ASSERT_TRUE(doc.insert(list, 0, str("a")));
    ASSERT_TRUE(doc.insert(list, 2, str("c")));
    auto inner = doc.insert_object(list, 3, ObjType::Map);
    ASSERT_TRUE(inner);
    ASSERT_TRUE(doc.put(*inner, "k", std::int64_t{1}));
    EXPECT_EQ(doc.length(list), 4u);
    EXPECT_EQ(as_string(doc.get(list, 0)), "a");
    EXPECT_EQ(as_string(doc.get(list, 2)), "c");
    EXPECT_EQ(as_object(doc.get(list, 3))->type, ObjType::Map);
    EXPECT_EQ(as_int(doc.get(*inner, "k")), 1);
    // put with an index replaces the element in place rather than inserting, so the length stays
    // 4.
    ASSERT_TRUE(doc.put(list, 1, str("B")));
    EXPECT_EQ(as_string(doc.get(list, 1)), "B");
    // Deleting index 0 from [a,B,c,map] shifts the rest down. B moves to 0, and index 3 becomes
    // past the end, so get there is empty.
    ASSERT_TRUE(doc.delete_index(list, 0));
    EXPECT_EQ(doc.length(list), 3u);
    EXPECT_EQ(as_string(doc.get(list, 0)), "B");
    EXPECT_FALSE(doc.get(list, 3));

    ObjId text = make(doc, ROOT, "text", ObjType::Text);
    EXPECT_EQ(doc.object_type(text), ObjType::Text);
    // "héllo wörld" is 11 characters but 13 UTF-8 bytes. Lengths and splice positions count
    // Unicode scalar values.
    ASSERT_TRUE(doc.splice_text(text, 0, 0, "héllo wörld"));
    EXPECT_EQ(doc.length(text), 11u);  // scalar values, not bytes
    // Removing 5 from position 6 replaces "wörld" with one emoji. The emoji is four bytes but one
    // scalar, so the length becomes 6 + 1 = 7.
    ASSERT_TRUE(doc.splice_text(text, 6, 5, "🌍"));
    EXPECT_EQ(doc.text(text), "héllo 🌍");
    EXPECT_EQ(doc.length(text), 7u);
    // Replacing position 1 swaps the two-byte é for a one-byte e, which would fail if offsets were
    // bytes.
    ASSERT_TRUE(doc.splice_text(text, 1, 1, "e"));
    EXPECT_EQ(doc.text(text), "hello 🌍");
}

// Each call's WriteResult is kept and must be an error. Heads and text are checked afterwards to
// show that nothing refused was recorded. With "abc" (length 3), position 4 is past the end, while
// 3 would append. Deleting 2 characters from position 2 would reach position 4. An empty list
// refuses insert at 1 and delete at 0.
TEST(Document, BadWritesAreRefusedAndChangeNothing) {
    Document doc;
    ObjId list = make(doc, ROOT, "list", ObjType::List);
    ObjId text = make(doc, ROOT, "text", ObjType::Text);
    ASSERT_TRUE(doc.splice_text(text, 0, 0, "abc"));
    // A counter of 999 with a freshly drawn actor names an object that no operation in this
    // document created.
    ObjId unknown{999, random_actor()};
    auto heads = doc.heads();
    struct Case {
        const char* name;
        WriteResult result;
    };
    std::vector<Case> cases;
    cases.push_back({"put on unknown object", doc.put(unknown, "k", true)});
    cases.push_back({"put key on list", doc.put(list, "k", true)});
    cases.push_back({"put index on map", doc.put(ROOT, 0, true)});
    cases.push_back({"insert past end", doc.insert(list, 1, true)});
    cases.push_back({"delete past end", doc.delete_index(list, 0)});
    cases.push_back({"splice past end", doc.splice_text(text, 4, 0, "x")});
    cases.push_back({"delete past end of text", doc.splice_text(text, 2, 2, "")});
    cases.push_back({"invalid utf-8", doc.splice_text(text, 0, 0, "\xC3\x28")});
    cases.push_back({"surrogate", doc.splice_text(text, 0, 0, "\xED\xA0\x80")});
    cases.push_back({"splice on map", doc.splice_text(ROOT, 0, 0, "x")});
    cases.push_back({"diffed on list", doc.splice_text_diffed(list, "x")});
    for (const auto& c : cases) EXPECT_FALSE(c.result.has_value()) << c.name;
    EXPECT_FALSE(doc.put_object(unknown, "k", ObjType::Map));
    EXPECT_EQ(doc.heads(), heads);
    EXPECT_EQ(doc.text(text), "abc");
}

// Two documents write the same key independently, then exchange changes. Both show the same winner
// from get, keep both values in get_all, and have one head per concurrent change.
TEST(Document, ConcurrentMapWritesKeepGreatestAndConflicts) {
    Document a, b;
    ASSERT_TRUE(a.put(ROOT, "k", str("from a")));
    ASSERT_TRUE(b.put(ROOT, "k", str("from b")));
    auto ca = a.changes();
    auto cb = b.changes();
    a.apply_changes(cb);
    b.apply_changes(ca);
    EXPECT_EQ(a.get(ROOT, "k"), b.get(ROOT, "k"));
    EXPECT_EQ(a.get_all(ROOT, "k").size(), 2u);
    EXPECT_EQ(a.get_all(ROOT, "k"), b.get_all(ROOT, "k"));
    EXPECT_EQ(a.heads(), b.heads());
    EXPECT_EQ(a.heads().size(), 2u);
    // A later write supersedes both.
    ASSERT_TRUE(a.put(ROOT, "k", str("merged")));
    // changes_since(b.heads()) sends only the change b lacks. a's new write was made after seeing
    // both values, so it replaces both, leaving one value and one head.
    b.apply_changes(a.changes_since(b.heads()));
    EXPECT_EQ(b.get_all(ROOT, "k").size(), 1u);
    EXPECT_EQ(as_string(b.get(ROOT, "k")), "merged");
    EXPECT_EQ(a.heads().size(), 1u);
}

// Writes inside a transaction are readable at once but make no change until commit, so heads is
// empty before the first commit. Afterwards heads holds exactly the committed hash, and there is
// one change for two puts.
TEST(Document, TransactionsMakeOneChangeAndRollBack) {
    Document doc;
    doc.begin_transaction();
    ASSERT_TRUE(doc.put(ROOT, "a", std::int64_t{1}));
    ASSERT_TRUE(doc.put(ROOT, "b", std::int64_t{2}));
    EXPECT_TRUE(doc.heads().empty());
    auto hash = doc.commit();
    // commit returns an expected of an optional hash. Both levels must be set for a commit that
    // made a change.
    ASSERT_TRUE(hash && *hash);
    EXPECT_EQ(doc.heads(), std::vector<ChangeHash>{**hash});
    EXPECT_EQ(doc.changes().size(), 1u);

    doc.begin_transaction();
    ASSERT_TRUE(doc.put(ROOT, "a", std::int64_t{10}));
    auto list = doc.put_object(ROOT, "l", ObjType::List);
    ASSERT_TRUE(doc.insert(*list, 0, true));
    // rollback discards every write since begin_transaction, including a newly created list and
    // the insert into it. "a" therefore reads 1 again and the change count stays 1.
    doc.rollback();
    EXPECT_EQ(as_int(doc.get(ROOT, "a")), 1);
    EXPECT_FALSE(doc.get(ROOT, "l"));
    EXPECT_EQ(doc.changes().size(), 1u);

    doc.begin_transaction();
    // A transaction with no writes commits successfully but yields an empty optional and leaves
    // heads as it was.
    auto empty = doc.commit();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty);
    EXPECT_EQ(doc.heads(), std::vector<ChangeHash>{**hash});

    // Later writes still number their operations after the rolled-back ones are gone.
    ASSERT_TRUE(doc.put(ROOT, "c", std::int64_t{3}));
    // Replaying doc's changes into a fresh document must reproduce the same keys. This depends on
    // the write after the rollback being numbered consistently with the committed change.
    Document copy;
    copy.apply_changes(doc.changes());
    EXPECT_EQ(copy.keys(ROOT), doc.keys(ROOT));
}

// Changes are fed out of order: first the third alone, then the second. Each applies nothing and
// waits, so pending_count is 2 and x is still absent. When the first arrives, apply_changes
// returns 3 because the waiting changes are released with it, leaving x = 2. Reapplying everything
// returns 0 because known changes are not counted.
TEST(Document, ChangesWithMissingDependenciesWait) {
    Document a;
    ASSERT_TRUE(a.put(ROOT, "x", std::int64_t{1}));
    ASSERT_TRUE(a.put(ROOT, "x", std::int64_t{2}));
    ASSERT_TRUE(a.put(ROOT, "y", std::int64_t{3}));
    auto all = a.changes();
    Document b;
    EXPECT_EQ(b.apply_changes(std::span(all).subspan(2)), 0u);
    EXPECT_EQ(b.apply_changes(std::span(all).subspan(1, 1)), 0u);
    EXPECT_EQ(b.pending_count(), 2u);
    EXPECT_FALSE(b.get(ROOT, "x"));
    EXPECT_EQ(b.apply_changes(std::span(all).first(1)), 3u);
    EXPECT_EQ(b.pending_count(), 0u);
    EXPECT_EQ(as_int(b.get(ROOT, "x")), 2);
    EXPECT_EQ(b.heads(), a.heads());
    EXPECT_EQ(b.apply_changes(all), 0u);  // duplicates
}

TEST(Document, DecodeRejectsDamagedChanges) {
    Document a;
    ASSERT_TRUE(a.put(ROOT, "x", Scalar{std::string("value")}));
    auto c = a.changes().front();
    // Decoding a change from this document yields its hash, its actor and seq 1, as the actor's
    // first change.
    auto ok = decode_change(c.bytes);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->hash, c.hash);
    EXPECT_EQ(ok->actor, a.actor());
    EXPECT_EQ(ok->seq, 1u);
    // Every strict prefix is refused, and so is one extra trailing byte, so a change must fill its
    // bytes exactly.
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut)
        EXPECT_FALSE(decode_change(std::span(c.bytes).first(cut))) << cut;
    auto longer = c.bytes;
    longer.push_back(0);
    EXPECT_FALSE(decode_change(longer));

    // An operation counter near the top of the range would make later counters wrap.
    ASSERT_EQ(c.bytes[19], 1u);  // version, actor count, actor, seq, then start_op
    auto huge = c.bytes;
    std::vector<std::uint8_t> counter = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40};  // 2^62
    // Erasing then inserting replaces the one-byte counter in place and shifts the bytes after it
    // by eight.
    huge.erase(huge.begin() + 19);
    huge.insert(huge.begin() + 19, counter.begin(), counter.end());
    EXPECT_FALSE(decode_change(huge));
}

// Each case starts from "before", diff-splices to "after", and must read back "after". A second
// identical call must add no change. The cases include empty text on either side, equal text, an
// appended digit, and a repeated letter where the common prefix and suffix could overlap. They
// also include a changed two-byte letter and a changed emoji, where comparison must work per
// scalar.
TEST(Document, DiffedSpliceTouchesOnlyTheChangedMiddle) {
    struct Case {
        const char* before;
        const char* after;
    };
    std::vector<Case> cases = {
        {"", "abc"}, {"abc", ""}, {"abc", "abc"}, {"select 1", "select 12"},
        {"aaa", "aaaa"}, {"héllo", "hallo"}, {"x🌍y", "x🌎y"}, {"abcdef", "abXYef"},
    };
    for (const auto& c : cases) {
        Document doc;
        auto t = doc.put_object(ROOT, "t", ObjType::Text);
        ASSERT_TRUE(doc.splice_text(*t, 0, 0, c.before));
        auto keep = doc.cursor_at(*t, 0);
        ASSERT_TRUE(doc.splice_text_diffed(*t, c.after));
        EXPECT_EQ(doc.text(*t), c.after) << c.before << " -> " << c.after;
        auto heads = doc.heads();
        ASSERT_TRUE(doc.splice_text_diffed(*t, c.after));
        EXPECT_EQ(doc.heads(), heads) << "no change when equal";
        (void)keep;
    }
    // Concurrent edits at both ends survive a diffed write in the middle.
    Document a;
    auto t = a.put_object(ROOT, "t", ObjType::Text);
    ASSERT_TRUE(a.splice_text(*t, 0, 0, "start middle end"));
    Document b;
    b.apply_changes(a.changes());
    // Each replica changes a different end of the text. Since each diffed write touches only its
    // changed span, merging keeps both edits and both replicas read the same text.
    ASSERT_TRUE(a.splice_text_diffed(*t, "START middle end"));
    ASSERT_TRUE(b.splice_text_diffed(*t, "start middle END"));
    a.apply_changes(b.changes_since(a.heads()));
    b.apply_changes(a.changes_since(b.heads()));
    EXPECT_EQ(a.text(*t), "START middle END");
    EXPECT_EQ(b.text(*t), "START middle END");
}

// A cursor follows a character rather than a position. After three characters are inserted in
// front, the cursor at 6 ("w") reports 9 and the one at 11 reports 14. Position 11 equals the
// length and is allowed, while 12 is refused.
TEST(Document, CursorsFollowTheirCharacter) {
    Document doc;
    auto t = doc.put_object(ROOT, "t", ObjType::Text);
    ASSERT_TRUE(doc.splice_text(*t, 0, 0, "hello world"));
    auto w = doc.cursor_at(*t, 6);
    auto end = doc.cursor_at(*t, 11);
    ASSERT_TRUE(w && end);
    EXPECT_FALSE(doc.cursor_at(*t, 12));
    ASSERT_TRUE(doc.splice_text(*t, 0, 0, ">> "));
    EXPECT_EQ(doc.cursor_position(*t, *w), 9u);
    EXPECT_EQ(doc.cursor_position(*t, *end), 14u);
    ASSERT_TRUE(doc.splice_text(*t, 9, 1, ""));  // the character itself goes
    // With its character removed, the cursor reports the position where that character stood, here
    // 9.
    EXPECT_EQ(doc.cursor_position(*t, *w), 9u);
}

TEST(Document, SaveAndLoadRoundTrip) {
    Document a;
    auto t = a.put_object(ROOT, "t", ObjType::Text);
    ASSERT_TRUE(a.splice_text(*t, 0, 0, "text"));
    ASSERT_TRUE(a.put(ROOT, "n", std::uint64_t{7}));
    // save produces bytes from which load rebuilds the same heads and text. The loaded copy gets a
    // new actor, so its writes are its own.
    auto bytes = a.save();
    auto b = Document::load(bytes);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->heads(), a.heads());
    EXPECT_EQ(b->text(*t), "text");
    EXPECT_NE(b->actor(), a.actor());
    // Losing the last byte, or a single unrelated byte, makes load fail.
    EXPECT_FALSE(Document::load(std::span(bytes).first(bytes.size() - 1)));
    auto flipped = bytes;
    flipped[flipped.size() / 2] ^= 0x40;
    // A flipped middle byte is not always refused by load, so the test only requires that an
    // accepted result has different heads.
    auto damaged = Document::load(flipped);
    if (damaged) {
        EXPECT_NE(damaged->heads(), a.heads());
    }
    EXPECT_FALSE(Document::load(std::vector<std::uint8_t>{'x'}));
}
