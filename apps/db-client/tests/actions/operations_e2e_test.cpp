// The real program, headless, driven through the toolkit's verbs and file chooser:
// CSV export, a saved query seen by a second instance, a transaction on the sample.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e_support.hpp"
#include "support/temp_dir.hpp"

using namespace dbc::e2e;
using dbc::testing::TempDir;
using nlohmann::json;

namespace {

// One program instance tied to a temporary folder; every Instance built on the same folder points
// VORN_WORKSPACE at the same workspace directory.
struct Instance {
    const TempDir& dir;
    std::map<std::string, std::string> env;

    explicit Instance(const TempDir& d) : dir(d) { env["VORN_WORKSPACE"] = (dir / "workspace").string(); }

    // Runs the script and returns the status line of the accessibility dump it ends with.
    std::string run(const std::string& name, std::string script) {
        const auto dump = dir / (name + ".json");
        // The dump command goes last, so the tree reflects the state after every earlier step of
        // the script has run.
        script += "a11y " + dump.string() + "\n";
        // The headless size and the script path are set on a copy, so env keeps only the workspace
        // variable between runs.
        auto e = env;
        e["VORN_UI_HEADLESS"] = "1280x800";
        e["VORN_UI_SCRIPT"] = write_script(dir.path(), name + ".txt", script).string();
        // A nonzero exit fails the test without stopping it, so the dump is still read and
        // reported.
        const Run r = run_program({}, e);
        EXPECT_EQ(r.status, 0) << r.output;
        const json tree = read_json(dump);
        const auto* status = find_id(tree, "db.status");
        // The whole tree is kept for text searches, such as a saved query name appearing anywhere
        // in a later instance's interface.
        text = tree.dump();
        // A missing status element yields a marker string, so the later searches fail with a
        // readable message.
        return status ? status->value("label", "") : "<no status>";
    }
    std::string text;  // the whole last dump
};

// Binary mode keeps every byte as written, so the check that no carriage return appears is
// meaningful.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The script waits two frames, invokes the export verb on the query result, answers the file
// chooser with the target path and waits for idle.
TEST(OperationsEndToEnd, ExportCsvWritesTheChosenFile) {
    TempDir dir;
    Instance app(dir);
    const auto path = dir / "sample.csv";
    const std::string status = app.run("export", "frames 2\n"
                                                 "verb database.query-result export_csv\n"
                                                 "frames 2\n"
                                                 "pick " + path.string() + "\n"
                                                 "wait-idle 5\n");
    const auto at = status.find("Exported ");
    ASSERT_NE(at, std::string::npos) << status;
    const std::string tail = " rows to " + path.string();
    ASSERT_EQ(status.substr(status.size() - tail.size()), tail) << status;
    // Offset 9 is the length of "Exported ", so stoul parses the row count and stops at the
    // following space.
    const std::size_t rows = std::stoul(status.substr(at + 9));
    const std::string bytes = read_file(path);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.front(), '"');
    EXPECT_EQ(bytes.back(), '\n');
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    // Counts records: a newline inside quotes is not counted, and a doubled quote toggles twice,
    // leaving the state unchanged. With 3 rows the file must hold 4 records, the header and the
    // rows.
    std::size_t lines = 0;
    bool quoted = false;
    for (char c : bytes) {
        if (c == '"') quoted = !quoted;
        if (c == '\n' && !quoted) ++lines;
    }
    EXPECT_EQ(lines, rows + 1);

    // The same name again: refused, the file as it was.
    const std::string again = app.run("again", "frames 2\n"
                                               "verb database.query-result export_csv\n"
                                               "frames 2\n"
                                               "pick " + path.string() + "\n"
                                               "wait-idle 5\n");
    // Exporting to an existing path must leave its bytes unchanged and put an error in the status.
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_NE(again.find("error"), std::string::npos) << again;
}

TEST(OperationsEndToEnd, SavedQueryIsListedByASecondInstance) {
    TempDir dir;
    Instance first(dir);
    first.run("save", "frames 2\n"
                      "verb database.workspace save_query Shared revenue report\n"
                      "frames 2\n");
    // A second program run on the same folder, reading the workspace directory the first one
    // wrote.
    Instance second(dir);
    second.run("list", "frames 2\n"
                       "palette Shared revenue\n"
                       "frames 2\n");
    EXPECT_NE(second.text.find("Shared revenue report"), std::string::npos) << second.text;
}

TEST(OperationsEndToEnd, TransactionOnTheSample) {
    TempDir dir;
    Instance app(dir);
    const std::string status = app.run("tx", "frames 2\n"
                                             "verb database.transaction begin\n"
                                             "wait-idle 5\n"
                                             "verb database.transaction commit\n"
                                             "wait-idle 5\n");
    // Only the status wording is checked, after a begin and a commit with nothing in between.
    EXPECT_NE(status.find("rows affected"), std::string::npos) << status;
}

}  // namespace
