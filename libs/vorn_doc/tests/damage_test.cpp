// Damaged, cut, missing and junk logs are reported, never silently hidden; a writer that
// fails part-way recovers without confusing readers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"
#include "vorn_doc/persist.hpp"

using namespace vorn::doc;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes.
std::vector<char> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's contents, truncating anything longer.
void write_file(const fs::path& p, const std::vector<char>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Opens the workspace folder and records a test failure with the error text when opening fails.
Document open_ok(const fs::path& folder) {
    auto doc = persist::open_folder(folder);
    EXPECT_TRUE(doc) << doc.error();
    return std::move(*doc);
}

// Each actor's log lives at changes/<actor hex>.log.
fs::path log_of(const fs::path& folder, const ActorId& actor) { return folder / "changes" / (to_hex(actor) + ".log"); }

// Offsets where each record of a log starts, and the end.
std::vector<std::size_t> record_starts(const std::vector<char>& log) {
    // Starts after the 8-byte magic and reads each record's little-endian length from its first
    // four bytes; a record spans 40 header bytes plus its payload, so a 100-byte payload at offset
    // 8 puts the next start at 148. The final entry is the end position, which can lie past the
    // file size when the last record is cut.
    std::vector<std::size_t> out;
    std::size_t pos = 8;
    while (pos + 8 <= log.size()) {
        out.push_back(pos);
        std::uint32_t len = 0;
        for (int i = 0; i < 4; ++i) len |= std::uint32_t(static_cast<unsigned char>(log[pos + i])) << (8 * i);
        pos += 40 + len;
    }
    out.push_back(pos);
    return out;
}

// Three launches one after another, each typing into one shared text.
struct Launches {
    std::vector<ActorId> actors;
    ObjId text;
    std::string content;
    // Change count of the document after the third launch, which has read the first two launches'
    // logs.
    std::size_t changes = 0;
};

// Each launch opens the folder anew and gets its own actor and log; only the first creates the
// text, and the later ones reach it through the earlier logs, so the content ends as 60 x's.
Launches three_launches(const fs::path& folder) {
    Launches out;
    for (int launch = 0; launch < 3; ++launch) {
        Document doc = open_ok(folder);
        if (launch == 0) out.text = *doc.put_object(ROOT, "t", ObjType::Text);
        // Each keystroke is a separate splice appended at the end, giving one record per
        // keystroke.
        for (int key = 0; key < 20; ++key) EXPECT_TRUE(doc.splice_text(out.text, doc.length(out.text), 0, "x"));
        out.actors.push_back(doc.actor());
        out.content = doc.text(out.text);
        out.changes = doc.changes().size();
    }
    return out;
}

}  // namespace

