// The connection form: defaults, engine switching, actions, keys, the save rule,
// geometry and hit areas, and where the password may and may not go.
#include "session/connection_form.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "session/session_state.hpp"
#include "support/temp_dir.hpp"

namespace dbc {
namespace {

// Every test starts from this helper, so the form is open and holds the defaults that open_form()
// sets. Each caller gets its own form by value.
ConnectionForm opened() {
    ConnectionForm form;
    form.open_form();
    return form;
}

// The second half shows that open_form() also resets the engine to Postgres, not only the text
// typed into fields.
TEST(ConnectionFormState, OpenShowsPostgresDefaultsAndFocusesName) {
    ConnectionForm form = opened();
    EXPECT_TRUE(form.open);
    EXPECT_EQ(form.engine, EngineKind::Postgres);
    EXPECT_EQ(form.text(FormField::Name), "New connection");
    EXPECT_EQ(form.text(FormField::Host), "localhost");
    EXPECT_EQ(form.text(FormField::Port), "5432");
    for (FormField f : {FormField::Database, FormField::User, FormField::Password, FormField::FilePath}) {
        EXPECT_EQ(form.text(f), "");
    }
    EXPECT_EQ(form.focused, FormField::Name);

    // Reopening after a cancel forgets what was typed.
    form.handle_action("db.modal.field:user", "alice");
    form.handle_action("db.modal.engine:mysql");
    form.handle_action("db.modal.cancel");
    EXPECT_FALSE(form.open);
    form.open_form();
    EXPECT_EQ(form.text(FormField::User), "");
    EXPECT_EQ(form.engine, EngineKind::Postgres);
}

// An engine switch writes the engine's default port only when the port field is empty. 5432
// survives a switch to MySQL. Once the port is cleared, the same MySQL action fills 3306, so the
// action works even when the engine does not change. SQLite leaves the port empty, and Postgres
// then fills 5432.
TEST(ConnectionFormState, EngineSwitchFillsOnlyAnEmptyPort) {
    ConnectionForm form = opened();
    form.handle_action("db.modal.engine:mysql");
    EXPECT_EQ(form.engine, EngineKind::Mysql);
    EXPECT_EQ(form.text(FormField::Port), "5432");

    form.handle_action("db.modal.field:port", "");
    form.handle_action("db.modal.engine:mysql");
    EXPECT_EQ(form.text(FormField::Port), "3306");

    form.handle_action("db.modal.field:port", "");
    form.handle_action("db.modal.engine:sqlite");
    EXPECT_EQ(form.text(FormField::Port), "");
    form.handle_action("db.modal.engine:postgres");
    EXPECT_EQ(form.text(FormField::Port), "5432");
}

// Host is not among the SQLite fields, so switching engine while Host has focus sends focus back
// to Name. shown_fields(Sqlite) lists exactly Name and FilePath, in that order.
TEST(ConnectionFormState, SqliteHidesNetworkFieldsAndMovesFocus) {
    ConnectionForm form = opened();
    form.handle_action("db.modal.field:host");
    EXPECT_EQ(form.focused, FormField::Host);
    form.handle_action("db.modal.engine:sqlite");
    EXPECT_EQ(form.focused, FormField::Name);
    const auto fields = shown_fields(EngineKind::Sqlite);
    EXPECT_EQ(std::vector<FormField>(fields.begin(), fields.end()),
              (std::vector<FormField>{FormField::Name, FormField::FilePath}));

    // A field that stays shown keeps the focus.
    form.handle_action("db.modal.field:file-path");
    form.handle_action("db.modal.engine:sqlite");
    EXPECT_EQ(form.focused, FormField::FilePath);
}

// An engine key must match the lower-case engine name exactly. A short form, another case, an
// empty key or a trailing space is not handled, and neither is an unknown action or an unknown
// field.
TEST(ConnectionFormActions, OnlyFullEngineKeysAndKnownFieldsAreAccepted) {
    struct Case {
        const char* id;
        EngineKind engine_after;
        bool handled;
    };
    const Case cases[] = {
        {"db.modal.engine:pg", EngineKind::Postgres, false},    {"db.modal.engine:MySQL", EngineKind::Postgres, false},
        {"db.modal.engine:", EngineKind::Postgres, false},      {"db.modal.engine:mysql ", EngineKind::Postgres, false},
        {"db.modal.engine:sqlite", EngineKind::Sqlite, true},   {"db.modal.engine:mysql", EngineKind::Mysql, true},
        {"db.modal.other", EngineKind::Postgres, false},        {"db.modal.field:colour", EngineKind::Postgres, false},
    };
    for (const auto& c : cases) {
        ConnectionForm form = opened();
        // Clearing the port first makes a stray engine switch visible, since a handled switch to
        // Postgres would write 5432 into the empty field.
        form.handle_action("db.modal.field:port", "");
        // handle_action returns a FormOutcome variant. Any alternative other than Ignored counts
        // as handled here.
        const bool ignored = std::holds_alternative<form_outcome::Ignored>(form.handle_action(c.id));
        EXPECT_EQ(!ignored, c.handled) << c.id;
        // No engine or field action closes the form, whether it is handled or not.
        EXPECT_TRUE(form.open) << c.id;
        EXPECT_EQ(form.engine, c.engine_after) << c.id;
        // An ignored key changes nothing else either.
        if (c.engine_after == EngineKind::Postgres) {
            EXPECT_EQ(form.text(FormField::Port), "") << c.id;
        }
    }

    // With a value, a field action both writes the text and moves focus. An unknown field name
    // such as colour changes neither, and the file path field is addressed as file-path.
    ConnectionForm form = opened();
    form.handle_action("db.modal.field:host", "db2");
    EXPECT_EQ(form.text(FormField::Host), "db2");
    EXPECT_EQ(form.focused, FormField::Host);
    form.handle_action("db.modal.field:database");  // no value: focus only
    EXPECT_EQ(form.focused, FormField::Database);
    EXPECT_EQ(form.text(FormField::Host), "db2");
    form.handle_action("db.modal.field:colour", "red");
    EXPECT_EQ(form.focused, FormField::Database);
    form.handle_action("db.modal.field:file-path", "/tmp/x.db");
    EXPECT_EQ(form.text(FormField::FilePath), "/tmp/x.db");
}

// Port text counts only as digits, optionally after a single plus, up to 65535; leading zeros are
// kept as a number, so "0080" gives 80. Spaces, signs other than one plus, an empty field or
// overflow fall back to the engine's default: 5432, 3306, or 0 for SQLite as "x" shows.
TEST(ConnectionFormSave, PortAndNameRules) {
    struct Case {
        const char* port;
        EngineKind engine;
        std::uint16_t stored;
    };
    const Case cases[] = {
        {"99999", EngineKind::Postgres, 5432}, {"abc", EngineKind::Postgres, 5432},
        {"-1", EngineKind::Mysql, 3306},       {"+80", EngineKind::Postgres, 80},
        {"", EngineKind::Mysql, 3306},         {"65535", EngineKind::Postgres, 65535},
        {"65536", EngineKind::Mysql, 3306},    {" 80", EngineKind::Postgres, 5432},
        {"80 ", EngineKind::Postgres, 5432},   {"+", EngineKind::Postgres, 5432},
        {"++80", EngineKind::Postgres, 5432},  {"0080", EngineKind::Postgres, 80},
        {"123", EngineKind::Sqlite, 123},      {"x", EngineKind::Sqlite, 0},
    };
    for (const auto& c : cases) {
        ConnectionForm form = opened();
        form.set_engine(c.engine);
        // set_text runs after set_engine, so the engine switch cannot replace the typed port
        // before save() parses it.
        form.set_text(FormField::Port, c.port);
        EXPECT_EQ(form.save().port, c.stored) << "'" << c.port << "'";
    }

    struct NameCase {
        const char* typed;
        const char* stored;
    };
    // The name is trimmed of surrounding spaces and tabs. If nothing remains, save() stores
    // "Untitled".
    const NameCase names[] = {{"   ", "Untitled"}, {"", "Untitled"}, {"  Prod db \t", "Prod db"}};
    for (const auto& c : names) {
        ConnectionForm form = opened();
        form.set_text(FormField::Name, c.typed);
        EXPECT_EQ(form.save().name, c.stored);
    }
}

// save() copies every field, even those the chosen engine hides, and does not trim the host as it
// does the name. Each call makes a new non-nil id, so two saves of one form give configs with
// different ids, both unconnected and not samples.
TEST(ConnectionFormSave, EveryFieldIsReadWhateverTheEngine) {
    ConnectionForm form = opened();
    form.set_text(FormField::Host, " db.example ");
    form.set_text(FormField::Database, "shop");
    form.set_text(FormField::User, "app");
    form.set_text(FormField::Password, "pw");
    form.set_text(FormField::FilePath, "/data/x.db");
    // The switch comes after the typing, so the network fields are hidden yet still filled when
    // save() reads them.
    form.handle_action("db.modal.engine:sqlite");

    const ConnectionConfig a = form.save();
    const ConnectionConfig b = form.save();
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.is_nil());
    EXPECT_EQ(a.engine, EngineKind::Sqlite);
    EXPECT_EQ(a.host, " db.example ");
    EXPECT_EQ(a.database, "shop");
    EXPECT_EQ(a.user, "app");
    EXPECT_EQ(a.password, "pw");
    EXPECT_EQ(a.file_path, "/data/x.db");
    EXPECT_FALSE(a.connected);
    EXPECT_FALSE(a.is_sample);

