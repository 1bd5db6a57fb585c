// Texts and lists against plain models, positions, anchors, patches and the genesis change.
#include <gtest/gtest.h>

#include <random>

#include "vorn_doc/document.hpp"

using namespace vorn::doc;

namespace {

// Encodes each code point by range: one byte below 0x80, two below 0x800, three below 0x10000,
// otherwise four. For example, U'€' (0x20AC) takes the three-byte branch and gives 0xE2 0x82 0xAC.
// The lead byte carries the high bits and each continuation byte carries six bits under a 10xxxxxx
// prefix.
std::string utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Draws n characters from an alphabet of one-, two-, three- and four-byte UTF-8 characters plus a
// newline. Code-point indexes, byte offsets, lines and columns therefore all drift apart as text
// grows.
std::u32string random_text(std::mt19937& rng, std::size_t n) {
    static const char32_t alphabet[] = {U'a', U'b', U' ', U'\n', U'é', U'€', U'🌍', U'z'};
    std::u32string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % std::size(alphabet)];
    return s;
}

// Applies patches to a copy of the text; inserted characters are marked and then filled
// from the final text, so every position the patches name must line up.
void apply_patches(std::u32string& model, const ObjId& text, const std::vector<Patch>& patches,
                   const std::u32string& now) {
    for (const Patch& p : patches) {
        // Patches for other objects are skipped. Indexes and counts are in code points, because
        // the model is a u32string.
        if (p.obj != text) continue;
        // A Reset gives no positions to follow, so the model could not be kept in step.
        ASSERT_NE(p.kind, Patch::Kind::Reset);
        if (p.kind == Patch::Kind::Delete) {
            ASSERT_LE(p.index + p.count, model.size());
            model.erase(p.index, p.count);
        } else if (p.kind == Patch::Kind::Insert) {
            ASSERT_LE(p.index, model.size());
            // U+FFFF marks each inserted slot. random_text never produces it, so any marker left
            // after all patches must have come from an insert.
            model.insert(p.index, std::u32string(p.count, U'\uFFFF'));
        }
    }
    // If the patches miss or double an edit, the lengths differ here before any character is
    // compared.
    ASSERT_EQ(model.size(), now.size());
    for (std::size_t i = 0; i < model.size(); ++i)
        if (model[i] == U'\uFFFF') model[i] = now[i];
}

}  // namespace

TEST(Text, RandomSplicesMatchAPlainStringAcrossChunks) {
    std::mt19937 rng(11);
    Document doc;
    ObjId t = *doc.put_object(ROOT, "t", ObjType::Text);
    std::u32string model;
    for (int step = 0; step < 1500; ++step) {
        // pos runs over 0..size, so appending at the end is included.
        std::size_t pos = rng() % (model.size() + 1);
        // Taking the modulus of size-pos+1 keeps del within 0..size-pos, so a delete never runs
        // past the end. For example, size 10 and pos 7 give min(4, 8) = 4, so del is 0 to 3. Every
        // 50th step lifts the cap to 2000 for large deletes.
        std::size_t del = model.empty() ? 0 : rng() % std::min<std::size_t>(model.size() - pos + 1, step % 50 == 0 ? 2000 : 8);
        // Every 40th step inserts 700 characters, including step 0, which seeds the empty text;
        // other steps insert 0 to 3.
        std::u32string ins = random_text(rng, step % 40 == 0 ? 700 : rng() % 4);
        ASSERT_TRUE(doc.splice_text(t, pos, del, utf8(ins)));
        model.replace(pos, del, ins);
        ASSERT_EQ(doc.length(t), model.size());
        // The full position walk is quadratic in cost, so it runs only every 25th step.
        if (step % 25 != 0) continue;
        ASSERT_EQ(doc.text(t), utf8(model)) << step;
        // Positions in every unit agree with the model.
        std::size_t line = 0, col = 0, bytes = 0;
        // Byte offset, line and column are built up while walking the model. Every 37th index and
        // the end index are checked in both directions.
        for (std::size_t i = 0; i <= model.size(); ++i) {
            if (i % 37 == 0 || i == model.size()) {
                ASSERT_EQ(doc.byte_offset(t, i), bytes) << i;
                ASSERT_EQ(doc.index_of_byte(t, bytes), i) << i;
                ASSERT_EQ(doc.line_col(t, i), (LineCol{line, col})) << i;
                ASSERT_EQ(doc.index_of(t, LineCol{line, col}), i) << i;
                // substr clamps at the end, so text_range is expected to clamp a count of 5 the
                // same way near the end.
                ASSERT_EQ(doc.text_range(t, i, 5), utf8(model.substr(i, 5))) << i;
            }
            if (i == model.size()) break;
            bytes += utf8(model.substr(i, 1)).size();
            // Columns count code points since the last newline, and a newline starts the next line
            // at column 0.
            if (model[i] == U'\n') {
                ++line;
                col = 0;
            } else {
                ++col;
            }
        }
        // There is one more line than there are newlines, so empty text has one line.
        ASSERT_EQ(doc.line_count(t), line + 1);
    }
    // Another replica applying the same changes agrees.
    Document copy;
    // The copy replays the whole history, and the same ObjId names the text there.
    copy.apply_changes(doc.changes());
    EXPECT_EQ(copy.text(t), utf8(model));
}

