// The root widget driven through the toolkit's frame host, with a real document and
// the real worker on the built-in sample database.
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <iterator>

#include <vorn_doc/document.hpp>
#include <vorn_doc/persist.hpp>
#include <vorn_ui/host.hpp>
#include <vorn_ui/pick.hpp>

#include "app/db_client_app.hpp"
#include "doc/document_schema.hpp"
#include "engines/sqlite/sample.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

using namespace dbc;
using namespace vorn::ui;

namespace {

// A DocumentHost over a vorn::doc::Document held as a public field, so tests can read and write it
// directly. The document is either default-constructed or opened from a folder by the caller.
// ensure_schema runs on it before any app is attached.
class MemoryDocument final : public DocumentHost {
public:
    explicit MemoryDocument(vorn::doc::Document d = {}) : doc(std::move(d)) { ensure_schema(doc); }
    vorn::doc::Document* document() override { return &doc; }
    // The result of doc.sync() is dropped. Tests judge the outcome through app and document state
    // instead.
    void sync() override { (void)doc.sync(); }
    int change_fd() const override { return doc.watch_fd(); }
    vorn::doc::Document doc;
};

// Builds the lookup that choose_startup_scenario consults, so a test sees only the variables it
// lists and never the real process environment. The map is moved into the lambda, which owns it. A
// name that is absent yields nullopt, not an empty string.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// One application in a headless frame host.
struct Harness {
    // The app is built from the scenario chosen from the flags, the window size and the env map.
    // The host then wraps *app at scale 1.0 with the dark theme. Construction ends with settle(),
    // so the start-up query has already answered when the test body begins.
    explicit Harness(std::vector<std::string> flags = {}, std::map<std::string, std::string> env = {},
                     Size size = {1280, 800})
        : app(DbClientApp::from_launch(
              choose_startup_scenario(LaunchArgs{std::move(flags), size.width, size.height}, env_of(std::move(env))))),
          host(*app, HostOptions{size, 1.0, Theme::dark_theme()}) {
        host.set_document(&doc);
        settle();
    }
    // Frames until the worker has answered everything.
    void settle() {
        // Each pass runs one frame and then sleeps 5 ms, so at most 400 frames and about two
        // seconds of sleep. The i > 2 guard means the earliest exit comes after the fourth frame
        // (i = 0..3), even if pending() was 0 from the start, which leaves time for work that
        // those frames queue.
        for (int i = 0; i < 400; ++i) {
            host.frame();
            if (app->session.worker.pending() == 0 && i > 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Runs in both exits, after the worker went idle or after the cap was reached. The caller
        // cannot tell which exit was taken and must check state itself.
        host.frame();
    }
    bool key(Key k, Modifiers m = {}) {
        // Modifiers apply to this one key press only and are cleared right after. A held Ctrl
        // therefore never leaks into the next key or click.
        host.set_modifiers(m);
        const bool used = host.dispatch(KeyPress{std::move(k)});
        host.set_modifiers({});
        host.frame();
        return used;
    }
    // The pointer moves first, so the press lands where hover state already points. Press and
    // release use the same point with a click count of 1. The dispatch results are ignored, and
    // one frame follows.
    void click(Point p, PointerButton b = PointerButton::Primary) {
        host.dispatch(PointerMove{p});
        host.dispatch(PointerPress{b, p, 1});
        host.dispatch(PointerRelease{b, p});
        host.frame();
    }
    // Drives the app by accessibility id, as assistive technology would. value carries the text
    // for SetValue. The return value is the host's verdict on whether any widget handled the
    // action, and a frame runs afterwards so the effects are visible.
    bool act(std::string_view id, ActionKind kind = ActionKind::Activate, std::optional<std::string> value = {}) {
        const bool handled = host.perform(id, SemanticAction{kind, std::move(value)});
        host.frame();
        return handled;
    }
    // Builds the whole accessibility tree on every call. An unknown id gives "<missing>", so a
    // comparison fails with readable text instead of dereferencing null.
    std::string a11y_value(std::string_view id) {
        const auto tree = host.accessibility();
        const auto* n = tree.find(id);
        return n ? n->value : "<missing>";
    }

    // Declaration order matters. doc is built first, and app comes before host because host is
    // constructed from *app. Destruction runs in reverse, so host goes before the app it refers
    // to.
    MemoryDocument doc;
    std::unique_ptr<DbClientApp> app;
    FrameHost host;
};

constexpr Modifiers CTRL{.ctrl = true};

}  // namespace

// A launch with no flags and no variables. The initial query is expected both in the editor widget
// and in the document, the results to announce 8 rows, and seen_result_generation to equal the
// session's result_generation once the harness has settled.
TEST(DbClientApp, DemonstrationStartsWithTheSampleResult) {
    Harness h;
    EXPECT_EQ(h.app->editor.editor.text(), sqlite::INITIAL_QUERY);
    EXPECT_EQ(read_editor_text(h.doc.doc), sqlite::INITIAL_QUERY);
    EXPECT_TRUE(h.a11y_value("db.query-results").starts_with("8 rows"));
    EXPECT_EQ(h.app->seen_result_generation, h.app->session.result_generation);
    const auto tree = h.host.accessibility();
    ASSERT_NE(tree.find("db.status"), nullptr);
    EXPECT_TRUE(tree.find("db.status")->label.starts_with("SQLite  \u00b7  Sample \u00b7 chinook  \u00b7  7 tables"));
    // The auto-selected first table is the tree's highlighted one.
    ASSERT_TRUE(h.app->session.selected_table);
    EXPECT_EQ(h.app->schema_tree.selected_table,
              (TableKey{h.app->session.selected_table->schema, h.app->session.selected_table->table}));
}

// Harness is not used because it attaches its own empty document. Here the document already holds
// "SELECT 1" before the app sees it, and after two plain frames the editor keeps that text instead
// of INITIAL_QUERY.
TEST(DbClientApp, ExistingEditorTextIsNotReseeded) {
    MemoryDocument seeded;
    (void)write_editor_text(seeded.doc, "SELECT 1");
    auto app = DbClientApp::from_launch(choose_startup_scenario(LaunchArgs{{}, 1280, 800}, env_of({})));
    FrameHost host(*app, HostOptions{{1280, 800}, 1.0, Theme::dark_theme()});
    host.set_document(&seeded);
    host.frame();
    host.frame();
    EXPECT_EQ(app->editor.editor.text(), "SELECT 1");
}

TEST(DbClientApp, TableFromTheEnvironmentIsHighlighted) {
    // The variables reach the app only through env_of. The table name alone is enough: the
    // selection is expected in schema "main".
    Harness h({}, {{"DB_CLIENT_TABLE", "tracks"}, {"DB_CLIENT_TAB", "data"}});
    EXPECT_EQ(h.app->schema_tree.selected_table, (TableKey{"main", "tracks"}));
    EXPECT_EQ(h.app->session.tab, DataTab);
    const auto tree = h.host.accessibility();
    const auto* node = tree.find(table_node_id("main", "tracks"));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->states.selected);
}

// A DELETE only becomes pending_confirmation. pending() staying 0 shows that nothing was sent to
// the worker.
TEST(DbClientApp, DestructiveStatementWaitsForConfirmation) {
    Harness h;
    ASSERT_TRUE(h.act("db.editor.sql", ActionKind::SetValue, "DELETE FROM tracks"));
    ASSERT_TRUE(h.act("db.query.run"));
    EXPECT_EQ(h.app->pending_confirmation, "DELETE FROM tracks");
    EXPECT_EQ(h.app->session.worker.pending(), 0u);

    // A second destructive run replaces the pending statement.
    ASSERT_TRUE(h.act("db.editor.sql", ActionKind::SetValue, "DROP TABLE genres"));
    ASSERT_TRUE(h.act("db.query.run"));
    EXPECT_EQ(h.app->pending_confirmation, "DROP TABLE genres");

    // Escape with the snippets menu open cancels only the confirmation.
    ASSERT_TRUE(h.act("db.query.snippets"));
    EXPECT_TRUE(h.key(Key::of(NamedKey::Escape)));
    EXPECT_FALSE(h.app->pending_confirmation);
    EXPECT_TRUE(h.app->snippets_open);
    // With no confirmation left, this second Escape goes to the snippets menu that is still open.
    EXPECT_TRUE(h.key(Key::of(NamedKey::Escape)));
    EXPECT_FALSE(h.app->snippets_open);

    // Control+Enter runs the pending statement, not the editor's current text.
    ASSERT_TRUE(h.act("db.editor.sql", ActionKind::SetValue, "DELETE FROM invoices WHERE 1 = 0"));
    ASSERT_TRUE(h.act("db.query.run"));
    ASSERT_TRUE(h.act("db.editor.sql", ActionKind::SetValue, "SELECT 1"));
    EXPECT_TRUE(h.key(Key::of(NamedKey::Enter), CTRL));
    h.settle();
    EXPECT_FALSE(h.app->pending_confirmation);
    ASSERT_FALSE(h.app->session.history.empty());
    EXPECT_EQ(h.app->session.history.back().sql, "DELETE FROM invoices WHERE 1 = 0");
}

// Uses the host's real event loop instead of settle(). attach_loop hands the app the loop handle,
// so an answer from the worker can wake a wait that draws no frames in between.
TEST(DbClientApp, ARunningStatementDrawsNothingUntilItsAnswerWakesTheWindow) {
    Harness h;
    h.app->attach_loop(h.host.loop().handle());
    // A recursive count to 3000000 keeps the worker busy long enough that the busy and no-frame
    // checks below run while the statement is still pending.
    const std::string slow =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) SELECT count(*) FROM n";
    ASSERT_TRUE(h.act("db.editor.sql", ActionKind::SetValue, slow));
    ASSERT_TRUE(h.act("db.query.run"));
    ASSERT_TRUE(h.app->pending_confirmation);  // a WITH statement is confirmed first
    h.app->confirm_pending();
    ASSERT_TRUE(h.app->has_pending_work());
    EXPECT_TRUE(h.host.busy());
    EXPECT_FALSE(h.host.wants_frame()) << "a running statement asks for no frames";
    // Drains the updates caused by starting the run, so the loop starts the waits below with
    // nothing left queued.
    while (h.host.update()) {}  // what the run itself changed