    form.set_text(FormField::Host, "");
    form.handle_action("db.modal.engine:postgres");
    EXPECT_EQ(form.save().host, "");  // left to the engine's own default
}

// The Save action both returns the built config and closes the form. Closing empties the password
// field.
TEST(ConnectionFormSave, SaveActionReturnsConfigAndCloses) {
    ConnectionForm form = opened();
    form.set_text(FormField::Name, "Reports");
    auto outcome = form.handle_action("db.modal.save");
    auto* saved = std::get_if<form_outcome::Saved>(&outcome);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->config.name, "Reports");
    EXPECT_FALSE(form.open);
    EXPECT_EQ(form.text(FormField::Password), "");
}

TEST(ConnectionFormSave, ClosedFormSavesNothingMore) {
    // A double click on Save, or an action that arrives after the form closed, must not
    // add a second, blank connection.
    ConnectionForm form = opened();
    // relayout takes the window rectangle and two sizes. Clicks are matched against the layout it
    // records.
    form.relayout({0, 0, 1280, 800}, 16, 8);
    const auto save = form.layout->save;
    const vorn::ui::Point on_save{(save.x0 + save.x1) / 2, (save.y0 + save.y1) / 2};
    EXPECT_TRUE(std::holds_alternative<form_outcome::Saved>(form.handle_click(on_save)));

    // Each late input goes through a different entry point. Every one must return Ignored and
    // leave the form closed.
    const std::pair<const char*, std::function<FormOutcome()>> late[] = {
        {"second click", [&] { return form.handle_click(on_save); }},
        {"save action", [&] { return form.handle_action("db.modal.save"); }},
        {"save key", [&] { return form.handle_key(FormKey::Save); }},
        {"engine action", [&] { return form.handle_action("db.modal.engine:mysql"); }},
        {"field action", [&] { return form.handle_action("db.modal.field:host", "db2"); }},
    };
    for (const auto& [what, act] : late) {
        EXPECT_TRUE(std::holds_alternative<form_outcome::Ignored>(act())) << what;
        EXPECT_FALSE(form.open) << what;
    }
    // The late engine and field actions left no trace. The engine stays Postgres and Host reads
    // empty, because closing cleared the fields, including the localhost default, and "db2" was
    // never written.
    EXPECT_EQ(form.engine, EngineKind::Postgres);
    EXPECT_EQ(form.text(FormField::Host), "");
}