TEST(Damage, AHoleInOneLaunchsLogIsReportedWithTheFileAndThePoint) {
    dbc::testing::TempDir src;
    Launches l = three_launches(src.path());
    fs::path first = log_of(src.path(), l.actors[0]);
    auto bytes = read_file(first);
    auto starts = record_starts(bytes);
    // The first launch's log holds one record creating the text and twenty keystrokes; the extra
    // entry is the end.
    ASSERT_EQ(starts.size(), 22u);  // the text, 20 keystrokes, the end

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        // Records and change sequence numbers line up: the record starting at starts[10] carries
        // change 11.
        std::uint64_t from_seq;  // the first change of launch 1 the others miss
        bool damaged;            // reported as a damaged file too
    };
    // Returns a damage step that keeps only the first end bytes of the healthy log; it captures
    // bytes by reference, so it must run while bytes is alive.
    auto keep = [&](std::size_t end) {
        return [&, end](const fs::path& p) {
            write_file(p, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end)));
        };
    };
    std::vector<Case> cases = {
        {"flipped bit in record 11", [&](const fs::path& p) {
             auto d = bytes;
             // 45 is 40 header bytes plus 5, so one payload bit of record 11 flips and its
             // checksum no longer matches.
             d[starts[10] + 45] ^= 0x04;
             write_file(p, d);
         }, 11, true},
        {"cut at a record boundary", keep(starts[10]), 11, false},
        {"cut inside a record", keep(starts[10] + 17), 11, false},
        {"log removed", [](const fs::path& p) { fs::remove(p); }, 1, false},
    };
    for (const Case& c : cases) {
        dbc::testing::TempDir dir;
        // Each case damages a fresh copy of the healthy workspace.
        fs::copy(src.path(), dir.path(), fs::copy_options::recursive);
        c.damage(log_of(dir.path(), l.actors[0]));
        Document doc = open_ok(dir.path());
        Health h = doc.health();
        EXPECT_FALSE(h.ok()) << c.name;
        // Later launches' changes depend on the lost ones, so they are held back, and that count
        // must equal the document's pending count.
        EXPECT_GT(h.held_back, 0u) << c.name;
        EXPECT_EQ(h.held_back, doc.pending_count()) << c.name;
        ASSERT_EQ(h.missing.size(), 1u) << c.name;
        EXPECT_EQ(h.missing[0].actor, l.actors[0]) << c.name;
        EXPECT_EQ(h.missing[0].from_seq, c.from_seq) << c.name;
        // The expected file path is reported even when the file was removed.
        EXPECT_EQ(h.missing[0].file, log_of(dir.path(), l.actors[0]).string()) << c.name;
        EXPECT_EQ(h.damaged.size(), c.damaged ? 1u : 0u) << c.name;
        if (c.damaged) {
            // Damage is reported at the start of the bad record, not at the flipped byte.
            EXPECT_EQ(h.damaged[0].offset, starts[10]) << c.name;
            EXPECT_EQ(h.damaged[0].file, log_of(dir.path(), l.actors[0]).string()) << c.name;
        }
        std::string line = h.summary();
        EXPECT_NE(line.find(to_hex(l.actors[0])), std::string::npos) << c.name << ": " << line;
        // The summary line must name the actor and the held-back count.
        EXPECT_NE(line.find(std::to_string(h.held_back) + " change"), std::string::npos) << c.name << ": " << line;
    }
}

TEST(Damage, DamageASnapshotCoversIsRecoveredFromIt) {
    dbc::testing::TempDir dir;
    Launches l = three_launches(dir.path());
    {
        Document doc = open_ok(dir.path());
        // The snapshot covers all three launches, so the damage done after it costs nothing.
        ASSERT_TRUE(doc.write_snapshot());
    }
    fs::path first = log_of(dir.path(), l.actors[0]);
    auto bytes = read_file(first);
    bytes[record_starts(bytes)[10] + 45] ^= 0x04;
    write_file(first, bytes);
    // The second launch's log is removed outright as well.
    fs::remove(log_of(dir.path(), l.actors[1]));
    Document doc = open_ok(dir.path());
    EXPECT_EQ(doc.text(l.text), l.content);
    EXPECT_TRUE(doc.health().ok()) << doc.health().summary();
}

TEST(Damage, AHealthyWorkspaceReportsNothing) {
    dbc::testing::TempDir dir;
    Launches l = three_launches(dir.path());
    Document doc = open_ok(dir.path());
    EXPECT_EQ(doc.text(l.text), l.content);
    EXPECT_TRUE(doc.health().ok()) << doc.health().summary();
    // A healthy workspace yields an empty summary, not just ok().
    EXPECT_EQ(doc.health().summary(), "");
}

TEST(Damage, JunkLogsAreRefusedByTheirHeaderWithoutBeingRead) {
    dbc::testing::TempDir dir;
    {
        Document doc = open_ok(dir.path());
        ASSERT_TRUE(doc.put(ROOT, "k", true));
    }
    // Sparse files far larger than memory: only their first bytes may be read.
    struct Case {
        const char* name;
        std::vector<char> head;
    };
    // junk.log fails the magic check; zeros.log has the right magic followed by zeros, whose
    // length and stored complement disagree.
    std::vector<Case> cases = {
        {"junk.log", {'n', 'o', 't', ' ', 'a', ' ', 'l', 'o', 'g'}},
        {"zeros.log", {'V', 'D', 'O', 'C', 'L', 'O', 'G', '1'}},
    };
    for (const Case& c : cases) {
        fs::path p = dir / "changes" / c.name;
        write_file(p, c.head);
        // Extends each file to 3 GiB of sparse zeros, far more than could be read into memory.
        ASSERT_EQ(::truncate(p.c_str(), off_t{3} << 30), 0);
    }
    Document doc = open_ok(dir.path());
    // The real log next to the junk still loads.
    EXPECT_EQ(as_bool(doc.get(ROOT, "k")), true);
    Health h = doc.health();
    ASSERT_EQ(h.damaged.size(), 2u);
    for (const LogDamage& d : h.damaged) {
        if (d.file.ends_with("junk.log")) EXPECT_EQ(d.reason, "not a change log");
        else EXPECT_EQ(d.reason, "corrupt record header");
    }
}