    // Up to 100 waits of at most 30 s each. Every wait must end with the loop pending, which means
    // an event woke it and the timeout did not, and the update that follows must report a change.
    for (int i = 0; i < 100 && h.app->has_pending_work(); ++i) {
        h.host.loop().wait(h.host.now() + std::chrono::seconds(30));
        ASSERT_TRUE(h.host.loop().pending()) << "only the worker's answer ends the wait";
        EXPECT_TRUE(h.host.update());
    }
    EXPECT_FALSE(h.app->has_pending_work());
    ASSERT_FALSE(h.app->session.history.empty());
    EXPECT_EQ(h.app->session.history.back().sql, slow);
}

TEST(DbClientApp, TheSaveDialogsAnswerWakesTheWindow) {
    // In scripted mode, pick dialogs wait for answer_scripted_pick instead of a real dialog. The
    // mode is switched off again at the end of the test.
    vorn::ui::set_pick_scripted(true);
    Harness h;
    h.app->attach_loop(h.host.loop().handle());
    const auto* connection = h.app->session.active_connection();
    ASSERT_NE(connection, nullptr);
    // Starts a CSV export for the active connection at the current result generation. csv_export
    // stays set while the save dialog is open.
    h.app->run_operation(operation::ExportCsv{connection->id.to_string(), h.app->session.result_generation});
    ASSERT_TRUE(h.app->csv_export);
    EXPECT_FALSE(h.app->wants_frame()) << "the dialog's answer wakes the loop: no frames meanwhile";
    while (h.host.update()) {}
    // Cancelling the dialog is the only event here. One update must consume it and clear
    // csv_export.
    vorn::ui::answer_scripted_pick(vorn::ui::PickCancelled{});
    ASSERT_TRUE(h.host.loop().pending());
    EXPECT_TRUE(h.host.update());
    EXPECT_FALSE(h.app->csv_export) << "the answer was taken in that frame";
    vorn::ui::set_pick_scripted(false);
}

