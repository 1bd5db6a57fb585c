// Snapshots: written atomically, read back instead of the logs they cover, ignored when
// damaged, and the logs they cover folded in; several processes converge while taking them.
#include <gtest/gtest.h>

#include <openssl/sha.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"
#include "vorn_doc/persist.hpp"

using namespace vorn::doc;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. An unopenable file gives an empty vector.
std::vector<char> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates on open, so the file holds exactly the given bytes afterwards.
void write_file(const fs::path& p, const std::vector<char>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Opens a workspace folder and reports any error text through EXPECT.
Document open_ok(const fs::path& folder) {
    auto doc = persist::open_folder(folder);
    EXPECT_TRUE(doc) << doc.error();
    return std::move(*doc);
}

// Sorted so that at(0) and comparisons of listings do not depend on directory order. The
// error_code overload gives an empty list for a missing folder instead of throwing.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Makes every file in the folder look untouched for an hour, as after a finished launch.
void age(const fs::path& dir) {
    // utimensat takes access time then modification time, and both are set one hour back. Failures
    // are not checked.
    for (const auto& p : files_in(dir)) {
        struct timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 3600;
        times[1] = times[0];
        ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    }
}

// Renders an object tree as text so whole documents can be compared. A map prints each key with
// all its conflicting values joined by "|", a list prints elements in order, and a text is quoted.
// Nested objects recurse by id, and scalars other than string, int64 and bool print "?".
// object_type is dereferenced, so obj must exist.
std::string dump(const Document& doc, const ObjId& obj = ROOT) {
    std::string out;
    auto value = [&](const Value& v) -> std::string {
        if (const auto* o = std::get_if<ObjectRef>(&v)) return dump(doc, o->id);
        const auto& s = std::get<Scalar>(v);
        if (const auto* str = std::get_if<std::string>(&s)) return "\"" + *str + "\"";
        if (const auto* i = std::get_if<std::int64_t>(&s)) return std::to_string(*i);
        if (const auto* b = std::get_if<bool>(&s)) return *b ? "true" : "false";
        return "?";
    };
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

// A workspace with a text, a list and map keys from two finished launches.
std::string two_launches(const fs::path& folder) {
    {
        // The first launch creates the text "hello world" and the list [1], then closes, leaving
        // its own log.
        Document a = open_ok(folder);
        auto t = a.put_object(ROOT, "t", ObjType::Text);
        EXPECT_TRUE(a.splice_text(*t, 0, 0, "hello world"));
        auto l = a.put_object(ROOT, "l", ObjType::List);
        EXPECT_TRUE(a.insert(*l, 0, std::int64_t{1}));
    }
    // A second launch writes as another actor after reading the first log.
    Document b = open_ok(folder);
    auto t = as_object(b.get(ROOT, "t"))->id;
    // Position 5, length 6 removes " world" and inserts ", there", so the text becomes "hello,
    // there".
    EXPECT_TRUE(b.splice_text(t, 5, 6, ", there"));
    EXPECT_TRUE(b.put(ROOT, "k", Scalar{std::string("v")}));
    EXPECT_TRUE(b.delete_index(as_object(b.get(ROOT, "l"))->id, 0));
    // The dump from the second launch, which has seen both logs, is the expected state.
    return dump(b);
}

}  // namespace

TEST(Snapshot, OpeningStartsFromTheSnapshotAndReadsOnlyWhatFollows) {
    dbc::testing::TempDir dir;
    std::string want = two_launches(dir.path());
    {
        Document doc = open_ok(dir.path());
        // The snapshot takes the whole history, so changes() becomes empty while the document's
        // content stays the same.
        ASSERT_TRUE(doc.write_snapshot());
        EXPECT_TRUE(doc.changes().empty()) << "the snapshot holds the history";
        EXPECT_EQ(dump(doc), want);
    }
    ASSERT_EQ(files_in(dir / "snapshots").size(), 1u);
    // Records the snapshot covers are not read again: damage there changes nothing.
    for (const auto& log : files_in(dir / "changes")) {
        auto bytes = read_file(log);
        bytes[20] ^= 0x01;
        write_file(log, bytes);
    }
    // The reopened document reads the snapshot instead of the damaged records, so its health stays
    // ok and its history is empty.
    Document again = open_ok(dir.path());
    EXPECT_EQ(dump(again), want);
    EXPECT_TRUE(again.health().ok()) << again.health().summary();
    EXPECT_TRUE(again.changes().empty());

    // Later changes go to the logs after the snapshot and are read on top of it.
    auto t = as_object(again.get(ROOT, "t"))->id;
    // This edit goes into a new log written after the snapshot. A third opening applies it on top
    // of the snapshot and ends with the same heads.
    ASSERT_TRUE(again.splice_text(t, 0, 0, ">"));
    Document third = open_ok(dir.path());
    EXPECT_EQ(third.text(t), ">hello, there");
    EXPECT_EQ(third.heads(), again.heads());
}

TEST(Snapshot, ADamagedOrPartSnapshotIsIgnored) {
    dbc::testing::TempDir src;
    std::string want = two_launches(src.path());
    {
        Document doc = open_ok(src.path());
        ASSERT_TRUE(doc.write_snapshot());
    }
    fs::path snap = files_in(src / "snapshots").at(0);
    auto bytes = read_file(snap);
    // Every length a crash could leave behind, a flipped byte at every place, and a
    // leftover temporary file: the opening falls back to the logs and loses nothing.
    std::vector<std::vector<char>> damaged;
    // Every strict prefix of the snapshot, then every single-byte flip with 0x20, gives two cases
    // per byte in all.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) damaged.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        damaged.push_back(bytes);
        damaged.back()[i] ^= 0x20;
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        dbc::testing::TempDir dir;
        fs::copy(src / "changes", dir / "changes");
        fs::create_directories(dir / "snapshots");
        write_file(dir / "snapshots" / snap.filename(), damaged[i]);
        // Each case also leaves a dot-prefixed .tmp file beside the snapshot, holding the intact
        // bytes.
        write_file(dir / "snapshots" / ("." + snap.filename().string() + ".tmp"), bytes);
        Document doc = open_ok(dir.path());
        // With the logs copied alongside, each opening must rebuild the expected dump from them
        // and warn about the bad snapshot.
        ASSERT_EQ(dump(doc), want) << "case " << i;
        EXPECT_FALSE(doc.warnings().empty()) << "case " << i;
    }
}