TEST(Damage, ALogFromANewerVersionIsRefusedAndTheRestStillLoads) {
    dbc::testing::TempDir dir;
    Document a = open_ok(dir.path());
    ASSERT_TRUE(a.put(ROOT, "a", true));
    Document b = open_ok(dir.path());
    ASSERT_TRUE(b.put(ROOT, "b", true));
    // b's only record, rewritten as format 99 with a matching checksum.
    fs::path p = log_of(dir.path(), b.actor());
    std::vector<char> bytes = read_file(p);
    // Offset 48 is the first payload byte (8 magic plus 40 header); the SHA-256 of the rest of the
    // file goes to offset 16, the hash field after length and complement, so the record passes its
    // checksum.
    bytes[8 + 40] = 99;
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data() + 48), bytes.size() - 48,
           reinterpret_cast<unsigned char*>(bytes.data() + 16));
    write_file(p, bytes);
    // Decoding the payload directly checks the error text apart from storage.
    auto direct = decode_change(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data() + 48), bytes.size() - 48));
    ASSERT_FALSE(direct);
    EXPECT_NE(direct.error().find("newer version"), std::string::npos) << direct.error();

    Document c = open_ok(dir.path());
    EXPECT_EQ(as_bool(c.get(ROOT, "a")), true);
    // b's change is skipped while a's still applies.
    EXPECT_FALSE(c.get(ROOT, "b"));
    ASSERT_EQ(c.health().damaged.size(), 1u);
    EXPECT_EQ(c.health().damaged[0].file, p.string());
    EXPECT_NE(c.health().damaged[0].reason.find("newer version"), std::string::npos);
}

TEST(Damage, ALogCutUnderItsWriterIsWrittenAgainAndReadersFollow) {
    dbc::testing::TempDir dir;
    Document writer = open_ok(dir.path());
    ASSERT_TRUE(writer.put(ROOT, "one", true));
    ASSERT_TRUE(writer.put(ROOT, "two", true));
    Document reader = open_ok(dir.path());
    // Opened after both puts, so the reader already has both changes.
    ASSERT_EQ(as_bool(reader.get(ROOT, "two")), true);
    // A file-sync tool puts back an older copy of the log in place.
    fs::path p = log_of(dir.path(), writer.actor());
    auto full = read_file(p);
    // Keeps only the first record: record_starts(full)[1] is where record two begins.
    write_file(p, std::vector<char>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(record_starts(full)[1])));
    // A log that shrank under the reader must not be reported as damage.
    reader.sync();
    EXPECT_TRUE(reader.health().ok()) << reader.health().summary();
    ASSERT_TRUE(writer.put(ROOT, "three", true));
    std::size_t got = 0;
    // The new change may take several syncs to show up, so up to five are tried.
    for (int i = 0; i < 5 && got == 0; ++i) got = reader.sync();
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(reader.heads(), writer.heads());
    // A fresh open reads the log as written again and agrees with the writer.
    Document fresh = open_ok(dir.path());
    EXPECT_EQ(fresh.heads(), writer.heads());
    EXPECT_TRUE(fresh.health().ok()) << fresh.health().summary();
}