// Changes the disk refused are kept in memory; closing would lose them, so the first close
// is refused with a notice and a second one goes ahead.
TEST(DbClientApp, ClosingWithUnsavedWorkspaceChangesWarnsFirst) {
    dbc::testing::TempDir dir;
    // A folder-backed document in a temporary directory, unlike the default one the harness uses.
    auto opened = vorn::doc::persist::open_folder(dir.path());
    ASSERT_TRUE(opened) << opened.error();
    MemoryDocument doc(std::move(*opened));
    auto app = DbClientApp::from_launch(choose_startup_scenario(LaunchArgs{{}, 1280, 800}, env_of({})));
    FrameHost host(*app, HostOptions{{1280, 800}, 1.0, Theme::dark_theme()});
    host.set_document(&doc);
    host.frame();
    EXPECT_TRUE(app->confirm_close()) << "everything saved: the window closes";

    // A full disk, as a file size limit: the log cannot grow.
    std::uintmax_t largest = 0;
    // The limit is set 20 bytes above the largest file already present, so existing files stay
    // within it, but an append larger than that margin is expected to be refused.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file()) largest = std::max(largest, entry.file_size());
    bool first = true, second = false;
    std::string warned;
    {
        dbc::testing::FileSizeLimit full(largest + 20);
        ASSERT_TRUE(full.active());
        // The refused write is expected to return false, while the text stays in memory.
        EXPECT_FALSE(write_editor_text(doc.doc, "SELECT 'kept only in memory'"));
        host.frame();
        // The first close is refused. After a frame the warning is read from the status line, and
        // the second close is accepted.
        first = app->confirm_close();
        host.frame();
        warned = app->status_line();
        second = app->confirm_close();
    }

    EXPECT_FALSE(first) << "the first close is refused";
    EXPECT_TRUE(app->status_pinned);
    EXPECT_NE(warned.find("not saved yet"), std::string::npos) << warned;
    EXPECT_NE(warned.find("Close the window again to discard"), std::string::npos) << warned;
    EXPECT_TRUE(second) << "a second close goes ahead";

    // With room again the changes are written and nothing is left to warn about.
    host.frame();
    // With room again, the flush writes the held change. After the next frame the close warning
    // and the pin are gone, and closing is allowed at once.
    ASSERT_TRUE(doc.doc.flush());
    host.frame();
    EXPECT_EQ(app->status_line().find("Close the window again"), std::string::npos);
    EXPECT_FALSE(app->status_pinned);
    EXPECT_TRUE(app->confirm_close());
}