TEST(ConnectionFormKeys, EnterSavesTabCyclesEscapeCancels) {
    // form_key_for maps a key name and a shift flag to a FormKey. Tab with shift goes backwards,
    // and an unmapped key such as "a" gives nullopt.
    EXPECT_EQ(form_key_for("Enter", false), FormKey::Save);
    EXPECT_EQ(form_key_for("Tab", false), FormKey::NextField);
    EXPECT_EQ(form_key_for("Tab", true), FormKey::PreviousField);
    EXPECT_EQ(form_key_for("Escape", false), FormKey::Cancel);
    EXPECT_EQ(form_key_for("a", false), std::nullopt);

    ConnectionForm form = opened();
    std::vector<FormField> order;
    // Six presses from Name visit the five other network fields in order, then wrap back to Name.
    // One PreviousField from Name wraps the other way, to Password.
    for (int i = 0; i < 6; ++i) {
        form.handle_key(FormKey::NextField);
        order.push_back(*form.focused);
    }
    EXPECT_EQ(order, (std::vector<FormField>{FormField::Host, FormField::Port, FormField::Database,
                                             FormField::User, FormField::Password, FormField::Name}));
    form.handle_key(FormKey::PreviousField);
    EXPECT_EQ(form.focused, FormField::Password);

    // Password is not shown for SQLite, so focus falls back to Name. From there the cycle is just
    // Name and FilePath, wrapping in both directions.
    form.handle_action("db.modal.engine:sqlite");
    form.handle_key(FormKey::NextField);
    EXPECT_EQ(form.focused, FormField::FilePath);
    form.handle_key(FormKey::NextField);
    EXPECT_EQ(form.focused, FormField::Name);
    form.handle_key(FormKey::PreviousField);
    EXPECT_EQ(form.focused, FormField::FilePath);

    // The Save key saves and closes like the Save action, while Cancel yields Closed instead of
    // Saved.
    EXPECT_TRUE(std::holds_alternative<form_outcome::Saved>(form.handle_key(FormKey::Save)));
    EXPECT_FALSE(form.open);
    form.open_form();
    EXPECT_TRUE(std::holds_alternative<form_outcome::Closed>(form.handle_key(FormKey::Cancel)));
    EXPECT_FALSE(form.open);
}

