// The real program, headless, driven by automation scripts: start-up scenarios, the
// query flow, confirmation, tabs, the narrow window, the divider and a shared workspace.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "e2e_support.hpp"
#include "support/temp_dir.hpp"

using namespace dbc::e2e;
using dbc::testing::TempDir;
using nlohmann::json;

namespace {

// One temporary directory per Session. VORN_WORKSPACE points into it, so successive runs in the
// same Session share one workspace.
struct Session {
    TempDir dir;
    std::map<std::string, std::string> env;

    Session() { env["VORN_WORKSPACE"] = (dir / "workspace").string(); }

    // Runs the script (a11y dumps go to dir/NAME.json); returns the dump named `dump`.
    json run(const std::vector<std::string>& args, const std::string& script, const std::string& dump = "a",
             const std::string& size = "1280x800") {
        // A copy, so the headless size and the script path never stay in env for later runs. Each
        // run overwrites the same script.txt.
        auto e = env;
        e["VORN_UI_HEADLESS"] = size;
        e["VORN_UI_SCRIPT"] = write_script(dir.path(), "script.txt", script).string();
        last = run_program(args, e);
        // A nonzero exit fails the test, but the dump is still read. A missing file parses to a
        // discarded value, and the searches on it find nothing.
        EXPECT_EQ(last.status, 0) << last.output;
        return read_json(dir / (dump + ".json"));
    }
    std::string a11y(const std::string& name = "a") const { return "a11y " + (dir / (name + ".json")).string() + "\n"; }
    // Static because screenshots go to the shared screenshot_dir, not to the session's temporary
    // directory.
    static std::string shot(const std::string& name) {
        return "screenshot " + (screenshot_dir() / (name + ".png")).string() + "\n";
    }
    Run last;
};

// An absent node gives "<missing ID>" text, which shows the id in a failed comparison.
std::string value_of(const json& tree, const std::string& id) {
    const auto* n = find_id(tree, id);
    return n ? n->value("value", "") : "<missing " + id + ">";
}

std::string status_of(const json& tree) {
    const auto* n = find_id(tree, "db.status");
    return n ? n->value("label", "") : "<no status>";
}

bool has_state(const json* node, const std::string& state) {
    if (!node) return false;
    // A node without "states" is treated as having an empty array.
    for (const auto& s : node->value("states", json::array()))
        if (s == state) return true;
    return false;
}

}  // namespace

TEST(AppEndToEnd, SampleStartsWithItsResult) {
    Session s;
    // Two themes by two scales make four runs in one session. Each saves its own screenshot, for
    // example "sample-dark-2x.png".
    for (const auto* theme : {"dark", "light"}) {
        for (const auto* scale : {"1", "2"}) {
            s.env["VORN_UI_THEME"] = theme;
            s.env["VORN_UI_SCALE"] = scale;
            const auto tree = s.run({}, "wait-idle 10\n" + Session::shot(fmt::format("sample-{}-{}x", theme, scale)) + s.a11y());
            EXPECT_TRUE(value_of(tree, "db.query-results").starts_with("8 rows \u00b7 ")) << value_of(tree, "db.query-results");
            EXPECT_TRUE(status_of(tree).starts_with("SQLite  \u00b7  Sample \u00b7 chinook  \u00b7  7 tables  \u00b7  8 rows"));
        }
    }
}

TEST(AppEndToEnd, SnippetRunsFromTheMenu) {
    Session s;
    // The Snippets button sits 8 px right of the Run button in the toolbar; its first row just below it.
    const auto tree = s.run({}, "wait-idle 10\n"
                                "action db.query.snippets activate\n" +
                                    Session::shot("snippets-menu") +
                                    "click 470 93\n"
                                    "action db.query.run activate\n"
                                    "wait-idle 10\n" +
                                    Session::shot("snippet-result") + s.a11y());
    const auto* editor = find_label(tree, "text-editor", "SQL query");
    ASSERT_NE(editor, nullptr);
    // The snippet chosen from the menu is expected to contain ORDER BY. The results node only has
    // to exist.
    EXPECT_NE(editor->value("value", "").find("ORDER BY"), std::string::npos) << editor->value("value", "");
    EXPECT_NE(value_of(tree, "db.query-results"), "<missing db.query-results>");
}

TEST(AppEndToEnd, DestructiveStatementIsConfirmedOrCancelled) {
    Session s;
    // The script cancels the first confirmation with Escape, dumping "cancelled", then runs again
    // and confirms with ctrl+Enter before the final dump.
    const auto tree = s.run({}, "wait-idle 10\n"
                                "action db.editor.sql set-value DELETE FROM invoices WHERE 1 = 0\n"
                                "action db.query.run activate\n"
                                "expect-a11y db.confirm\n" +
                                    Session::shot("confirm-dialog") +
                                    "key Escape\n" + s.a11y("cancelled") +
                                    "action db.query.run activate\n"
                                    "key ctrl+Enter\n"
                                    "wait-idle 10\n" + s.a11y());
    const auto cancelled = read_json(s.dir / "cancelled.json");
    EXPECT_EQ(find_id(cancelled, "db.confirm"), nullptr);
    EXPECT_EQ(find_id(tree, "db.confirm"), nullptr);
    // It ran: the statement reached the database (which answered, with an error or a count).
    EXPECT_FALSE(status_of(tree).ends_with("ready")) << status_of(tree);
}