TEST(DbClientApp, ConfirmationButtonsRunAndCancel) {
    // --confirm starts with "DROP TABLE albums;" pending. After layout, hits holds the rectangles
    // of the dialog's buttons, and clicks go to their centers.
    Harness h({"--confirm"});
    ASSERT_EQ(h.app->pending_confirmation, "DROP TABLE albums;");
    ASSERT_TRUE(h.app->hits.confirm_cancel);
    h.click(h.app->hits.confirm_cancel->center());
    EXPECT_FALSE(h.app->pending_confirmation);

    ASSERT_TRUE(h.act("db.editor.sql", ActionKind::SetValue, "DELETE FROM genres WHERE 1 = 0"));
    ASSERT_TRUE(h.act("db.query.run"));
    ASSERT_TRUE(h.app->hits.confirm_run);
    h.click(h.app->hits.confirm_run->center());
    h.settle();
    EXPECT_FALSE(h.app->pending_confirmation);
    ASSERT_FALSE(h.app->session.history.empty());
    EXPECT_EQ(h.app->session.history.back().sql, "DELETE FROM genres WHERE 1 = 0");
}

TEST(DbClientApp, RunningWithoutAConnectionSaysSo) {
    Harness h;
    // connections.size() is one past the last index, so no connection is active. Running is then
    // expected to fail with the "Connect to a database" status and not to reach a worker.
    h.app->session.active = h.app->session.connections.size();
    ASSERT_TRUE(h.act("db.editor.sql", ActionKind::SetValue, "SELECT 1"));
    ASSERT_TRUE(h.act("db.query.run"));
    EXPECT_EQ(h.app->session.status, SessionStatus(status::Failed{"Connect to a database before running SQL"}));
}

TEST(DbClientApp, ShortcutsOpenTheFormWithControlOrSuper) {
    // Three chords: Ctrl+n, Ctrl+Shift+N with a capital letter, and Super+n. Each gets a fresh
    // harness, so a form left open by one case cannot satisfy the next.
    for (const auto& [key, mods] : {std::pair{"n", CTRL}, std::pair{"N", Modifiers{.ctrl = true, .shift = true}},
                                    std::pair{"n", Modifiers{.super = true}}}) {
        Harness h;
        EXPECT_TRUE(h.key(Key::of(key), mods)) << key;
        EXPECT_TRUE(h.app->connection_form.open) << key;
        EXPECT_EQ(h.host.accessibility().find("db.tabs"), nullptr) << "the form's tree replaces the workspace";
    }
}

