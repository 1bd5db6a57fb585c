// The CSV writer on real files: escaping, exclusive creation, failures of the
// file system, and the save dialog's answers through the toolkit's file chooser.
#include "views/csv_export.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>
#include <sstream>

#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace dbc {
namespace {

using testing::TempDir;

// Reads the whole file as bytes, so exact line endings and UTF-8 can be compared.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The header "@name" and the value -42 start with characters the writer prefixes; the second row
// mixes a newline, a double and a blob.
QueryResult rows_result() {
    QueryResult r;
    r.returned_rows = true;
    r.columns = {"@name", "n", "note"};
    r.rows = {
        {std::string("alice"), std::int64_t{-42}, NullCell{}},
        {std::string("line\nbreak"), 1.5, BlobCell{2048}},
    };
    return r;
}

// Answers the next file-chooser request from the test itself.
struct ScriptedPicks {
    // Scoped switch for scripted file picks, turned off again however the test ends.
    ScriptedPicks() { vorn::ui::set_pick_scripted(true); }
    ~ScriptedPicks() { vorn::ui::set_pick_scripted(false); }
};

// As the table shows, every field is quoted with inner quotes doubled. A ' prefix goes on a field
// that starts with -, =, @, tab or \x7f, or has = after a leading space. A = inside a field,
// spaces alone and the text NULL get no prefix.
TEST(CsvEscape, Fields) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "\"abc\""},
        {"-42", "\"'-42\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"", "\"\""},
        {"NULL", "\"NULL\""},
        {" =1+2", "\"' =1+2\""},
        {"\t\r\n@x", "\"'\t\r\n@x\""},
        {"\x7f+1", "\"'\x7f+1\""},
        {"=SUM(A1)", "\"'=SUM(A1)\""},
        {"@name", "\"'@name\""},
        {"a=b", "\"a=b\""},
        {"   ", "\"   \""},
        {"line\nbreak", "\"line\nbreak\""},
        {"caf\xc3\xa9, \xe2\x82\xac", "\"caf\xc3\xa9, \xe2\x82\xac\""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(escape_csv_field(text), want) << text;
}

TEST(CsvFile, WritesHeaderAndRowsAsShown) {
    TempDir dir;
    const auto path = dir / "out.csv";
    ASSERT_TRUE(write_csv_file(path, rows_result()));
    // A NULL cell writes the text NULL and a blob a text with its size; records end in a bare \n.
    EXPECT_EQ(read_file(path),
              "\"'@name\",\"n\",\"note\"\n"
              "\"alice\",\"'-42\",\"NULL\"\n"
              "\"line\nbreak\",\"1.5\",\"\xc2\xab" "2048 bytes\xc2\xbb\"\n");
    const auto perms = std::filesystem::status(path).permissions();
    // The created file must not carry the group-execute bit.
    EXPECT_EQ(perms & std::filesystem::perms::group_exec, std::filesystem::perms::none);
}

TEST(CsvFile, AnExistingFileIsRefusedAndUntouched) {
    TempDir dir;
    const auto path = dir / "keep.csv";
    std::ofstream(path) << "precious";
    auto r = write_csv_file(path, rows_result());
    ASSERT_FALSE(r);
    // Creation is exclusive: an existing file yields the system's "File exists" text and keeps its
    // contents.
    EXPECT_EQ(r.error(), "File exists");
    EXPECT_EQ(read_file(path), "precious");
}

TEST(CsvFile, FileSystemFailuresNameTheSystemsText) {
    TempDir dir;
    auto missing = write_csv_file(dir / "no-such-folder" / "x.csv", rows_result());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");

    // A device that is always full: the failure surfaces, never a success.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CsvFile full(fd);
    // A default std::expected<void, ...> holds a value, so the loop below starts.
    std::expected<void, std::string> r;
    // Writes may be buffered, so records of 100 bytes go out until one fails, up to 5000; if none
    // did, close() flushes and must fail.
    for (int i = 0; i < 5000 && r; ++i) r = write_csv_record(full, {std::string(100, 'x')});
    if (r) r = full.close();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No space left on device");
}

TEST(CsvFile, AnExportCutOffByTheDiskLeavesNoFile) {
    TempDir dir;
    const auto path = dir / "cut.csv";
    QueryResult big;
    big.returned_rows = true;
    big.columns = {"text"};
    // 2000 records of 103 bytes (100 x's, two quotes, a newline) come to about 206 KB, far past
    // the 4096-byte limit.
    for (int i = 0; i < 2000; ++i) big.rows.push_back({std::string(100, 'x')});

    // A full disk, as a file size limit: the first flush fails part-way.
    auto r = [&] {
        // The limit lives only inside the lambda, so it is lifted before the checks and before
        // TempDir removes the directory.
        testing::FileSizeLimit full(4096);
        EXPECT_TRUE(full.active());
        return write_csv_file(path, big);
    }();

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "File too large");
    EXPECT_FALSE(std::filesystem::exists(path)) << "no partial CSV is left behind";
}