TEST(Text, PositionConversionsRefuseWhatIsNotThere) {
    Document doc;
    ObjId t = *doc.put_object(ROOT, "t", ObjType::Text);
    // The 5 characters span 7 bytes: a=0, b=1, \n=2, the euro sign=3..5, \n=6, end=7.
    ASSERT_TRUE(doc.splice_text(t, 0, 0, "ab\n€\n"));  // bytes: a b \n [3 bytes] \n
    struct Case {
        const char* name;
        std::optional<std::size_t> got;
        std::optional<std::size_t> want;
    };
    std::vector<Case> cases = {
        {"byte inside a character", doc.index_of_byte(t, 4), std::nullopt},
        {"byte after the euro sign", doc.index_of_byte(t, 6), 4},
        {"byte at the end", doc.index_of_byte(t, 7), 5},
        {"byte past the end", doc.index_of_byte(t, 8), std::nullopt},
        {"index past the end", doc.byte_offset(t, 6), std::nullopt},
        {"column past the line", doc.index_of(t, LineCol{0, 3}), std::nullopt},
        {"end of the first line", doc.index_of(t, LineCol{0, 2}), 2},
        {"empty last line", doc.index_of(t, LineCol{2, 0}), 5},
        {"line past the last", doc.index_of(t, LineCol{3, 0}), std::nullopt},
        {"not a text", doc.byte_offset(ROOT, 0), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    // The end index 5 maps to a position, but index 6 does not.
    EXPECT_EQ(doc.line_col(t, 5), (LineCol{2, 0}));
    EXPECT_FALSE(doc.line_col(t, 6));
    // A count past the end is clamped, and a start past the end yields an empty string rather than
    // a failure.
    EXPECT_EQ(doc.text_range(t, 3, 100), "€\n");
    EXPECT_EQ(doc.text_range(t, 9, 1), "");
}

TEST(Text, RandomListEditsMatchAPlainVector) {
    std::mt19937 rng(5);
    Document doc;
    ObjId l = *doc.put_object(ROOT, "l", ObjType::List);
    std::vector<std::int64_t> model;
    for (int step = 0; step < 3000; ++step) {
        auto v = static_cast<std::int64_t>(rng() % 1000);
        // An empty list always takes an insert. Otherwise inserts come half the time and deletes
        // and puts a quarter each, so the list tends to grow.
        switch (model.empty() ? 0 : rng() % 4) {
            case 0:
            case 1: {
                std::size_t at = rng() % (model.size() + 1);
                ASSERT_TRUE(doc.insert(l, at, v));
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), v);
                break;
            }
            case 2: {
                std::size_t at = rng() % model.size();
                ASSERT_TRUE(doc.delete_index(l, at));
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            }
            default: {
                std::size_t at = rng() % model.size();
                ASSERT_TRUE(doc.put(l, at, v));
                model[at] = v;
            }
        }
    }
    // The run must end with a long list, not one kept small by deletes.
    ASSERT_GT(model.size(), 512u);
    ASSERT_EQ(doc.length(l), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(as_int(doc.get(l, i)), model[i]) << i;
}

TEST(Text, AnchorsKeepTheirSideThroughLocalAndRemoteEdits) {
    struct Case {
        const char* name;
        std::size_t at;
        Gravity gravity;
        std::size_t pos, del;
        const char* ins;
        std::size_t want;
    };
    // Text "abcdef"; the edit is made by another replica and merged.
    std::vector<Case> cases = {
        {"insert at a right anchor moves it", 3, Gravity::Right, 3, 0, "XY", 5},
        {"insert at a left anchor keeps it", 3, Gravity::Left, 3, 0, "XY", 3},
        {"insert before moves both", 3, Gravity::Left, 1, 0, "XY", 5},
        {"insert after moves neither", 3, Gravity::Right, 4, 0, "XY", 3},
        {"deleting around a right anchor", 3, Gravity::Right, 2, 3, "", 2},
        {"deleting around a left anchor", 3, Gravity::Left, 2, 3, "", 2},
        {"replacing the range", 3, Gravity::Right, 1, 4, "Q", 2},
        {"end with right gravity follows appends", 6, Gravity::Right, 6, 0, "Z", 7},
        {"end with left gravity stays", 6, Gravity::Left, 6, 0, "Z", 6},
        {"start with left gravity stays", 0, Gravity::Left, 0, 0, "Z", 0},
        {"start with right gravity moves", 0, Gravity::Right, 0, 0, "Z", 1},
    };
    // Each case starts fresh: a holds "abcdef" and b receives a copy before the anchor is taken.
    for (const Case& c : cases) {
        Document a;
        ObjId t = *a.put_object(ROOT, "t", ObjType::Text);
        ASSERT_TRUE(a.splice_text(t, 0, 0, "abcdef"));
        Document b;
        b.apply_changes(a.changes());
        // Deleting c,d,e from index 2 collapses an anchor at 3 to 2 under either gravity.
        // Replacing bcde with Q leaves a right anchor just after Q, at 2.
        auto anchor = a.cursor_at(t, c.at, c.gravity);
        ASSERT_TRUE(anchor) << c.name;
        EXPECT_EQ(a.cursor_position(t, *anchor), c.at) << c.name;
        ASSERT_TRUE(b.splice_text(t, c.pos, c.del, c.ins));
        // changes_since(a.heads()) carries only b's splice, so the anchor moves through a merge
        // rather than a local edit.
        a.apply_changes(b.changes_since(a.heads()));
        EXPECT_EQ(a.cursor_position(t, *anchor), c.want) << c.name;
        // The same edit made locally moves the anchor the same way.
        Document local;
        ObjId lt = *local.put_object(ROOT, "t", ObjType::Text);
        ASSERT_TRUE(local.splice_text(lt, 0, 0, "abcdef"));
        auto la = local.cursor_at(lt, c.at, c.gravity);
        ASSERT_TRUE(local.splice_text(lt, c.pos, c.del, c.ins));
        EXPECT_EQ(local.cursor_position(lt, *la), c.want) << c.name << " (local)";
    }
}

TEST(Text, PatchesFromSyncAndCommitsRebuildTheText) {
    std::mt19937 rng(3);
    Document a, b;
    ObjId t = *a.put_object(ROOT, "t", ObjType::Text);
    b.apply_changes(a.changes());
    // Only b records patches. They must describe both its own splices and the merged ones from a.
    b.record_patches(true);
    std::u32string seen;  // b's editor buffer, kept up to date from patches only
    for (int round = 0; round < 60; ++round) {
        // Both replicas edit before each sync, so b's patches mix concurrent local and remote
        // edits.
        for (Document* d : {&a, &b}) {
            std::size_t n = d->length(t);
            std::size_t pos = rng() % (n + 1);
            // del uses the same bound as in the single-replica test, so it stays within the text.
            // Every 10th round allows deletes up to 600.
            std::size_t del = n == 0 ? 0 : rng() % std::min<std::size_t>(n - pos + 1, round % 10 == 0 ? 600 : 5);
            ASSERT_TRUE(d->splice_text(t, pos, del, utf8(random_text(rng, round % 15 == 0 ? 520 : rng() % 6))));
        }
        b.apply_changes(a.changes_since(b.heads()));
        a.apply_changes(b.changes_since(a.heads()));
        auto now = b.text(t);
        // The patches are taken after both syncs, so this one batch covers the round's local
        // splice and the merge.
        std::vector<Patch> patches = b.take_patches();
        std::u32string final32;
        {
            std::string s = now;
            // Decodes UTF-8 by lead byte: under 0x80 one byte, under 0xE0 two, under 0xF0 three,
            // otherwise four. The mask 0xFF >> (len+1) keeps the lead's payload, for example 0x0F
            // for three bytes. Well-formed input is assumed.
            for (std::size_t i = 0; i < s.size();) {
                auto c = static_cast<unsigned char>(s[i]);
                std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
                for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
                final32 += cp;
                i += len;
            }
        }
        // seen persists across rounds, so each round's patches must carry last round's buffer to
        // the new text.
        apply_patches(seen, t, patches, final32);
        ASSERT_EQ(utf8(seen), now) << round;
        // After two-way sync both replicas hold the same text.
        ASSERT_EQ(a.text(t), now);
    }
    // take_patches drains the buffer, so a second call right after the last one finds nothing.
    EXPECT_TRUE(b.take_patches().empty());
}

TEST(Text, PatchesNameListMapAndRollbackChanges) {
    Document doc;
    ObjId l = *doc.put_object(ROOT, "l", ObjType::List);
    doc.record_patches(true);
    ASSERT_TRUE(doc.insert(l, 0, std::int64_t{1}));
    ASSERT_TRUE(doc.insert(l, 1, std::int64_t{2}));
    ASSERT_TRUE(doc.put(l, 0, std::int64_t{3}));
    ASSERT_TRUE(doc.delete_index(l, 1));
    ASSERT_TRUE(doc.put(ROOT, "k", true));
    auto p = doc.take_patches();
    // Five writes give four patches: the two adjacent inserts appear as one Insert at 0 of count
    // 2. The map put carries its key, and list patches carry the index.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0], (Patch{Patch::Kind::Insert, l, 0, 2, {}}));
    EXPECT_EQ(p[1], (Patch{Patch::Kind::Put, l, 0, 0, {}}));
    EXPECT_EQ(p[2], (Patch{Patch::Kind::Delete, l, 1, 1, {}}));
    EXPECT_EQ(p[3], (Patch{Patch::Kind::Put, ROOT, 0, 0, "k"}));

    // A recorded write undone by rollback is reported as a single Reset rather than as inverse
    // patches, and the old value true is back.
    doc.begin_transaction();
    ASSERT_TRUE(doc.put(ROOT, "k", false));
    doc.rollback();
    p = doc.take_patches();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].kind, Patch::Kind::Reset);
    EXPECT_EQ(as_bool(doc.get(ROOT, "k")), true);

    // With recording off, writes leave the patch buffer empty.
    doc.record_patches(false);
    ASSERT_TRUE(doc.put(ROOT, "k", false));
    EXPECT_TRUE(doc.take_patches().empty());
}