TEST(DbClientApp, DividerKeysAndActionsChangeTheHeight) {
    Harness h;
    const double start = h.app->regions.editor.height();
    // The first argument to divider_value selects automatic (true) or manual (false). At start the
    // divider reports the automatic height of the editor region.
    EXPECT_EQ(h.a11y_value("db.query-divider"), divider_value(true, start));

    // Keys reach the divider only while it is focused: ArrowDown in the editor moves the caret.
    EXPECT_TRUE(h.key(Key::of(NamedKey::ArrowDown)));
    EXPECT_FALSE(h.app->query_height_manual);

    // Press and release go straight to the divider without a pointer move. The divider gets focus
    // and the editor loses it, which is what routes the arrow keys to the divider.
    h.host.dispatch(PointerPress{PointerButton::Primary, h.app->divider.rect.center(), 1});
    h.host.dispatch(PointerRelease{PointerButton::Primary, h.app->divider.rect.center()});
    h.host.frame();
    ASSERT_TRUE(h.app->divider.focused);
    EXPECT_FALSE(h.app->editor.is_focused());

    struct Step {
        Key key;
        bool manual;
        double height;
    };
    // Each ArrowDown adds 24 px and ArrowUp takes 24 px away, staying manual. Home returns to
    // automatic at the original height. Each step's accessibility value is checked with !manual as
    // the first argument.
    const Step steps[] = {
        {Key::of(NamedKey::ArrowDown), true, start + 24},
        {Key::of(NamedKey::ArrowDown), true, start + 48},
        {Key::of(NamedKey::ArrowUp), true, start + 24},
        {Key::of(NamedKey::Home), false, start},
    };
    for (const auto& s : steps) {
        EXPECT_TRUE(h.key(s.key));
        EXPECT_EQ(h.app->query_height_manual, s.manual);
        EXPECT_EQ(h.a11y_value("db.query-divider"), divider_value(!s.manual, s.height));
    }
    // The height is rounded when shown: 96.4 gives "96 pixels".
    EXPECT_EQ(divider_value(false, 96.4), "Manual, 96 pixels");

    // Enter opens the resize menu; its actions are then exposed and answered.
    EXPECT_TRUE(h.key(Key::of(NamedKey::Enter)));
    ASSERT_TRUE(h.app->resize_menu.is_open());
    // The menu exposes exactly these three ids, in this order, while it is open.
    EXPECT_EQ(h.app->exposed_action_ids(),
              (std::vector<std::string>{"db.increase-query-height", "db.decrease-query-height", "db.reset-query-height"}));
    EXPECT_TRUE(h.act("db.increase-query-height"));
    EXPECT_TRUE(h.app->query_height_manual);
    // Increase from the automatic start behaves like one ArrowDown: manual mode at start + 24.
    EXPECT_DOUBLE_EQ(h.app->query_height, start + 24);

    // Decrease below zero stores zero and the layout clamps up to three lines.
    h.app->set_query_height(true, 10);
    // From a manual height of 10, one 24 px decrement would give -14. The stored value becomes 0,
    // while the laid-out editor stays taller than 0.
    EXPECT_TRUE(h.act("db.query-divider", ActionKind::Decrement));
    EXPECT_EQ(h.app->query_height, 0);
    EXPECT_GT(h.app->regions.editor.height(), 0);
}

TEST(DbClientApp, DividerDragAboveItsStartStoresZero) {
    // No frames run between these dispatches, so query_height is updated by the pointer events
    // themselves.
    Harness h;
    const Point at = h.app->divider.rect.center();
    const double start = h.app->regions.editor.height();
    h.host.dispatch(PointerPress{PointerButton::Primary, at, 1});
    EXPECT_TRUE(h.app->has_pointer_capture());
    h.host.dispatch(PointerMove{{at.x, at.y + 30}});
    EXPECT_DOUBLE_EQ(h.app->query_height, start + 30);
    // Moving to start + 100 px above the press point asks for a height of -100. The stored value
    // becomes 0.
    h.host.dispatch(PointerMove{{at.x, at.y - start - 100}});
    EXPECT_EQ(h.app->query_height, 0);
    h.host.dispatch(PointerRelease{PointerButton::Primary, at});
    EXPECT_FALSE(h.app->has_pointer_capture());
}

