// The workspace folder: per-actor logs, reopening, live sync and damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/temp_dir.hpp"
#include "vorn_doc/persist.hpp"

using namespace vorn::doc;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, because
// the stream iterators then meet at once.
std::vector<char> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates on open, so a shorter copy fully replaces earlier content and the file size equals the
// bytes written.
void write_file(const fs::path& p, const std::vector<char>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lists the entries of the changes folder in directory order. Without an error_code this throws if
// the folder is missing. Callers use at(0) only where exactly one log is expected.
std::vector<fs::path> logs(const fs::path& workspace) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(workspace / "changes")) out.push_back(e.path());
    return out;
}

// Opens a workspace folder and reports any error text through EXPECT.
Document open_ok(const fs::path& folder) {
    auto doc = persist::open_folder(folder);
    EXPECT_TRUE(doc) << doc.error();
    return std::move(*doc);
}

// A workspace with one log of three changes; returns the heads before the last one.
std::vector<ChangeHash> three_changes(const fs::path& folder) {
    // Each put outside a transaction makes its own change, so the log gets three records.
    Document doc = open_ok(folder);
    EXPECT_TRUE(doc.put(ROOT, "a", std::int64_t{1}));
    EXPECT_TRUE(doc.put(ROOT, "b", Scalar{std::string("two")}));
    // These heads, taken before the third put, are what a log cut inside the last record must
    // load.
    auto before = doc.heads();
    EXPECT_TRUE(doc.put(ROOT, "c", true));
    return before;
}

}  // namespace

// Every opening writes as a fresh actor, and its log is named after that actor's hex id. The
// reader opened while the first document is alive sees its changes at open time.
TEST(Persist, ReopeningReadsEveryActorsLogAndWritesAsANewActor) {
    dbc::testing::TempDir dir;
    ActorId first_actor;
    std::vector<ChangeHash> heads;
    {
        Document doc = open_ok(dir.path());
        first_actor = doc.actor();
        ASSERT_TRUE(doc.put(ROOT, "k", Scalar{std::string("v")}));
        auto t = doc.put_object(ROOT, "t", ObjType::Text);
        ASSERT_TRUE(doc.splice_text(*t, 0, 0, "hello"));
        heads = doc.heads();
        // A document that only reads leaves no file behind.
        Document reader = open_ok(dir.path());
        EXPECT_EQ(reader.heads(), heads);
    }
    // Only one log exists because the reader never wrote, and a log file appears only on a first
    // write.
    ASSERT_EQ(logs(dir.path()).size(), 1u);
    EXPECT_EQ(logs(dir.path())[0].filename(), to_hex(first_actor) + ".log");

    Document again = open_ok(dir.path());
    EXPECT_NE(again.actor(), first_actor);
    EXPECT_EQ(again.heads(), heads);
    EXPECT_EQ(as_string(again.get(ROOT, "k")), "v");
    ASSERT_TRUE(again.put(ROOT, "k2", true));
    // The second log appears only once again writes, after reading the first log at open.
    EXPECT_EQ(logs(dir.path()).size(), 2u);
    EXPECT_TRUE(again.warnings().empty());
}

// sync returns how many changes it newly applied from other instances' logs. That is zero when
// nothing changed and one after a's put. It is zero again on the next call, because a change is
// counted once.
TEST(Persist, LiveSyncPicksUpOtherInstancesAppends) {
    dbc::testing::TempDir dir;
    Document a = open_ok(dir.path());
    Document b = open_ok(dir.path());
    EXPECT_EQ(b.sync(), 0u);
    ASSERT_TRUE(a.put(ROOT, "x", std::int64_t{1}));
    EXPECT_EQ(b.sync(), 1u);
    EXPECT_EQ(b.sync(), 0u);
    EXPECT_EQ(as_int(b.get(ROOT, "x")), 1);
    ASSERT_TRUE(b.put(ROOT, "y", std::int64_t{2}));
    // Both instances write before syncing. Each then picks up exactly the other's change, its own
    // not counted, and both end with two concurrent heads.
    ASSERT_TRUE(a.put(ROOT, "z", std::int64_t{3}));
    EXPECT_EQ(a.sync(), 1u);
    EXPECT_EQ(b.sync(), 1u);
    EXPECT_EQ(a.heads(), b.heads());
    EXPECT_EQ(a.heads().size(), 2u);
}