TEST(AppEndToEnd, DataAndStructureTabs) {
    Session s;
    // Two runs in the same session, each with different variables.
    s.env["DB_CLIENT_TABLE"] = "tracks";
    s.env["DB_CLIENT_TAB"] = "data";
    auto tree = s.run({}, "wait-idle 10\n" + Session::shot("data-tracks") + s.a11y());
    // The label expects the first page of tracks: rows 1 to 15 of 15.
    EXPECT_NE(find_label(tree, "label", "main.tracks   \u00b7   rows 1\u201315 of 15"), nullptr);
    EXPECT_TRUE(has_state(find_id(tree, "db.tab:data"), "selected"));

    s.env["DB_CLIENT_TABLE"] = "customers";
    s.env["DB_CLIENT_TAB"] = "structure";
    tree = s.run({}, "wait-idle 10\n" + Session::shot("structure-customers") + s.a11y());
    EXPECT_TRUE(has_state(find_id(tree, "db.tab:structure"), "selected"));
    EXPECT_NE(find_label_prefix(tree, "label", "customers"), nullptr);
}

TEST(AppEndToEnd, NarrowWindowOverlaysTheNavigator) {
    Session s;
    // At 819x700 the navigator is dumped closed, open after the toggle, and again after a click at
    // (700, 400) on the scrim.
    const auto tree = s.run({}, "wait-idle 10\n" + s.a11y("closed") +
                                    "action db.sidebar.toggle toggle\n"
                                    "wait-idle 10\n" +
                                    Session::shot("narrow-navigator") + s.a11y() + "click 700 400\nwait-idle 10\n" +
                                    s.a11y("after-scrim"),
                            "a", "819x700");
    const auto closed = read_json(s.dir / "closed.json");
    const auto* nav = find_id(closed, "db.sidebar");
    ASSERT_NE(nav, nullptr);
    EXPECT_LE((*nav)["rect"][2].get<double>(), 0.0) << "starts closed below 820";
    EXPECT_NE(find_label(closed, "button", "Toggle database navigator"), nullptr);
    nav = find_id(tree, "db.sidebar");
    EXPECT_EQ((*nav)["rect"][0].get<double>(), 0.0);
    EXPECT_EQ((*nav)["rect"][2].get<double>(), 268.0);
    const auto after = read_json(s.dir / "after-scrim.json");
    EXPECT_LE((*find_id(after, "db.sidebar"))["rect"][2].get<double>(), 0.0);
}

TEST(AppEndToEnd, StartUpFlagsAndVariables) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool confirm;
        bool form;
        std::string tab;
        std::string status_end;
    };
    // An empty tab or status_end skips that check for the case. The cases include "Data" with a
    // capital letter, which leaves the query tab selected, and an unknown table, which is ignored.
    const Case cases[] = {
        {"--empty", {"--empty"}, {}, false, false, "query", "No connection  \u00b7  ready"},
        {"--empty wins over --confirm", {"--empty", "--confirm"}, {}, false, false, "query", ""},
        {"--empty never reads the environment", {"--empty"}, {{"DB_CLIENT_CONFIRM", "1"}}, false, false, "query", ""},
        {"--confirm", {"--confirm"}, {}, true, false, "query", ""},
        {"--connect", {"--connect"}, {}, false, true, "", ""},
        {"--status with --connect keeps the form closed", {"--status", "--connect"}, {}, false, false, "query", ""},
        {"DB_CLIENT_MODAL", {}, {{"DB_CLIENT_MODAL", ""}}, false, true, "", ""},
        {"DB_CLIENT_CONFIRM", {}, {{"DB_CLIENT_CONFIRM", "yes"}}, true, false, "query", ""},
        {"DB_CLIENT_ERROR", {}, {{"DB_CLIENT_ERROR", "1"}}, false, false, "query", "error"},
        {"DB_CLIENT_TAB=Data is the Query tab", {}, {{"DB_CLIENT_TAB", "Data"}}, false, false, "query", ""},
        {"DB_CLIENT_TAB=structure", {}, {{"DB_CLIENT_TAB", "structure"}}, false, false, "structure", ""},
        {"unknown table ignored", {}, {{"DB_CLIENT_TABLE", "nope"}}, false, false, "query", ""},
    };
    for (const auto& c : cases) {
        Session s;
        for (const auto& [k, v] : c.env) s.env[k] = v;
        const std::string name = std::string("flag-") + c.what;
        std::string file;
        // Every character that is not alphanumeric becomes '-'. "flag-DB_CLIENT_TAB=structure"
        // becomes "flag-DB-CLIENT-TAB-structure".
        for (char ch : name) file += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '-';
        const auto tree = s.run(c.args, "wait-idle 10\n" + Session::shot(file) + s.a11y());
        EXPECT_EQ(find_id(tree, "db.confirm") != nullptr, c.confirm) << c.what;
        EXPECT_EQ(find_id(tree, "db.modal") != nullptr, c.form) << c.what;
        if (!c.tab.empty()) {
            EXPECT_TRUE(has_state(find_id(tree, "db.tab:" + c.tab), "selected")) << c.what;
        }
        if (!c.status_end.empty()) {
            EXPECT_TRUE(status_of(tree).ends_with(c.status_end)) << c.what << ": " << status_of(tree);
        }
    }
    // --confirm and DB_CLIENT_CONFIRM together still give one confirmation, holding "DROP TABLE
    // albums;".
    Session s;
    s.env["DB_CLIENT_CONFIRM"] = "1";
    const auto tree = s.run({"--confirm"}, "wait-idle 10\n" + s.a11y());
    ASSERT_NE(find_id(tree, "db.confirm"), nullptr);
    EXPECT_EQ(value_of(tree, "db.confirm"), "DROP TABLE albums;");
}