TEST(ConnectionFormLayout, GeometryFollowsTheEngine) {
    const vorn::ui::Rect window{0, 0, 1280, 800};
    const double s1 = 16, s2 = 8;
    const FormLayout net = layout_connection_form(EngineKind::Postgres, window, s1, s2);
    // With s1 = 16 and s2 = 8, the network dialog is 460 wide and 328 + 16 + 16 + 32 + 8 = 400
    // high. In a 1280 by 800 window it therefore sits at x0 = 410, y0 = 200.
    EXPECT_DOUBLE_EQ(net.dialog.width(), 460);
    EXPECT_DOUBLE_EQ(net.dialog.height(), 328 + s1 + s1 + 32 + s2);
    EXPECT_DOUBLE_EQ(net.dialog.x0, (1280 - 460) / 2.0);
    EXPECT_DOUBLE_EQ(net.dialog.y0, (800 - net.dialog.height()) / 2);
    const double x0 = net.dialog.x0, y0 = net.dialog.y0;

    EXPECT_EQ(net.engines[0].engine, EngineKind::Sqlite);
    EXPECT_EQ(net.engines[1].engine, EngineKind::Postgres);
    EXPECT_EQ(net.engines[2].engine, EngineKind::Mysql);
    // The three engine buttons split the 412-pixel inner width (460 less 24 on each side) into
    // thirds of 137.33. Each button is 6 narrower than its slot, and Postgres is the middle one,
    // 32 high.
    EXPECT_NEAR(net.engines[1].rect.x0, x0 + 24 + 137.3333333, 1e-6);
    EXPECT_NEAR(net.engines[1].rect.x1, x0 + 24 + 2 * 137.3333333 - 6, 1e-6);
    EXPECT_DOUBLE_EQ(net.engines[1].rect.y0, y0 + 56);
    EXPECT_DOUBLE_EQ(net.engines[1].rect.y1, y0 + 88);

    ASSERT_EQ(net.inputs.size(), 6u);
    // Name fills the inner width. Host takes 0.68 of 412, that is 280.16, and Port starts 12 after
    // it on the same row, with its label 16 above the box.
    EXPECT_EQ(net.inputs[0].box, (vorn::ui::Rect{x0 + 24, y0 + 120, x0 + 436, y0 + 148}));
    EXPECT_EQ(net.inputs[1].field, FormField::Host);
    EXPECT_EQ(net.inputs[1].box, (vorn::ui::Rect{x0 + 24, y0 + 176, x0 + 24 + 280.16, y0 + 204}));
    EXPECT_EQ(net.inputs[2].field, FormField::Port);
    EXPECT_EQ(net.inputs[2].box, (vorn::ui::Rect{x0 + 24 + 280.16 + 12, y0 + 176, x0 + 436, y0 + 204}));
    EXPECT_DOUBLE_EQ(net.inputs[2].label_y, y0 + 160);
    EXPECT_EQ(net.inputs[5].field, FormField::Password);
    // Rows step by 56: Name is at 120, Host and Port at 176, and Password two steps lower at 288.
    EXPECT_DOUBLE_EQ(net.inputs[5].box.y0, y0 + 288);
    ASSERT_TRUE(net.note_y.has_value());

    const double x1 = net.dialog.x1, y1 = net.dialog.y1;
    // Both buttons hang from the bottom-right corner. Cancel is 90 wide and Save 76, both 32 high,
    // with their bottoms 16 above the dialog edge and 10 apart.
    EXPECT_EQ(net.cancel, (vorn::ui::Rect{x1 - 200, y1 - 48, x1 - 110, y1 - 16}));
    EXPECT_EQ(net.save, (vorn::ui::Rect{x1 - 100, y1 - 48, x1 - 24, y1 - 16}));

    const FormLayout lite = layout_connection_form(EngineKind::Sqlite, window, s1, s2);
    // The SQLite dialog has two inputs, no note line and one s1 less: 216 + 16 + 32 + 8 = 272.
    EXPECT_DOUBLE_EQ(lite.dialog.height(), 216 + s1 + 32 + s2);
    ASSERT_EQ(lite.inputs.size(), 2u);
    EXPECT_EQ(lite.inputs[1].field, FormField::FilePath);
    EXPECT_FALSE(lite.note_y.has_value());
}