TEST(Text, TheGenesisChangeIsTheSameEverywhereAndAppliedOnce) {
    // The schema builds a map "editor" holding a text "sql", plus a list "items" under the root.
    auto schema = [](Document& g) {
        auto m = g.put_object(ROOT, "editor", ObjType::Map);
        (void)g.put_object(*m, "sql", ObjType::Text);
        (void)g.put_object(ROOT, "items", ObjType::List);
    };
    Document a, b;
    ASSERT_TRUE(a.put(ROOT, "before", true));  // what came first does not change the genesis
    // The first application on a document returns true, and a repeat on the same document returns
    // false.
    EXPECT_EQ(a.apply_genesis(schema), true);
    EXPECT_EQ(b.apply_genesis(schema), true);
    EXPECT_EQ(a.apply_genesis(schema), false);
    auto ga = as_object(a.get(ROOT, "editor"));
    auto gb = as_object(b.get(ROOT, "editor"));
    ASSERT_TRUE(ga && gb);
    // Both replicas get the same object id, even though a already had an earlier change.
    EXPECT_EQ(ga->id, gb->id);
    a.apply_changes(b.changes());
    b.apply_changes(a.changes());
    EXPECT_EQ(a.heads(), b.heads());
    // a holds its "before" change and a single genesis change, because the two replicas' genesis
    // changes are the same change.
    EXPECT_EQ(a.changes().size(), 2u) << "one genesis, however many replicas made it";
    auto sql = as_object(a.get(ga->id, "sql"));
    ASSERT_TRUE(sql);
    // Concurrent splices on the shared sql text merge into two characters, showing both replicas
    // address one object.
    ASSERT_TRUE(a.splice_text(sql->id, 0, 0, "x"));
    ASSERT_TRUE(b.splice_text(sql->id, 0, 0, "y"));
    a.apply_changes(b.changes_since(a.heads()));
    EXPECT_EQ(a.text(sql->id).size(), 2u);

    // A value written earlier under the same key by someone else stays a conflict, the same
    // on every replica.
    Document c;
    // c writes items=5 before its genesis, but d never writes it. Both replicas then see the same
    // two conflicting values.
    ASSERT_TRUE(c.put(ROOT, "items", std::int64_t{5}));
    ASSERT_EQ(c.apply_genesis(schema), true);
    Document d;
    ASSERT_EQ(d.apply_genesis(schema), true);
    d.apply_changes(c.changes());
    EXPECT_EQ(c.get_all(ROOT, "items"), d.get_all(ROOT, "items"));
    EXPECT_EQ(c.get_all(ROOT, "items").size(), 2u);

    c.begin_transaction();
    // Genesis is refused while a transaction is open. The rollback closes that transaction.
    EXPECT_FALSE(c.apply_genesis(schema)) << "not inside a transaction";
    c.rollback();
}