TEST(Snapshot, ASnapshotOfANewerFormatIsRefusedClearly) {
    dbc::testing::TempDir dir;
    std::string want = two_launches(dir.path());
    {
        Document doc = open_ok(dir.path());
        ASSERT_TRUE(doc.write_snapshot());
    }
    fs::path snap = files_in(dir / "snapshots").at(0);
    auto bytes = read_file(snap);
    // magic, payload length (varint), checksum, then the payload's version byte.
    std::size_t len_bytes = 1;
    while (static_cast<unsigned char>(bytes[8 + len_bytes - 1]) & 0x80) ++len_bytes;
    std::size_t payload = 8 + len_bytes + 32;
    // The version byte is set to 9, a value the reader does not accept. SHA-256 is then recomputed
    // over the payload and written into the checksum, so only the version is wrong.
    bytes[payload] = 9;
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data() + payload), bytes.size() - payload,
           reinterpret_cast<unsigned char*>(bytes.data() + 8 + len_bytes));
    write_file(snap, bytes);
    Document doc = open_ok(dir.path());
    // The unreadable snapshot is skipped with an "unknown version" warning, and the logs still
    // give the full content.
    EXPECT_EQ(dump(doc), want);
    ASSERT_FALSE(doc.warnings().empty());
    EXPECT_NE(doc.warnings().front().find("unknown version"), std::string::npos) << doc.warnings().front();
}