TEST(AppEndToEnd, DividerKeysChangeItsValue) {
    Session s;
    const auto before = s.run({}, "wait-idle 10\n" + s.a11y());
    const auto* divider = find_id(before, "db.query-divider");
    ASSERT_NE(divider, nullptr);
    const auto& r = (*divider)["rect"];
    // Takes the midpoint between rect[0] and rect[2] and between rect[1] and rect[3] as the click
    // point for the second run.
    const double x = (r[0].get<double>() + r[2].get<double>()) / 2, y = (r[1].get<double>() + r[3].get<double>()) / 2;
    const std::string start = (*divider)["value"];
    ASSERT_TRUE(start.starts_with("Automatic, ")) << start;
    // stoi reads the leading digits after "Automatic, " and stops at the first non-digit. For
    // instance "Automatic, 180 pixels" gives 180.
    const int h = std::stoi(start.substr(std::string("Automatic, ").size()));

    // Down twice gives h + 48, Up gives h + 24, and Home restores the start string. Enter opens
    // the menu, and increase from automatic gives h + 24.
    const auto tree = s.run({}, fmt::format("wait-idle 10\nclick {} {}\nkey ArrowDown\nkey ArrowDown\n", x, y) +
                                    s.a11y("down") + "key ArrowUp\n" + s.a11y("up") + "key Home\n" + s.a11y("home") +
                                    "key Enter\n" + Session::shot("resize-menu") +
                                    "action db.increase-query-height activate\n" + s.a11y());
    EXPECT_EQ(value_of(read_json(s.dir / "down.json"), "db.query-divider"), fmt::format("Manual, {} pixels", h + 48));
    EXPECT_EQ(value_of(read_json(s.dir / "up.json"), "db.query-divider"), fmt::format("Manual, {} pixels", h + 24));
    EXPECT_EQ(value_of(read_json(s.dir / "home.json"), "db.query-divider"), start);
    EXPECT_EQ(value_of(tree, "db.query-divider"), fmt::format("Manual, {} pixels", h + 24));
}

TEST(AppEndToEnd, EmptyWorkspaceConnectionIsSharedWithASecondInstance) {
    Session s;
    const auto db = (s.dir / "local.sqlite").string();
    // ctrl+n opens the form in the empty workspace, and a file-backed SQLite connection is saved.
    // The editor text set afterwards also reaches the workspace.
    const auto tree = s.run({"--empty"}, "wait-idle 10\n" + Session::shot("empty-workspace") +
                                             "key ctrl+n\n"
                                             "action db.modal.engine:sqlite activate\n"
                                             "action db_connection_name set-value Local notes\n"
                                             "action db_connection_file_path set-value " + db + "\n" +
                                             Session::shot("connection-form") +
                                             "action db.modal.save activate\n"
                                             "wait-idle 10\n"
                                             "action db.editor.sql set-value SELECT 'shared' AS s\n"
                                             "wait-idle 10\n" +
                                             Session::shot("empty-connected") + s.a11y());
    const auto* row = find_label(tree, "list-item", "Local notes");
    ASSERT_NE(row, nullptr) << tree.dump(1);
    EXPECT_TRUE(has_state(row, "selected")) << "connected on the frame the document showed it";

    // A second instance on the same workspace folder sees the connection and the editor text.
    const auto second = s.run({"--empty"}, "wait-idle 10\n" + s.a11y("second"), "second");
    EXPECT_NE(find_label(second, "list-item", "Local notes"), nullptr);
    const auto* editor = find_label(second, "text-editor", "SQL query");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->value("value", ""), "SELECT 'shared' AS s");
}

TEST(AppEndToEnd, BadStartSettingsFailClearly) {
    Session s;
    // A headless value that is not a size. run_program is called directly, without a script, to
    // avoid Session::run's expectation of status 0. The program must exit nonzero and name the
    // variable in its output.
    s.env["VORN_UI_HEADLESS"] = "wide";
    auto e = s.env;
    const auto run = run_program({}, e);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("VORN_UI_HEADLESS"), std::string::npos) << run.output;
}