TEST(ConnectionFormLayout, ClicksHitTheRecordedAreas) {
    ConnectionForm form = opened();
    EXPECT_TRUE(std::holds_alternative<form_outcome::Ignored>(form.handle_click({10, 10})));  // not laid out yet
    form.relayout({0, 0, 1280, 800}, 16, 8);
    auto centre = [](const vorn::ui::Rect& r) { return std::pair{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}; };

    // Clicks map to whatever the last relayout recorded: in the Postgres layout, engines[2] is
    // MySQL and inputs[4] is User.
    auto [mx, my] = centre(form.layout->engines[2].rect);
    form.handle_click({mx, my});
    EXPECT_EQ(form.engine, EngineKind::Mysql);

    auto [ux, uy] = centre(form.layout->inputs[4].box);
    form.handle_click({ux, uy});
    EXPECT_EQ(form.focused, FormField::User);

    // Outside everything: nothing happens.
    EXPECT_TRUE(std::holds_alternative<form_outcome::Ignored>(form.handle_click({1, 1})));
    EXPECT_TRUE(form.open);

    auto [sx, sy] = centre(form.layout->save);
    EXPECT_TRUE(std::holds_alternative<form_outcome::Saved>(form.handle_click({sx, sy})));

    // After reopening, the test lays the form out again before aiming at Cancel, whose click
    // returns Closed rather than Saved.
    form.open_form();
    form.relayout({0, 0, 1280, 800}, 16, 8);
    auto [cx, cy] = centre(form.layout->cancel);
    EXPECT_TRUE(std::holds_alternative<form_outcome::Closed>(form.handle_click({cx, cy})));
}