TEST(Text, RollbackTakesBackEveryKindOfWrite) {
    Document doc;
    ObjId t = *doc.put_object(ROOT, "t", ObjType::Text);
    ObjId l = *doc.put_object(ROOT, "l", ObjType::List);
    ASSERT_TRUE(doc.splice_text(t, 0, 0, "hello world"));
    ASSERT_TRUE(doc.insert(l, 0, std::int64_t{1}));
    ASSERT_TRUE(doc.insert(l, 1, std::int64_t{2}));
    ASSERT_TRUE(doc.put(ROOT, "k", std::int64_t{7}));
    // The heads and an anchor at index 6 ('w') are captured before the transaction, to compare
    // after rollback.
    auto heads = doc.heads();
    auto anchor = doc.cursor_at(t, 6);

    // The transaction covers splices, map puts and deletes, list puts, deletes and inserts, and a
    // nested object with its own write.
    doc.begin_transaction();
    ASSERT_TRUE(doc.splice_text(t, 0, 6, "bye "));
    ASSERT_TRUE(doc.splice_text(t, 2, 3, ""));
    ASSERT_TRUE(doc.put(ROOT, "k", std::int64_t{8}));
    ASSERT_TRUE(doc.put(ROOT, "new", true));
    ASSERT_TRUE(doc.delete_key(ROOT, "k"));
    ASSERT_TRUE(doc.put(l, 0, std::int64_t{10}));
    ASSERT_TRUE(doc.delete_index(l, 1));
    ASSERT_TRUE(doc.insert(l, 0, std::int64_t{0}));
    auto nested = doc.put_object(ROOT, "m", ObjType::Map);
    ASSERT_TRUE(doc.put(*nested, "x", true));
    doc.rollback();

    EXPECT_EQ(doc.text(t), "hello world");
    // "new" and "m" are gone, and "k" is back after being deleted inside the transaction.
    EXPECT_EQ(doc.keys(ROOT), (std::vector<std::string>{"k", "l", "t"}));
    EXPECT_EQ(as_int(doc.get(ROOT, "k")), 7);
    ASSERT_EQ(doc.length(l), 2u);
    EXPECT_EQ(as_int(doc.get(l, 0)), 1);
    EXPECT_EQ(as_int(doc.get(l, 1)), 2);
    // An object created inside the rolled-back transaction no longer exists.
    EXPECT_FALSE(doc.object_type(*nested));
    EXPECT_EQ(doc.heads(), heads);
    EXPECT_EQ(doc.cursor_position(t, *anchor), 6u);
    EXPECT_EQ(doc.line_col(t, 11), (LineCol{0, 11}));

    // Later writes reuse the taken-back counters and still merge with other replicas.
    ASSERT_TRUE(doc.splice_text(t, 5, 0, ","));
    Document copy;
    // The copy rebuilds the text from doc's changes, so the splice after rollback must merge with
    // the history kept from before it.
    copy.apply_changes(doc.changes());
    EXPECT_EQ(copy.text(t), "hello, world");
    EXPECT_EQ(copy.heads(), doc.heads());
}