TEST(CsvExport, RequestAsksForACsvFileOnItsOwnThread) {
    const auto request = csv_pick_request();
    EXPECT_EQ(request.title(), "Export query results");
    EXPECT_EQ(request.accept_label(), "Export CSV");
    EXPECT_EQ(request.suggested_name(), "query-results.csv");
    ASSERT_EQ(request.filters().size(), 1u);
    EXPECT_EQ(request.filters()[0].name, "CSV (comma-separated values)");
    EXPECT_EQ(request.filters()[0].patterns, std::vector<std::string>{"*.csv"});
    // The request names the thread the chooser runs on.
    EXPECT_EQ(request.thread(), "db-client-export-csv");
}

TEST(CsvExport, EachAnswerOfTheDialog) {
    ScriptedPicks scripted;
    TempDir dir;
    std::optional<PendingCsvExport> pending;
    using Kind = CsvOutcome::Kind;

    QueryResult update;
    update.rows_affected = 3;
    // A result that only counts affected rows is refused before any dialog opens, leaving the next
    // start free.
    auto refused = start_csv_export(pending, update);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "only row-returning query results can be exported as CSV");

    auto started = start_csv_export(pending, rows_result());
    ASSERT_TRUE(started);
    EXPECT_EQ(*started, (CsvOutcome{Kind::Busy, "Choose where to save the CSV\u2026"}));
    // Only one destination request may be outstanding in a pending slot.
    auto second = start_csv_export(pending, rows_result());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "an export destination is already being selected");
    // An unanswered request leaves poll empty and keeps pending set.
    EXPECT_FALSE(poll_csv_export(pending));  // no answer yet
    ASSERT_TRUE(pending);

    vorn::ui::answer_scripted_pick(vorn::ui::PickCancelled{});
    EXPECT_EQ(poll_csv_export(pending), (CsvOutcome{Kind::Idle, ""}));
    EXPECT_FALSE(pending);

    ASSERT_TRUE(start_csv_export(pending, rows_result()));
    vorn::ui::answer_scripted_pick(vorn::ui::PickError{"no portal"});
    EXPECT_EQ(poll_csv_export(pending), (CsvOutcome{Kind::Failed, "Couldn't open the save dialog: no portal"}));
    EXPECT_FALSE(pending);

    const auto path = dir / "export.csv";
    ASSERT_TRUE(start_csv_export(pending, rows_result()));
    vorn::ui::answer_scripted_pick(path);
    // The Done text counts the rows of the snapshot, 2 here.
    EXPECT_EQ(poll_csv_export(pending), (CsvOutcome{Kind::Done, "Exported 2 rows to " + path.string()}));
    EXPECT_FALSE(pending);

    ASSERT_TRUE(start_csv_export(pending, rows_result()));
    vorn::ui::answer_scripted_pick(path);  // now it exists
    // Picking the same path again hits exclusive creation, and the first export's content stays.
    EXPECT_EQ(poll_csv_export(pending), (CsvOutcome{Kind::Failed, "CSV export failed: File exists"}));
    EXPECT_NE(read_file(path).find("alice"), std::string::npos);

    // The answer wakes the window's loop, so nobody has to look for it meanwhile.
    vorn::ui::EventLoop loop;
    ASSERT_TRUE(start_csv_export(pending, rows_result(), loop.handle()));
    EXPECT_FALSE(loop.pending());
    vorn::ui::answer_scripted_pick(vorn::ui::PickCancelled{});
    EXPECT_TRUE(loop.pending());
    EXPECT_EQ(poll_csv_export(pending), (CsvOutcome{Kind::Idle, ""}));

    // The dialog goes away without an answer.
    ASSERT_TRUE(start_csv_export(pending, rows_result()));
    // Turning scripting off with a request open ends it without an answer, which poll reports as a
    // failure.
    vorn::ui::set_pick_scripted(false);
    EXPECT_EQ(poll_csv_export(pending), (CsvOutcome{Kind::Failed, "CSV save dialog closed unexpectedly"}));
    EXPECT_FALSE(pending);
}

TEST(CsvExport, TheSnapshotIsTakenWhenTheExportStarts) {
    ScriptedPicks scripted;
    TempDir dir;
    std::optional<PendingCsvExport> pending;
    QueryResult result = rows_result();
    ASSERT_TRUE(start_csv_export(pending, result));
    // Clearing the caller's rows after the start still exports two rows, so the start keeps its
    // own copy of the result.
    result.rows.clear();  // a newer result arrives while the dialog is open
    vorn::ui::answer_scripted_pick(dir / "snap.csv");
    auto done = poll_csv_export(pending);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text, "Exported 2 rows to " + (dir / "snap.csv").string());
}

}  // namespace
}  // namespace dbc