TEST(DbClientApp, NamedActions) {
    Harness h;
    // The sample connection's id is taken at run time and used below for one id that matches and
    // answers Focus.
    const std::string sample = h.app->session.connections[0].id.to_string();
    struct Case {
        std::string id;
        ActionKind kind;
        bool handled;
    };
    // Each row gives an id, an action kind and whether the host should report it handled. A
    // settle() follows each one, so worker-driven changes finish before the next row.
    const Case cases[] = {
        {"db.tab:data", ActionKind::Activate, true},
        {"db.tab:data", ActionKind::Toggle, false},
        {"db.tab:structure", ActionKind::Activate, true},
        {"db.tab:query", ActionKind::Activate, true},
        {"db.sidebar.toggle", ActionKind::Toggle, true},
        {"db.sidebar.toggle", ActionKind::Activate, true},
        {"db.sidebar.toggle", ActionKind::Focus, false},
        {"db.schema:main", ActionKind::Activate, true},
        {"db.schema:main", ActionKind::Activate, true},
        {"db.connection.remove:not-a-uuid", ActionKind::Activate, false},
        {"db.connection.remove:00000000-0000-4000-8000-000000000000", ActionKind::Activate, false},
        {"db.connection:00000000-0000-4000-8000-000000000000", ActionKind::Activate, false},
        {"db.connection:" + sample, ActionKind::Increment, false},
        {"db.connection:" + sample, ActionKind::Focus, true},
        {"db.editor.sql", ActionKind::Focus, true},
        {"db.editor.sql", ActionKind::Toggle, false},
        {"db.query.snippets", ActionKind::Activate, true},
        {"db.unknown", ActionKind::Activate, false},
        {"db.table:main", ActionKind::Activate, false},
        {std::string("db.table:main") + '\0' + "genres", ActionKind::Focus, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(h.act(c.id, c.kind), c.handled) << c.id << " kind " << int(c.kind);
        h.settle();
    }
    // The last row's Focus selects main.genres in both the session and the schema tree.
    EXPECT_EQ(h.app->session.selected_table, (TableRef{"main", "genres"}));
    EXPECT_EQ(h.app->schema_tree.selected_table, (TableKey{"main", "genres"}));
}

TEST(DbClientApp, DataTabShowsThePageOfTheSelectedTable) {
    // Only the table is set, and the data tab is activated afterwards. The first page of tracks is
    // expected to hold 15 rows.
    Harness h({}, {{"DB_CLIENT_TABLE", "tracks"}});
    ASSERT_TRUE(h.act("db.tab:data"));
    h.settle();
    ASSERT_TRUE(h.app->session.browse_result);
    EXPECT_EQ(h.app->session.browse_result->rows.size(), 15u);
}

TEST(DbClientApp, RemovingTheSelectedLastDemoConnectionSelectsTheNewLast) {
    Harness h;
    auto& s = h.app->session;
    ASSERT_EQ(s.connections.size(), 3u);
    // Makes the last of the three demo connections active. After it is removed, active moves to
    // index 1, the new last, and does not point past the end.
    s.active = 2;
    ASSERT_TRUE(h.act("db.connection.remove:" + s.connections[2].id.to_string()));
    EXPECT_EQ(s.connections.size(), 2u);
    EXPECT_EQ(s.active, 1u);
    // An index past the end is expected to change nothing.
    h.app->remove_connection(7);  // past the end: nothing
    EXPECT_EQ(s.connections.size(), 2u);
}

TEST(DbClientApp, NarrowWindowOverlaysTheNavigator) {
    // 819 px is one pixel below the 820 threshold, so the navigator starts with progress 0.
    Harness h({}, {}, {819, 700});
    EXPECT_EQ(h.app->navigator.progress, 0);  // the launch rule: closed below 820
    ASSERT_TRUE(h.act("db.sidebar.toggle"));
    // Real sleeps of 16 ms between frames, about a second at most, let the opening advance until
    // the app stops asking for frames.
    for (int i = 0; i < 60 && h.app->wants_frame(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        h.host.frame();
    }
    EXPECT_EQ(h.app->navigator.progress, 1);
    EXPECT_FALSE(h.app->regions.scrim.is_empty());
    // A press on the scrim closes the navigator and reaches nothing below.
    const std::string before = h.app->editor.editor.text();
    // (700, 400) lies on the scrim beside the open navigator. The press closes it, and the
    // unchanged editor text shows that the click reached nothing below.
    h.click({700, 400});
    EXPECT_EQ(h.app->navigator.mode, FlapMode::Closed);
    EXPECT_EQ(h.app->editor.editor.text(), before);
    // Escape closes an open navigator in a narrow window.
    ASSERT_TRUE(h.act("db.sidebar.toggle"));
    EXPECT_TRUE(h.key(Key::of(NamedKey::Escape)));
    EXPECT_EQ(h.app->navigator.mode, FlapMode::Closed);
}

TEST(DbClientApp, WheelOverTheGridWithShiftScrollsSideways) {
    Harness h;
    // The cross join multiplies the 15 tracks by the genre rows to give the 90 rows expected
    // below. The long literal columns make the grid wider than its view, so there is something to
    // scroll sideways.
    ASSERT_TRUE(h.act("db.editor.sql", ActionKind::SetValue,
                      "SELECT t.*, g.*, 'a fairly long text to make the columns wide' AS a, "
                      "'another long column of text' AS b FROM tracks t CROSS JOIN genres g"));
    ASSERT_TRUE(h.act("db.query.run"));
    h.settle();
    ASSERT_TRUE(h.app->session.query_result);
    ASSERT_EQ(h.app->session.query_result->rows.size(), 90u) << status_text(h.app->session.status);
    const Point in_grid = h.app->query_grid.rect.center();
    h.host.dispatch(PointerMove{in_grid});
    h.host.set_modifiers({.shift = true});
    // With Shift held, one line notch of -1 scrolls horizontally and leaves the first row at 0.
    // The same notch without Shift moves the first visible row to 3.
    EXPECT_TRUE(h.host.dispatch(Wheel{0, -1, WheelUnit::Lines, in_grid}));
    h.host.set_modifiers({});
    EXPECT_EQ(h.app->query_grid.first_visible_row, 0u);
    EXPECT_GT(h.app->query_grid.horizontal_scroll, 0);
    EXPECT_TRUE(h.host.dispatch(Wheel{0, -1, WheelUnit::Lines, in_grid}));
    EXPECT_EQ(h.app->query_grid.first_visible_row, 3u);
}

TEST(DbClientApp, EmptyWorkspaceSavesThroughTheDocumentAndConnectsWhenItShows) {
    dbc::testing::TempDir dir;
    const auto db = (dir / "fresh.sqlite").string();
    // --empty shows only the empty-state child. The new connection is stored in the document and,
    // once settled, becomes the live active connection.
    Harness h({"--empty"});
    EXPECT_EQ(h.app->children().size(), 1u);
    EXPECT_EQ(h.app->children()[0], &h.app->empty_state);
    ASSERT_TRUE(h.act("db.new-connection"));
    ASSERT_TRUE(h.app->connection_form.open);
    // The form answers its inputs' own ids, and a name of Unicode blanks is "Untitled".
    EXPECT_TRUE(h.act("db.modal.engine:sqlite"));
    // A name made only of U+00A0 and U+3000 counts as blank and is saved as "Untitled".
    EXPECT_TRUE(h.act("db_connection_name", ActionKind::SetValue, "\u00a0\u3000"));
    EXPECT_TRUE(h.act("db_connection_file_path", ActionKind::SetValue, db));
    // While the form is open, ids outside it go unhandled.
    EXPECT_FALSE(h.act("db.tab:data")) << "only the form's ids while it is open";
    EXPECT_TRUE(h.act("db.modal.save"));
    EXPECT_FALSE(h.app->connection_form.open);
    // Saving leaves an outgoing action of type "db_client.action" and one record readable from the
    // document.
    ASSERT_TRUE(h.app->outgoing_action);
    EXPECT_EQ(h.app->outgoing_action->action.type, "db_client.action");
    auto saved = read_connections(h.doc.doc);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Untitled");
    EXPECT_EQ(saved[0].file_path, db);
    h.settle();
    // After settling, no connect is pending, the session is live, and the active connection has
    // the saved id.
    EXPECT_FALSE(h.app->pending_connect);
    EXPECT_TRUE(h.app->session.live);
    EXPECT_EQ(h.app->session.connections.at(h.app->session.active).id, saved[0].id);

    // Removing it goes through the document too.
    ASSERT_TRUE(h.act("db.connection.remove:" + saved[0].id.to_string()));
    h.settle();
    EXPECT_TRUE(read_connections(h.doc.doc).empty());
    EXPECT_TRUE(h.app->session.connections.empty());
}

TEST(DbClientApp, PasswordsNeverReachTheWorkspaceFolder) {
    dbc::testing::TempDir dir;
    {
        auto opened = vorn::doc::persist::open_folder(dir.path());
        ASSERT_TRUE(opened) << opened.error();
        // The harness starts on its own document and is then pointed at the folder-backed one. The
        // frame after set_document attaches it before the form is used.
        Harness h({"--empty"});
        MemoryDocument persisted(std::move(*opened));
        h.host.set_document(&persisted);
        h.host.frame();
        ASSERT_TRUE(h.act("db.new-connection"));
        EXPECT_TRUE(h.act("db.modal.engine:postgres"));
        EXPECT_TRUE(h.act("db_connection_host", ActionKind::SetValue, "127.0.0.1"));
        EXPECT_TRUE(h.act("db_connection_port", ActionKind::SetValue, "1"));
        EXPECT_TRUE(h.act("db_connection_password", ActionKind::SetValue, "s3cret-Pa55word"));
        EXPECT_TRUE(h.act("db.modal.save"));
        h.settle();
        ASSERT_EQ(read_connections(persisted.doc).size(), 1u);
        // The password is kept in session.passwords. It must not appear in the accessibility JSON,
        // nor below in any file in the folder.
        EXPECT_EQ(h.app->session.passwords.size(), 1u);
        const auto tree = access_tree_json(h.host.accessibility());
        EXPECT_EQ(tree.find("s3cret-Pa55word"), std::string::npos);
    }
    // The scan runs after the block, once the harness and the document have been destroyed. Every
    // regular file is read as raw bytes.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("s3cret-Pa55word"), std::string::npos) << entry.path();
    }
}

TEST(DbClientApp, LayoutIsRebuiltWhenTheStructureChanges) {
    Harness h;
    // take_layout_dirty reports the flag and clears it. It is false after the start-up settle.
    EXPECT_FALSE(h.app->take_layout_dirty());
    ASSERT_TRUE(h.act("db.tab:data"));
    EXPECT_TRUE(h.app->children().empty());
    // Calling select_tab directly sets the flag. The first take returns true and the second false,
    // and the query tab then has two children.
    h.app->select_tab(QueryTab);
    EXPECT_TRUE(h.app->take_layout_dirty());
    EXPECT_FALSE(h.app->take_layout_dirty());
    EXPECT_EQ(h.app->children().size(), 2u);
}

TEST(DbClientApp, TwoRunningInstancesShareConnectionsAndEditorText) {
    dbc::testing::TempDir dir;
    // Each call opens a separate Document on the same "ws" folder. The two harnesses therefore
    // share storage but not objects.
    auto open = [&] {
        auto d = vorn::doc::persist::open_folder(dir / "ws");
        EXPECT_TRUE(d) << d.error();
        return std::make_unique<MemoryDocument>(std::move(*d));
    };
    auto doc_a = open();
    auto doc_b = open();
    Harness a({"--empty"});
    Harness b({"--empty"});
    a.host.set_document(doc_a.get());
    b.host.set_document(doc_b.get());
    a.settle();
    b.settle();

    ASSERT_TRUE(a.act("db.new-connection"));
    EXPECT_TRUE(a.act("db.modal.engine:sqlite"));
    EXPECT_TRUE(a.act("db_connection_name", ActionKind::SetValue, "Shared"));
    EXPECT_TRUE(a.act("db.modal.save"));
    a.settle();
    ASSERT_TRUE(a.act("db.editor.sql", ActionKind::SetValue, "SELECT 'from a'"));

    // The other instance reads what was appended before its next frame.
    b.settle();
    // b sees a's connection and editor text only after its own settle() has run frames.
    ASSERT_EQ(b.app->session.connections.size(), 1u);
    EXPECT_EQ(b.app->session.connections[0].name, "Shared");
    EXPECT_EQ(b.app->editor.editor.text(), "SELECT 'from a'");
}

TEST(DbClientApp, StatusBubbleShowsOnlyWhenTheLineChanges) {
    // Runs once unpinned and once with --status, which pins the bubble.
    for (const bool pinned : {false, true}) {
        Harness h(pinned ? std::vector<std::string>{"--status"} : std::vector<std::string>{});
        TimePoint now = Clock::now();
        // The host clock returns the captured now by reference, so the test moves time by changing
        // now.
        h.host.set_clock([&] { return now; });
        h.host.frame();
        // The status line at start-up was already known: no bubble unless pinned.
        EXPECT_EQ(h.app->status_bubble.alpha(now) > 0, pinned);
        ASSERT_TRUE(h.act("db.editor.sql", ActionKind::SetValue, "SELECT 1 AS one"));
        ASSERT_TRUE(h.act("db.query.run"));
        h.settle();
        // Half a second after the run, the new status line shows the bubble.
        now += std::chrono::milliseconds(500);
        h.host.frame();
        EXPECT_GT(h.app->status_bubble.alpha(now), 0);
        const std::string shown = h.app->last_status_text;
        // Ten seconds later, with two frames and the same text, the bubble has faded unless it is
        // pinned.
        now += std::chrono::seconds(10);
        h.host.frame();
        h.host.frame();
        EXPECT_EQ(h.app->last_status_text, shown);
        EXPECT_EQ(h.app->status_bubble.alpha(now) > 0, pinned) << "an unchanged line does not poke it again";
    }
}
