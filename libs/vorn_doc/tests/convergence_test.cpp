// Replicas applying random edits and exchanging changes in random orders, with duplicates
// and delays, must end with identical content and heads.
#include <gtest/gtest.h>

#include <random>

#include "vorn_doc/document.hpp"

using namespace vorn::doc;

namespace {

// Renders an object recursively so replicas can be compared by content; a map key lists every
// conflicting value joined by "|", and unsigned integers get a "u" suffix so they never look equal
// to signed ones.
std::string dump(const Document& doc, const ObjId& obj) {
    std::string out;
    // Every branch returns std::string so the lambda has a single return type; object references
    // recurse into the nested object.
    auto value = [&](const Value& v) {
        if (const auto* o = std::get_if<ObjectRef>(&v)) return dump(doc, o->id);
        const auto& s = std::get<Scalar>(v);
        if (const auto* str = std::get_if<std::string>(&s)) return "\"" + *str + "\"";
        if (const auto* i = std::get_if<std::int64_t>(&s)) return std::to_string(*i);
        if (const auto* u = std::get_if<std::uint64_t>(&s)) return std::to_string(*u) + "u";
        if (const auto* b = std::get_if<bool>(&s)) return std::string(*b ? "true" : "false");
        return std::string("null");
    };
    // All three object types are handled; the trailing return only satisfies the compiler.
    switch (*doc.object_type(obj)) {
        case ObjType::Map:
            out += "{";
            for (const auto& k : doc.keys(obj)) {
                out += k + ":";
                for (const auto& v : doc.get_all(obj, k)) out += value(v) + "|";
                out += ",";
            }
            return out + "}";
        case ObjType::List:
            out += "[";
            for (std::size_t i = 0; i < doc.length(obj); ++i) out += value(*doc.get(obj, i)) + ",";
            return out + "]";
        case ObjType::Text:
            return "'" + doc.text(obj) + "'";
    }
    return out;
}

// Holds a reference to one generator shared by all replicas, so a seed replays the whole run
// exactly.
class Replica {
public:
    explicit Replica(std::mt19937& rng) : rng_(rng) {}
    Document doc;

    // Draws one of ten edits; cases 3 and 4 and the default case 6 to 9 weight lists and text more
    // heavily. ASSERT_TRUE here returns only from this void function, which is why the caller
    // checks HasFatalFailure.
    void random_edit() {
        std::uniform_int_distribution<int> pick(0, 9);
        // Looked up fresh on every edit, since a change from another replica may have replaced the
        // object under this key.
        auto list = as_object(doc.get(ROOT, "list"));
        auto text = as_object(doc.get(ROOT, "text"));
        auto map = as_object(doc.get(ROOT, "map"));
        switch (pick(rng_)) {
            case 0:
                ASSERT_TRUE(doc.put(ROOT, key(), Scalar{std::int64_t(rng_() % 100)}));
                break;
            case 1:
                ASSERT_TRUE(doc.delete_key(ROOT, key()));
                break;
            case 2:
                // When "map" is missing or holds something else, the edit creates it instead, so
                // early edits build the structure the later ones use.
                if (map && map->type == ObjType::Map) ASSERT_TRUE(doc.put(map->id, key(), Scalar{word()}));
                else ASSERT_TRUE(doc.put_object(ROOT, "map", ObjType::Map));
                break;
            case 3:
            case 4:
                if (list && list->type == ObjType::List) {
                    std::size_t n = doc.length(list->id);
                    // The position ranges over 0 to n inclusive, so appending at the end is also
                    // tried.
                    ASSERT_TRUE(doc.insert(list->id, rng_() % (n + 1), Scalar{word()}));
                } else {
                    ASSERT_TRUE(doc.put_object(ROOT, "list", ObjType::List));
                }
                break;
            case 5:
                if (list && list->type == ObjType::List && doc.length(list->id) > 0) {
                    std::size_t n = doc.length(list->id);
                    if (rng_() % 2) ASSERT_TRUE(doc.delete_index(list->id, rng_() % n));
                    else ASSERT_TRUE(doc.put(list->id, rng_() % n, Scalar{word()}));
                }
                break;
            default:
                if (text && text->type == ObjType::Text) {
                    std::size_t n = doc.length(text->id);
                    std::size_t pos = rng_() % (n + 1);
                    // Deletes at most two characters and never past the end: with n=5 and pos=4,
                    // min(3, 2) is 2, so del is 0 or 1; with pos equal to n it is 0.
                    std::size_t del = n > pos ? rng_() % std::min<std::size_t>(3, n - pos + 1) : 0;
                    // One splice in four inserts multi-byte characters, checking that positions
                    // count code points rather than bytes.
                    ASSERT_TRUE(doc.splice_text(text->id, pos, del, rng_() % 4 ? word() : "é🌍"));
                } else if (!text) {
                    ASSERT_TRUE(doc.put_object(ROOT, "text", ObjType::Text));
                }
                break;
        }
    }

private:
    // Only four keys, so puts and deletes from different replicas often collide.
    std::string key() { return std::string(1, static_cast<char>('a' + rng_() % 4)); }
    std::string word() { return std::string(1 + rng_() % 3, static_cast<char>('a' + rng_() % 26)); }
    std::mt19937& rng_;
};

}  // namespace