TEST(Snapshot, FinishedCoveredLogsAreFoldedInAndLiveOnesStay) {
    dbc::testing::TempDir dir;
    std::string want = two_launches(dir.path());
    Document live = open_ok(dir.path());
    ASSERT_TRUE(live.put(ROOT, "live", true));
    std::string live_log = to_hex(live.actor()) + ".log";
    // Three logs exist: one from each finished launch and one from the live document.
    ASSERT_EQ(files_in(dir / "changes").size(), 3u);
    // All three logs, including the live one, now look an hour old.
    age(dir / "changes");

    Document compactor = open_ok(dir.path());
    ASSERT_TRUE(compactor.write_snapshot());
    auto left = files_in(dir / "changes");
    // The snapshot folds in both finished launches and removes their logs. The live writer's log
    // survives although it looks just as old, so age alone does not decide what is removed.
    ASSERT_EQ(left.size(), 1u) << "the two finished launches are folded in";
    EXPECT_EQ(left[0].filename(), live_log) << "a live writer's log stays";

    Document reopened = open_ok(dir.path());
    // The reopened document must match the live one, with content coming from the snapshot plus
    // the surviving log.
    EXPECT_EQ(dump(reopened), dump(live));
    EXPECT_TRUE(reopened.health().ok()) << reopened.health().summary();
    // The live writer goes on writing; everyone still reads it.
    ASSERT_TRUE(live.put(ROOT, "after", true));
    std::size_t got = 0;
    // The live writer's later put still reaches the reopened document through sync.
    for (int i = 0; i < 5 && got == 0; ++i) got = reopened.sync();
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(reopened.heads(), live.heads());
}

TEST(Snapshot, RecentlyWrittenLogsAreNotFoldedIn) {
    dbc::testing::TempDir dir;
    two_launches(dir.path());
    Document doc = open_ok(dir.path());
    ASSERT_TRUE(doc.write_snapshot());
    // The logs here were written moments ago, and taking a snapshot leaves both in place.
    EXPECT_EQ(files_in(dir / "changes").size(), 2u) << "instances may still be reading them";
}

TEST(Snapshot, ManyLaunchesKeepFewLogs) {
    dbc::testing::TempDir dir;
    std::string last;
    // Sixty launches each write "day" and one of seven cycling keys, then age the logs. No
    // snapshot is requested here, so any folding happens inside opening or closing a document. The
    // counts bound how many logs and snapshots can build up.
    for (int launch = 0; launch < 60; ++launch) {
        Document doc = open_ok(dir.path());
        ASSERT_TRUE(doc.put(ROOT, "day", std::int64_t{launch}));
        ASSERT_TRUE(doc.put(ROOT, "k" + std::to_string(launch % 7), std::int64_t{launch}));
        last = dump(doc);
        age(dir / "changes");
    }
    Document doc = open_ok(dir.path());
    EXPECT_EQ(dump(doc), last);
    EXPECT_LT(files_in(dir / "changes").size(), 20u) << "finished launches are folded into snapshots";
    EXPECT_LE(files_in(dir / "snapshots").size(), 2u);
    EXPECT_TRUE(doc.health().ok()) << doc.health().summary();
}