// The password is typed into the form and shown masked. From then on it must live only in
// session.passwords, keyed by connection id, and never in configs, status text, history or the
// form's display.
TEST(ConnectionFormSecrets, PasswordStaysInMemoryAndOffEveryText) {
    const std::string secret = "Tr0ub4dor&3-zebra";
    testing::TempDir dir;

    // Outside the demonstration workspace: the document gets the connection without it.
    {
        SessionState session = new_session_state();
        ConnectionForm form = opened();
        form.handle_action("db.modal.field:password", secret);
        // display_text masks the password with one bullet per byte of the text, while other fields
        // show as typed.
        std::string bullets;
        for (std::size_t i = 0; i < secret.size(); ++i) bullets += "\u2022";
        EXPECT_EQ(form.display_text(FormField::Password), bullets);
        EXPECT_EQ(form.display_text(FormField::Host), "localhost");
        auto outcome = form.handle_action("db.modal.save");
        auto config = std::get<form_outcome::Saved>(outcome).config;
        // With false, add_and_connect hands back a document copy of the config with the password
        // stripped but the same id. The password itself stays in the session's memory.
        auto doc = add_and_connect(session, config, false);
        ASSERT_TRUE(doc.has_value());
        EXPECT_TRUE(doc->config.password.empty());
        EXPECT_EQ(doc->config.id, config.id);
        EXPECT_EQ(session.passwords.at(config.id), secret);
        EXPECT_TRUE(session.connections.empty());  // the document's merge adds it later

        // The document's copy arrives; the session gives connect() the password from memory.
        session.replace_connections({doc->config});
        // replace_connections takes the document's password-less copies without losing the
        // remembered password.
        EXPECT_EQ(session.passwords.at(config.id), secret);
        EXPECT_TRUE(session.connections[0].password.empty());

        // Saving the same id again without a password forgets it.
        ConnectionConfig again = config;
        again.password.clear();
        add_and_connect(session, again, false);
        // Saving the same id with an empty password erases the entry rather than keeping the old
        // one.
        EXPECT_FALSE(session.passwords.contains(config.id));
    }

    // Demonstration workspace: added to the session only, connected, waited for.
    {
        // The sample session starts with three connections, so the new one lands at index 3 and
        // becomes active. With true, no document copy is returned, and the session connects
        // straight away, reporting Done with the connection's name.
        SessionState session = startup_sample();
        ConnectionForm form = opened();
        form.handle_action("db.modal.engine:sqlite");
        form.handle_action("db.modal.field:name", "Local file");
        form.handle_action("db.modal.field:file-path", (dir / "local.db").string());
        form.handle_action("db.modal.field:password", secret);
        auto config = std::get<form_outcome::Saved>(form.handle_action("db.modal.save")).config;
        EXPECT_FALSE(add_and_connect(session, config, true).has_value());
        ASSERT_EQ(session.connections.size(), 4u);
        EXPECT_EQ(session.active, 3u);
        EXPECT_TRUE(session.live);
        EXPECT_EQ(session.status, SessionStatus(status::Done{"Connected to Local file"}));
        EXPECT_EQ(session.passwords.at(config.id), secret);

        // Running a statement and applying every pending result gives history and status real
        // entries before they are searched for the secret.
        session.run_sql("SELECT 1");
        session.apply_all_pending();
        for (const auto& c : session.connections) EXPECT_EQ(c.password.find(secret), std::string::npos);
        EXPECT_EQ(status_text(session.status).find(secret), std::string::npos);
        for (const auto& h : session.history) EXPECT_EQ(h.sql.find(secret), std::string::npos);
        // Casting each index below FORM_FIELD_COUNT to a FormField covers every field only while
        // the enum's values run from zero without gaps.
        for (std::size_t i = 0; i < FORM_FIELD_COUNT; ++i) {
            EXPECT_EQ(form.display_text(static_cast<FormField>(i)).find(secret), std::string::npos);
        }
    }

    // A network connection that fails: the error text does not carry the password.
    {
        SessionState session = new_session_state();
        ConnectionForm form = opened();
        form.handle_action("db.modal.field:host", "127.0.0.1");
        form.handle_action("db.modal.field:port", "1");
        form.handle_action("db.modal.field:user", "nobody");
        form.handle_action("db.modal.field:password", secret);
        auto config = std::get<form_outcome::Saved>(form.handle_action("db.modal.save")).config;
        // Port 1 on the local host is expected to refuse the connection, so the status ends as
        // Failed and its text is searched for the secret.
        add_and_connect(session, config, true);
        EXPECT_TRUE(std::holds_alternative<status::Failed>(session.status));
        EXPECT_EQ(status_text(session.status).find(secret), std::string::npos);
    }
}

}  // namespace
}  // namespace dbc