// Each instance diff-splices a different line before either syncs. Because the spans differ, sync
// merges both edits into each instance, and a document opened afterwards from the logs reads the
// same text.
TEST(Persist, TwoInstancesTypingAtDifferentPlacesKeepBothEdits) {
    dbc::testing::TempDir dir;
    Document a = open_ok(dir.path());
    auto t = a.put_object(ROOT, "t", ObjType::Text);
    ASSERT_TRUE(a.splice_text(*t, 0, 0, "select 1;\nselect 2;"));
    Document b = open_ok(dir.path());
    ASSERT_EQ(b.text(*t), "select 1;\nselect 2;");
    // Both type before either syncs.
    ASSERT_TRUE(a.splice_text_diffed(*t, "select 10;\nselect 2;"));
    ASSERT_TRUE(b.splice_text_diffed(*t, "select 1;\nselect 2, 3;"));
    a.sync();
    b.sync();
    EXPECT_EQ(a.text(*t), "select 10;\nselect 2, 3;");
    EXPECT_EQ(b.text(*t), a.text(*t));
    Document c = open_ok(dir.path());
    EXPECT_EQ(c.text(*t), a.text(*t));
}

TEST(Persist, LastRecordCutAtAnyByteLoadsTheStateBeforeIt) {
    dbc::testing::TempDir src;
    auto before = three_changes(src.path());
    fs::path log = logs(src.path()).at(0);
    auto bytes = read_file(log);
    Document full = open_ok(src.path());
    auto last = full.changes().back();
    // A log record is the change's bytes plus 40 bytes of framing (4 + 4 + 32). record is the last
    // record's size, and start is where it begins in the file.
    std::size_t record = 4 + 4 + 32 + last.bytes.size();
    ASSERT_GT(bytes.size(), record);
    std::size_t start = bytes.size() - record;
    // Each cut from start up to one byte short of the end is copied into a fresh workspace. The
    // cut at start leaves exactly two whole records. Every longer cut leaves part of the third,
    // and opening must drop that part without error.
    for (std::size_t cut = start; cut < bytes.size(); ++cut) {
        dbc::testing::TempDir dir;
        fs::create_directories(dir / "changes");
        fs::path copy = dir / "changes" / log.filename();
        write_file(copy, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        Document doc = open_ok(dir.path());
        EXPECT_EQ(doc.heads(), before) << "cut at " << cut;
        EXPECT_FALSE(doc.get(ROOT, "c"));
        EXPECT_EQ(as_string(doc.get(ROOT, "b")), "two");
        // The open reads a cut log but must not truncate or repair it, so the file keeps its cut
        // length.
        EXPECT_EQ(fs::file_size(copy), cut) << "a torn log is never rewritten";
    }
}

// Flipping bit 0x10 of any single byte must always be noticed. The open warns and loads fewer than
// three changes, so damage never passes silently.
TEST(Persist, FlippedByteIsDetectedAndEarlierChangesStillLoad) {
    dbc::testing::TempDir src;
    three_changes(src.path());
    fs::path log = logs(src.path()).at(0);
    auto bytes = read_file(log);
    Document full = open_ok(src.path());
    auto all = full.changes();
    // The same 40 bytes of framing put the last record's first byte here.
    std::size_t last_start = bytes.size() - (40 + all.back().bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        dbc::testing::TempDir dir;
        fs::create_directories(dir / "changes");
        fs::path copy = dir / "changes" / log.filename();
        auto damaged = bytes;
        damaged[i] ^= 0x10;
        write_file(copy, damaged);
        Document doc = open_ok(dir.path());
        EXPECT_FALSE(doc.warnings().empty()) << "flip at " << i;
        EXPECT_LT(doc.changes().size(), all.size()) << "flip at " << i;
        // A flip inside the last record still lets the first two changes load.
        if (i >= last_start) {
            EXPECT_EQ(doc.changes().size(), 2u) << "flip at " << i;
        }
        // The damaged file must stay byte-for-byte as it was after the open.
        EXPECT_EQ(read_file(copy), damaged) << "a damaged log is never rewritten";
    }
}

// Only .log files that hold content are read. notes.txt is not a .log, empty.log has no bytes, and
// folder.log is a directory, so none of them warns. garbage.log and huge.log are .log files whose
// content is refused, which gives exactly two warnings. The three real changes still load.
TEST(Persist, ForeignFilesAreSkippedWithAWarning) {
    dbc::testing::TempDir dir;
    three_changes(dir.path());
    write_file(dir / "changes" / "garbage.log", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'});
    write_file(dir / "changes" / "notes.txt", {'x'});
    write_file(dir / "changes" / "empty.log", {});
    fs::create_directories(dir / "changes" / "folder.log");
    std::vector<char> big_header = {'V', 'D', 'O', 'C', 'L', 'O', 'G', '1', '\xff', '\xff', '\xff', '\x7f', 0, 0, 0, '\x80'};
    write_file(dir / "changes" / "huge.log", big_header);
    Document doc = open_ok(dir.path());
    EXPECT_EQ(doc.changes().size(), 3u);
    EXPECT_EQ(doc.warnings().size(), 2u);  // garbage.log and huge.log
    // The rejected file is left as it was: the 12 bytes of "hello world!" remain.
    EXPECT_EQ(read_file(dir / "changes" / "garbage.log").size(), 12u);
    ASSERT_TRUE(doc.put(ROOT, "d", true));
    // After the document's own put, sync finds nothing new, because the foreign files yield no
    // changes and its own writes are not counted.
    EXPECT_EQ(doc.sync(), 0u);
}

TEST(Persist, AChangeLargerThan64MiBIsStoredAndReadBack) {
    // A multi-megabyte paste into the editor makes a change this large; the instance's
    // later changes must not be lost behind it.
    dbc::testing::TempDir dir;
    // (64u << 20) is 67,108,864 bytes. Adding 1024 gives 67,109,888, just past 64 MiB.
    std::string big((64u << 20) + 1024, 'x');
    {
        Document doc = open_ok(dir.path());
        ASSERT_TRUE(doc.put(ROOT, "big", Scalar{big}));
        ASSERT_TRUE(doc.put(ROOT, "after", true));
    }
    Document again = open_ok(dir.path());
    // The streamed message is evaluated only when the check fails, so front() is called only when
    // there is a warning.
    EXPECT_TRUE(again.warnings().empty()) << again.warnings().front();
    EXPECT_EQ(as_string(again.get(ROOT, "big")).value_or("").size(), big.size());
    EXPECT_EQ(as_bool(again.get(ROOT, "after")), true);
}

TEST(Persist, ChangesWaitingForAnotherLogApplyWhenItArrives) {
    dbc::testing::TempDir dir;
    dbc::testing::TempDir elsewhere;
    // b's log depends on a's change, but a's log reaches the folder only later.
    Document a = open_ok(elsewhere.path());
    ASSERT_TRUE(a.put(ROOT, "first", true));
    Document b = open_ok(dir.path());
    b.apply_changes(a.changes());
    ASSERT_TRUE(b.put(ROOT, "second", true));
    Document c = open_ok(dir.path());
    // c reads b's log, but b's change depends on a change that is not in this folder. The change
    // therefore waits, and "second" is absent.
    EXPECT_EQ(c.pending_count(), 1u);
    EXPECT_FALSE(c.get(ROOT, "second"));
    fs::copy_file(logs(elsewhere.path()).at(0), dir / "changes" / logs(elsewhere.path()).at(0).filename());
    // The new file may share the directory's timestamp tick; a few frames always find it.
    std::size_t got = 0;
    // Up to 200 attempts, stopping at the first nonzero count. The expected 2 is a's change plus
    // b's change, released together.
    for (int i = 0; i < 200 && got == 0; ++i) got = c.sync();
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(c.heads(), b.heads());
}

// default_workspace prefers VORN_WORKSPACE, then an absolute XDG_DATA_HOME, then HOME under
// .local/share, adding the same application path to the last two. The three variables are saved
// first and restored at the end so later tests see the original environment.
TEST(Persist, WorkspaceLocationFollowsTheSettings) {
    const char* saved_ws = std::getenv("VORN_WORKSPACE");
    const char* saved_xdg = std::getenv("XDG_DATA_HOME");
    const char* saved_home = std::getenv("HOME");
    std::string keep_ws = saved_ws ? saved_ws : "", keep_xdg = saved_xdg ? saved_xdg : "", keep_home = saved_home ? saved_home : "";

    ::setenv("VORN_WORKSPACE", "/tmp/ws-here", 1);
    EXPECT_EQ(persist::default_workspace(), fs::path("/tmp/ws-here"));
    ::unsetenv("VORN_WORKSPACE");
    ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(persist::default_workspace(), fs::path("/tmp/xdg/so.vorn.db-client/workspace"));
    ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(persist::default_workspace(), fs::path("/home/someone/.local/share/so.vorn.db-client/workspace"));

    dbc::testing::TempDir dir;
    ::setenv("VORN_WORKSPACE", dir.path().c_str(), 1);
    {
        // persist::open places the workspace through default_workspace, so this put writes into
        // the temporary folder.
        auto doc = persist::open();
        ASSERT_TRUE(doc) << doc.error();
        ASSERT_TRUE(doc->put(ROOT, "k", true));
    }
    EXPECT_EQ(logs(dir.path()).size(), 1u);

    // A variable that was unset before the test is unset again rather than set to an empty string.
    auto restore = [](const char* name, const char* was, const std::string& value) {
        if (was) ::setenv(name, value.c_str(), 1);
        else ::unsetenv(name);
    };
    restore("VORN_WORKSPACE", saved_ws, keep_ws);
    restore("XDG_DATA_HOME", saved_xdg, keep_xdg);
    restore("HOME", saved_home, keep_home);
}

TEST(Persist, AChangeThatCouldNotBeStoredIsReportedAndWrittenLater) {
    dbc::testing::TempDir dir;
    Document doc = open_ok(dir.path());
    // Removing the changes folder under a live document makes its next write fail to reach disk.
    // The error text contains "not stored", but the value stays readable in memory.
    fs::remove_all(dir / "changes");
    auto failed = doc.put(ROOT, "first", true);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("not stored"), std::string::npos) << failed.error();
    EXPECT_EQ(as_bool(doc.get(ROOT, "first")), true) << "kept in memory";

    fs::create_directories(dir / "changes");
    // Once the folder exists again, the next put stores both the earlier unstored change and the
    // new one. A fresh reader then has the same heads and nothing waiting.
    ASSERT_TRUE(doc.put(ROOT, "second", true));
    Document reader = open_ok(dir.path());
    EXPECT_EQ(reader.heads(), doc.heads());
    EXPECT_EQ(as_bool(reader.get(ROOT, "first")), true);
    EXPECT_EQ(reader.pending_count(), 0u);

    // The recreated folder is watched again: the writer sees the reader's changes.
    ASSERT_TRUE(reader.put(ROOT, "third", true));
    std::size_t got = 0;
    // Up to five syncs, stopping at the first that applies the reader's change.
    for (int i = 0; i < 5 && got == 0; ++i) got = doc.sync();
    EXPECT_EQ(got, 1u);
}

TEST(Persist, AFolderThatCannotBeCreatedIsAnError) {
    // A regular file sits where a parent folder is needed. open_folder cannot create the workspace
    // and returns an error that says so.
    dbc::testing::TempDir dir;
    write_file(dir / "file", {'x'});
    auto doc = persist::open_folder(dir / "file" / "workspace");
    ASSERT_FALSE(doc);
    EXPECT_NE(doc.error().find("cannot create workspace"), std::string::npos) << doc.error();
}