TEST(Snapshot, AReplicaOfflineForMonthsMergesAfterOthersCompacted) {
    dbc::testing::TempDir dir;
    dbc::testing::TempDir away;
    two_launches(dir.path());
    // A copy of the workspace goes offline and keeps working there.
    fs::copy(dir / "changes", away / "changes");
    ActorId offline_actor;
    {
        Document offline = open_ok(away.path());
        auto t = as_object(offline.get(ROOT, "t"))->id;
        ASSERT_TRUE(offline.splice_text(t, 0, 0, "offline: "));
        offline_actor = offline.actor();
    }
    // Meanwhile the workspace is edited, compacted and its finished logs folded in.
    {
        Document here = open_ok(dir.path());
        auto t = as_object(here.get(ROOT, "t"))->id;
        // Appending at position length(t) adds "!" after "hello, there".
        ASSERT_TRUE(here.splice_text(t, here.length(t), 0, "!"));
    }
    age(dir / "changes");
    {
        Document compactor = open_ok(dir.path());
        ASSERT_TRUE(compactor.write_snapshot());
    }
    // Aging and compaction leave no log at all, so every change the offline edit depends on now
    // exists only in the snapshot.
    ASSERT_TRUE(files_in(dir / "changes").empty());
    // The offline replica's log comes back through the file-sync tool.
    fs::path log = to_hex(offline_actor) + ".log";
    fs::copy_file(away / "changes" / log, dir / "changes" / log);
    Document merged = open_ok(dir.path());
    auto t = as_object(merged.get(ROOT, "t"))->id;
    // The returning log must still merge on top of the snapshot: "offline: " at the start and "!"
    // at the end, with health ok.
    EXPECT_EQ(merged.text(t), "offline: hello, there!");
    EXPECT_TRUE(merged.health().ok()) << merged.health().summary();
}

TEST(Snapshot, TwoInstancesSnapshottingAtOnceAgree) {
    dbc::testing::TempDir dir;
    std::string want = two_launches(dir.path());
    Document a = open_ok(dir.path());
    Document b = open_ok(dir.path());
    // Both instances snapshot the same state. Each then writes its own key and snapshots again
    // before syncing, so the two later snapshots hold different content.
    ASSERT_TRUE(a.write_snapshot());
    ASSERT_TRUE(b.write_snapshot());
    ASSERT_TRUE(a.put(ROOT, "a", true));
    ASSERT_TRUE(b.put(ROOT, "b", true));
    ASSERT_TRUE(a.write_snapshot());
    ASSERT_TRUE(b.write_snapshot());
    a.sync();
    b.sync();
    // After both have synced, a fresh opening matches both instances and has the same heads.
    Document c = open_ok(dir.path());
    EXPECT_EQ(dump(c), dump(a));
    EXPECT_EQ(dump(c), dump(b));
    EXPECT_EQ(c.heads(), a.heads());
}

TEST(Snapshot, InMemoryDocumentsSaveAndLoadTheirState) {
    Document a;
    auto t = a.put_object(ROOT, "t", ObjType::Text);
    ASSERT_TRUE(a.splice_text(*t, 0, 0, "abc"));
    // Deleting one character at 1 from "abc" leaves "ac". save and load need no workspace.
    ASSERT_TRUE(a.splice_text(*t, 1, 1, ""));
    auto bytes = a.save();
    auto b = Document::load(bytes);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(dump(*b), dump(a));
    // Changes made concurrently with the saved state still apply to the loaded copy.
    Document c;
    c.apply_changes(a.changes());
    // c has replayed a's changes and inserts X between "a" and "c".
    ASSERT_TRUE(c.splice_text(*t, 1, 0, "X"));
    // changes_since(a.heads()) gives just c's insert. It applies to the loaded copy because that
    // copy already has a's heads, giving "aXc".
    ASSERT_TRUE(b->apply_changes(c.changes_since(a.heads())));
    EXPECT_EQ(b->text(*t), "aXc");
    // write_snapshot needs a workspace folder, and this document has none.
    EXPECT_FALSE(a.write_snapshot()) << "no workspace";
}