TEST(Damage, AnAppendThatFailsPartWayIsRetriedAndReadersWaitForIt) {
    dbc::testing::TempDir dir;
    Document writer = open_ok(dir.path());
    ASSERT_TRUE(writer.put(ROOT, "before", true));
    Document reader = open_ok(dir.path());
    fs::path p = log_of(dir.path(), writer.actor());
    const auto size = fs::file_size(p);

    // The file size limit stops the next record after its first 20 bytes, like a full disk.
    std::expected<void, std::string> failed, failed_too, flush_failed;
    {
        // With the limit at size + 20, the next record stops 20 bytes in, inside its 40-byte
        // header, and every write inside this scope fails.
        dbc::testing::FileSizeLimit full(size + 20);
        ASSERT_TRUE(full.active());
        failed = writer.put(ROOT, "during", std::int64_t{1});
        // The second change queues behind the first and fails too, since the first still has to go
        // first.
        failed_too = writer.put(ROOT, "after", std::int64_t{2});
        flush_failed = writer.flush();
    }

    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("not stored"), std::string::npos) << failed.error();
    ASSERT_FALSE(failed_too);
    ASSERT_FALSE(flush_failed);
    EXPECT_EQ(fs::file_size(p), size + 20) << "a torn record is left for the retry, never cut";
    // Both failed changes count as unsaved, yet stay applied in memory.
    EXPECT_EQ(writer.unsaved_count(), 2u);
    EXPECT_EQ(writer.health().unsaved, 2u);
    EXPECT_NE(writer.health().summary().find("2 changes are not saved"), std::string::npos);
    EXPECT_EQ(as_int(writer.get(ROOT, "after")), 2) << "kept in memory";

    // The reader waits at the torn record and is not confused by it.
    EXPECT_EQ(reader.sync(), 0u);
    EXPECT_TRUE(reader.health().ok()) << reader.health().summary();

    // With the limit lifted, a single flush writes both queued changes.
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(writer.unsaved_count(), 0u);
    std::size_t got = 0;
    // Counts accumulate across syncs, since the two changes may arrive in separate calls.
    for (int i = 0; i < 5 && got < 2; ++i) got += reader.sync();
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(reader.heads(), writer.heads());
    EXPECT_TRUE(reader.health().ok()) << reader.health().summary();
    Document fresh = open_ok(dir.path());
    EXPECT_EQ(fresh.heads(), writer.heads());
}

TEST(Damage, AWriterWhoseLogIsRemovedWritesEverythingAgain) {
    dbc::testing::TempDir dir;
    Document writer = open_ok(dir.path());
    ASSERT_TRUE(writer.put(ROOT, "a", true));
    ASSERT_TRUE(writer.put(ROOT, "b", true));
    // The log disappears between the second and third puts.
    fs::remove(log_of(dir.path(), writer.actor()));
    ASSERT_TRUE(writer.put(ROOT, "c", true));
    Document reader = open_ok(dir.path());
    // A reader opened afterwards has all three changes, so the log was written again from the
    // first change.
    EXPECT_EQ(reader.heads(), writer.heads());
    EXPECT_TRUE(reader.health().ok()) << reader.health().summary();
}

TEST(Damage, TwoDocumentsNeverWriteAsOneActor) {
    ActorId actor = random_actor();
    Document a(actor);
    // A second live document asking for the same actor gets a different one and a warning.
    Document b(actor);
    EXPECT_EQ(a.actor(), actor);
    EXPECT_NE(b.actor(), actor);
    ASSERT_FALSE(b.warnings().empty());
    Document genesis_named(GENESIS_ACTOR);
    // The genesis actor is never handed out as a writer's actor.
    EXPECT_NE(genesis_named.actor(), GENESIS_ACTOR);
    // Both write; each replica still converges with the other.
    ASSERT_TRUE(a.put(ROOT, "k", std::int64_t{1}));
    ASSERT_TRUE(b.put(ROOT, "k", std::int64_t{2}));
    a.apply_changes(b.changes());
    b.apply_changes(a.changes());
    EXPECT_EQ(a.heads(), b.heads());
    EXPECT_EQ(a.get_all(ROOT, "k"), b.get_all(ROOT, "k"));
    // Once a is gone its actor is free again.
    ActorId freed = a.actor();
    { Document gone = std::move(a); }
    Document c(freed);
    EXPECT_EQ(c.actor(), freed);
}