TEST(Convergence, ThreeReplicasWithRandomDeliveryConverge) {
    // Fixed seeds keep failures reproducible, and SCOPED_TRACE names the seed in any failure
    // message.
    for (unsigned seed : {1u, 2u, 3u, 42u, 1234u, 99991u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<std::unique_ptr<Replica>> replicas;
        for (int i = 0; i < 3; ++i) replicas.push_back(std::make_unique<Replica>(rng));

        for (int step = 0; step < 300; ++step) {
            Replica& r = *replicas[rng() % 3];
            // About two steps in three edit; the rest deliver changes.
            if (rng() % 3 != 0) {
                r.random_edit();
                // Stops the whole test once an assertion inside random_edit has failed.
                if (::testing::Test::HasFatalFailure()) return;
                continue;
            }
            // Deliver a random subset of another replica's changes, shuffled and partly doubled.
            const Replica& from = *replicas[rng() % 3];
            auto all = from.doc.changes();
            std::vector<Change> batch;
            for (const auto& c : all)
                if (rng() % 2) batch.push_back(c);
            // Adds about a quarter more copies of random entries; an empty batch skips the loop,
            // so the modulo never divides by zero.
            for (std::size_t i = 0; i < batch.size() / 4; ++i) batch.push_back(batch[rng() % batch.size()]);
            std::shuffle(batch.begin(), batch.end(), rng);
            // Shuffled order means changes often arrive before those they depend on and must be
            // held until those come.
            r.doc.apply_changes(batch);
        }
        // A final full exchange in every direction, so every replica ends with every change.
        for (auto& to : replicas)
            for (auto& from : replicas) {
                auto all = from->doc.changes();
                std::shuffle(all.begin(), all.end(), rng);
                to->doc.apply_changes(all);
            }
        std::string expected = dump(replicas[0]->doc, ROOT);
        // Guards against a run that passes only because the documents stayed nearly empty.
        EXPECT_GT(replicas[0]->doc.changes().size(), 150u);
        EXPECT_GT(expected.size(), 100u) << expected;
        for (auto& r : replicas) {
            // Nothing may still be waiting for a missing dependency after the full exchange.
            EXPECT_EQ(r->doc.pending_count(), 0u);
            EXPECT_EQ(dump(r->doc, ROOT), expected);
            EXPECT_EQ(r->doc.heads(), replicas[0]->doc.heads());
        }
        // A replica rebuilt from the history in another order agrees too.
        auto all = replicas[2]->doc.changes();
        // Reversed order makes each change arrive before every change it depends on.
        std::reverse(all.begin(), all.end());
        Document fresh;
        fresh.apply_changes(all);
        EXPECT_EQ(dump(fresh, ROOT), expected);
    }
}

TEST(Convergence, ConcurrentTypingAtTheSamePlaceInterleavesNothing) {
    Document a;
    auto t = a.put_object(ROOT, "t", ObjType::Text);
    ASSERT_TRUE(a.splice_text(*t, 0, 0, "[]"));
    Document b;
    b.apply_changes(a.changes());
    // Both replicas type just before the closing bracket, one character per splice, without seeing
    // each other.
    for (char c : std::string("hello")) ASSERT_TRUE(a.splice_text(*t, a.length(*t) - 1, 0, std::string(1, c)));
    for (char c : std::string("WORLD")) ASSERT_TRUE(b.splice_text(*t, b.length(*t) - 1, 0, std::string(1, c)));
    // Each side receives only the changes the other has beyond its own heads.
    a.apply_changes(b.changes_since(a.heads()));
    b.apply_changes(a.changes_since(b.heads()));
    EXPECT_EQ(a.text(*t), b.text(*t));
    // Each replica's run of keystrokes stays in one piece.
    EXPECT_TRUE(a.text(*t) == "[helloWORLD]" || a.text(*t) == "[WORLDhello]") << a.text(*t);
}

TEST(Convergence, ConcurrentDeleteAndOverwriteOfAListElementKeepsTheWrite) {
    Document a;
    auto l = a.put_object(ROOT, "l", ObjType::List);
    ASSERT_TRUE(a.insert(*l, 0, Scalar{std::string("x")}));
    Document b;
    b.apply_changes(a.changes());
    ASSERT_TRUE(a.delete_index(*l, 0));
    ASSERT_TRUE(b.put(*l, 0, Scalar{std::string("y")}));
    a.apply_changes(b.changes_since(a.heads()));
    b.apply_changes(a.changes_since(b.heads()));
    // The concurrent overwrite survives the delete: the element is still there and holds the new
    // value on both sides.
    EXPECT_EQ(a.length(*l), 1u);
    EXPECT_EQ(as_string(a.get(*l, 0)), "y");
    EXPECT_EQ(as_string(b.get(*l, 0)), "y");
}