// Three processes edit one workspace at once, each taking snapshots at random moments;
// all of them, and a later opening, end with the same document.
TEST(Snapshot, ThreeProcessesTakingSnapshotsConverge) {
    // An initial launch creates the shared text and list, so each child finds both by key.
    dbc::testing::TempDir dir;
    {
        Document init = open_ok(dir.path());
        auto t = init.put_object(ROOT, "t", ObjType::Text);
        ASSERT_TRUE(t);
        ASSERT_TRUE(init.put_object(ROOT, "l", ObjType::List));
    }
    constexpr int WRITERS = 3;
    std::vector<pid_t> children;
    // The parent records each pid and continues the loop. Each child runs the body and leaves
    // through _exit, so it never returns into the loop or into gtest. Exit status 2 means open
    // failed, 3 a write was refused, 4 a snapshot failed, and 5 changes were still waiting at the
    // end.
    for (int w = 0; w < WRITERS; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid != 0) {
            children.push_back(pid);
            continue;
        }
        // Child: no gtest assertions, only an exit status and a dump file.
        int status = 0;
        {
            auto opened = persist::open_folder(dir.path());
            if (!opened) ::_exit(2);
            Document& doc = *opened;
            // Seeding with 100 + w makes each writer's sequence repeatable and different from the
            // others.
            std::mt19937 rng(static_cast<unsigned>(100 + w));
            auto t = as_object(doc.get(ROOT, "t"))->id;
            auto l = as_object(doc.get(ROOT, "l"))->id;
            for (int step = 0; step < 400; ++step) {
                std::size_t n = doc.length(t);
                bool ok = true;
                // Outcome 0 sets one of five keys. Outcome 1 inserts w into the list at a position
                // from 0 to its length. Outcome 2 deletes one character when the text is not
                // empty. Outcomes 3 and 4 insert the writer's letter, "a" plus w.
                switch (rng() % 5) {
                    case 0: ok = doc.put(ROOT, "k" + std::to_string(rng() % 5), std::int64_t(rng() % 100)).has_value(); break;
                    case 1: ok = doc.insert(l, rng() % (doc.length(l) + 1), std::int64_t(w)).has_value(); break;
                    case 2:
                        if (n > 0) ok = doc.splice_text(t, rng() % n, 1, "").has_value();
                        break;
                    default: ok = doc.splice_text(t, rng() % (n + 1), 0, std::string(1, char('a' + w))).has_value();
                }
                if (!ok) status = 3;
                // On average one step in four syncs and one in sixty takes a snapshot, so
                // snapshots overlap other processes' writes.
                if (rng() % 4 == 0) doc.sync();
                if (rng() % 60 == 0 && !doc.write_snapshot()) status = 4;
            }
            (void)doc.put(ROOT, "done" + std::to_string(w), true);
            // Wait until everyone is done, then settle.
            for (int i = 0; i < 20000; ++i) {
                doc.sync();
                bool all = true;
                for (int o = 0; o < WRITERS; ++o) all = all && doc.get(ROOT, "done" + std::to_string(o));
                if (all) break;
                ::usleep(1000);
            }
            for (int i = 0; i < 50; ++i) {
                doc.sync();
                ::usleep(2000);
            }
            // The dump goes to a file because the child cannot report through gtest. The parent
            // compares it later.
            std::ofstream(dir / ("dump" + std::to_string(w))) << dump(doc);
            if (doc.pending_count() != 0) status = 5;
        }
        ::_exit(status);
    }
    // The parent reaps each child and requires a normal exit with status 0.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // A fresh opening after all children exit must equal each child's final dump and report ok
    // health.
    Document final_doc = open_ok(dir.path());
    std::string want = dump(final_doc);
    for (int w = 0; w < WRITERS; ++w) {
        auto got = read_file(dir / ("dump" + std::to_string(w)));
        EXPECT_EQ(std::string(got.begin(), got.end()), want) << "writer " << w;
    }
    EXPECT_TRUE(final_doc.health().ok()) << final_doc.health().summary();
}

TEST(Snapshot, ADiskThatFillsDuringASnapshotLeavesNoFileAndLosesNothing) {
    dbc::testing::TempDir dir;
    std::string want = two_launches(dir.path());
    Document doc = open_ok(dir.path());
    auto t = as_object(doc.get(ROOT, "t"))->id;
    // 4000 extra characters make the snapshot larger than the 1000-byte file size limit.
    ASSERT_TRUE(doc.splice_text(t, 0, 0, std::string(4000, 'x')));
    // The limit exists only inside this lambda. The first write_snapshot fails under it, and the
    // limit is gone before the retry below.
    auto failed = [&] {
        dbc::testing::FileSizeLimit full(1000);  // smaller than the snapshot
        EXPECT_TRUE(full.active());
        return doc.write_snapshot();
    }();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("cannot write"), std::string::npos) << failed.error();
    // The failed write must leave neither a partial snapshot nor its temporary file, and the
    // history stays in changes().
    EXPECT_TRUE(files_in(dir / "snapshots").empty()) << "neither a part snapshot nor its temporary file stays";
    EXPECT_FALSE(doc.changes().empty()) << "the history stays until a snapshot holds it";
    // Without the limit the snapshot succeeds, and a reopen matches the document.
    ASSERT_TRUE(doc.write_snapshot());
    Document again = open_ok(dir.path());
    EXPECT_EQ(dump(again), dump(doc));

    doc.begin_transaction();
    // write_snapshot is refused while a transaction is open.
    EXPECT_FALSE(doc.write_snapshot()) << "not inside a transaction";
    doc.rollback();
}

TEST(Snapshot, TheWatchFdWakesTheLoopWhenAnotherInstanceWrites) {
    dbc::testing::TempDir dir;
    Document writer = open_ok(dir.path());
    Document reader = open_ok(dir.path());
    // watch_fd is a descriptor that poll reports readable when another instance writes to the
    // workspace.
    int fd = reader.watch_fd();
    ASSERT_GE(fd, 0);
    // These syncs drain any events already queued, so a zero-timeout poll finds the descriptor
    // quiet.
    reader.sync();
    reader.sync();
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "quiet while nobody writes";
    ASSERT_TRUE(writer.put(ROOT, "k", true));
    // After the writer's put, the descriptor becomes readable within 2 seconds. sync applies the
    // change and consumes the events.
    EXPECT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_EQ(reader.sync(), 1u);
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "sync() takes the events";
    Document memory;
    // A document without a workspace has no descriptor and returns -1.
    EXPECT_EQ(memory.watch_fd(), -1);
}

TEST(Snapshot, GenesisChangesAreKnownAfterCompaction) {
    dbc::testing::TempDir dir;
    // Each lambda is a genesis: writes that apply_genesis runs and records as one change.
    auto first = [](Document& g) { (void)g.put_object(ROOT, "a", ObjType::List); };
    auto second = [](Document& g) { (void)g.put_object(ROOT, "b", ObjType::Map); };
    {
        Document doc = open_ok(dir.path());
        // apply_genesis returns true when the change is new to the document and false when it is
        // already known.
        ASSERT_EQ(doc.apply_genesis(first), true);
        ASSERT_TRUE(doc.write_snapshot());
        // Even after the snapshot has taken the history, the document still recognizes this
        // genesis as applied.
        EXPECT_EQ(doc.apply_genesis(first), false);
    }
    Document doc = open_ok(dir.path());
    // A reopened document reads the snapshot and also knows the genesis, so it is not applied
    // twice.
    EXPECT_EQ(doc.apply_genesis(first), false) << "the snapshot knows it";
    // A later schema's genesis is another change of the same writer, and still applies.
    EXPECT_EQ(doc.apply_genesis(second), true);
    auto a = as_object(doc.get(ROOT, "a"));
    ASSERT_TRUE(a);
    // The list "a" created by the first genesis remains writable, and a further reopen matches the
    // dump with ok health.
    ASSERT_TRUE(doc.insert(a->id, 0, true));
    Document again = open_ok(dir.path());
    EXPECT_EQ(dump(again), dump(doc));
    EXPECT_TRUE(again.health().ok()) << again.health().summary();
}
