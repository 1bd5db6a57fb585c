// The connection form drawn into a real offscreen canvas, driven by toolkit events,
// and read through its accessibility tree.
#include <gtest/gtest.h>

#include <cstdlib>

#include "session/connection_form.hpp"
#include "vorn_ui/canvas.hpp"
#include "vorn_ui/clipboard.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"

namespace dbc {
namespace {

namespace ui = vorn::ui;

// WINDOW has the same size as the Screen canvas, so the form is laid out over the whole offscreen
// surface, and the centring check below depends on that 1280 width.
const ui::Rect WINDOW{0, 0, 1280, 800};

// The form fills form.layout when it is drawn, so a test must call draw before it reads layout or
// clicks a recorded area.
struct Screen {
    ui::Canvas canvas{1280, 800};
    ui::TextRenderer text;
    ui::Theme theme = ui::Theme::dark_theme();

    // Each frame clears to ui::kBlack at scale 1.0, so any pixel the dialog does not paint stays
    // black, which the edge check in the first test relies on.
    void draw(ConnectionForm& form) {
        ui::Scene& scene = canvas.begin_frame(1.0, ui::kBlack);
        ui::PaintContext cx{scene, text, theme, ui::Clock::now(), 1.0};
        form.draw(cx, WINDOW);
        canvas.end_frame();
    }
    // Point coordinates are truncated to whole pixels before the canvas is sampled.
    ui::Color at(ui::Point p) const { return canvas.pixel(static_cast<int>(p.x), static_cast<int>(p.y)); }
};

// Each event gets a fresh EventContext built over this one clipboard and the current clock.
struct Input {
    ui::MemoryClipboard clipboard;

    // Every event sent through here must be consumed by the form; an unconsumed event records a
    // non-fatal failure, and the outcome is still returned.
    FormOutcome send(ConnectionForm& form, const ui::Event& event, ui::Modifiers mods = {}) {
        ui::EventContext cx(clipboard, mods, ui::Clock::now());
        FormOutcome outcome = form.handle_event(cx, event);
        EXPECT_TRUE(cx.consumed());
        return outcome;
    }
    // With shift set, Tab moves focus backwards, as the focus-order test below shows.
    FormOutcome key(ConnectionForm& form, ui::NamedKey k, bool shift = false) {
        return send(form, ui::KeyPress{ui::Key::of(k)}, ui::Modifiers{.shift = shift});
    }
    // The whole string arrives as one TextCommit event, and its outcome is discarded.
    void type(ConnectionForm& form, std::string text) { send(form, ui::TextCommit{std::move(text)}); }
    FormOutcome click(ConnectionForm& form, ui::Point p) { return send(form, ui::PointerPress{.position = p}); }
};

// Channels may differ by up to 3 each, so rendered pixels need not equal theme colours exactly;
// alpha is not compared.
bool near(ui::Color a, ui::Color b) {
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
}

// The point sits 5 px inside the left edge at mid-height; for a rect from x 100 to 200 and y 40 to
// 60, it is (105, 50).
ui::Point left_middle(const ui::Rect& r) { return {r.x0 + 5, (r.y0 + r.y1) / 2}; }

// A freshly opened form has engines[1], PostgreSQL, chosen, so only that chip is filled with
// primary.
TEST(ConnectionFormView, DrawsTheChosenEngineAndRecordsHitAreas) {
    Screen screen;
    ConnectionForm form;
    form.open_form();
    screen.draw(form);
    ASSERT_TRUE(form.layout.has_value());
    const auto& engines = form.layout->engines;
    EXPECT_TRUE(near(screen.at(left_middle(engines[1].rect)), screen.theme.primary));  // PostgreSQL
    EXPECT_TRUE(near(screen.at(left_middle(engines[0].rect)), screen.theme.code_background));
    // The dialog is centred and painted over the black background.
    EXPECT_DOUBLE_EQ(form.layout->dialog.x0, 410);
    // 12 px inside the left edge must be painted, and 5 px outside it must still be the black
    // clear colour.
    EXPECT_FALSE(near(screen.at({form.layout->dialog.x0 + 12, form.layout->dialog.y0 + 100}), ui::kBlack));
    EXPECT_TRUE(near(screen.at({form.layout->dialog.x0 - 5, form.layout->dialog.y0 + 100}), ui::kBlack));

    // A screenshot is saved only when the environment variable names a directory.
    if (const char* out = std::getenv("DB_TEST_SCREENSHOT_DIR")) {
        ASSERT_TRUE(screen.canvas.save_png(std::string(out) + "/connection_form.png").has_value());
    }

    Input input;
    // The click is hit-tested against the layout recorded by the last draw, so it selects
    // engines[0] before any redraw.
    input.click(form, left_middle(engines[0].rect));
    EXPECT_EQ(form.engine, EngineKind::Sqlite);
    screen.draw(form);
    // The SQLite layout has two inputs and a dialog shorter than 300 px.
    EXPECT_EQ(form.layout->inputs.size(), 2u);
    EXPECT_TRUE(near(screen.at(left_middle(form.layout->engines[0].rect)), screen.theme.primary));
    EXPECT_LT(form.layout->dialog.height(), 300);
}

TEST(ConnectionFormView, KeysAndTypingGoToTheFocusedInput) {
    Screen screen;
    Input input;
    ConnectionForm form;
    form.open_form();
    screen.draw(form);

    // From the Name field, Tab reaches Host and shift-Tab returns to Name; a second shift-Tab
    // wraps to Password, which is therefore last in the focus cycle.
    input.key(form, ui::NamedKey::Tab);
    EXPECT_EQ(form.focused, FormField::Host);
    input.key(form, ui::NamedKey::Tab, true);
    EXPECT_EQ(form.focused, FormField::Name);
    input.key(form, ui::NamedKey::Tab, true);
    EXPECT_EQ(form.focused, FormField::Password);

    input.type(form, "s3cret");
    EXPECT_EQ(form.text(FormField::Password), "s3cret");

    // A click into the user box focuses it; typing then lands there.
    const auto user_box = form.layout->inputs[4].box;
    input.click(form, {user_box.x0 + 20, user_box.y0 + 10});
    EXPECT_EQ(form.focused, FormField::User);
    input.type(form, "alice");
    EXPECT_EQ(form.text(FormField::User), "alice");

    // Enter saves, carries the typed user in the Saved config and closes the form.
    auto saved = input.key(form, ui::NamedKey::Enter);
    ASSERT_TRUE(std::holds_alternative<form_outcome::Saved>(saved));
    EXPECT_EQ(std::get<form_outcome::Saved>(saved).config.user, "alice");
    EXPECT_FALSE(form.open);

    // The form is reopened, and Escape then closes it with a Closed outcome.
    form.open_form();
    EXPECT_TRUE(std::holds_alternative<form_outcome::Closed>(input.key(form, ui::NamedKey::Escape)));
    EXPECT_FALSE(form.open);
}

TEST(ConnectionFormView, AccessibilityTreeNamesEverythingAndHidesThePassword) {
    const std::string secret = "Hunter2-violet-77";
    Screen screen;
    Input input;
    ConnectionForm form;
    form.open_form();
    // Starting from Name, one shift-Tab wraps to the password field.
    input.key(form, ui::NamedKey::Tab, true);  // to the password field
    input.type(form, secret);
    screen.draw(form);
    if (const char* out = std::getenv("DB_TEST_SCREENSHOT_DIR")) {
        ASSERT_TRUE(screen.canvas.save_png(std::string(out) + "/connection_form_password.png").has_value());
    }

    // The tree is read from the layout of the draw just above, so its rect equals the dialog rect.
    const ui::AccessNode tree = form.accessibility();
    EXPECT_EQ(tree.role, ui::Role::Dialog);
    EXPECT_EQ(tree.label, "New database connection");
    EXPECT_EQ(tree.description, "Enter connection details. Passwords stay on this device.");
    EXPECT_EQ(tree.rect, form.layout->dialog);

    const ui::AccessNode* group = tree.find_role(ui::Role::RadioGroup);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->label, "Database engine");
    ASSERT_EQ(group->children.size(), 3u);
    EXPECT_EQ(group->children[0].label, "PostgreSQL");
    EXPECT_EQ(group->children[1].label, "MySQL");
    EXPECT_EQ(group->children[2].label, "SQLite");
    // Engine ids share the "db.modal.engine:" prefix that handle_action accepts at the end of this
    // test.
    EXPECT_EQ(group->children[0].id, "db.modal.engine:postgres");
    EXPECT_TRUE(group->children[0].states.selected);

    for (const char* id : {"db_connection_name", "db_connection_host", "db_connection_port", "db_connection_database",
                           "db_connection_user", "db_connection_password", "db.modal.cancel", "db.modal.save"}) {
        EXPECT_NE(tree.find(id), nullptr) << id;
    }
    // The file-path field exists only for SQLite, as the final checks show.
    EXPECT_EQ(tree.find("db_connection_file_path"), nullptr);
    EXPECT_EQ(tree.find("db_connection_host")->value, "localhost");
    EXPECT_EQ(tree.find("db.modal.save")->label, "Save connection");
    const ui::AccessNode* password = tree.find("db_connection_password");
    // The password node carries no value and is marked protected, so neither the tree, its JSON
    // nor display_text contains the typed secret.
    EXPECT_TRUE(password->value.empty());
    EXPECT_TRUE(password->states.protected_text);
    EXPECT_TRUE(password->states.focused);
    EXPECT_NE(std::find(password->actions.begin(), password->actions.end(), "db.modal.field:password"),
              password->actions.end());

    EXPECT_EQ(ui::access_tree_json(tree).find(secret), std::string::npos);
    EXPECT_EQ(form.display_text(FormField::Password).find(secret), std::string::npos);

    // Every action the tree offers is one the form answers to.
    std::vector<std::string> offered;
    // The lambda takes itself as a parameter so it can recurse through every child node.
    auto collect = [&](auto& self, const ui::AccessNode& node) -> void {
        offered.insert(offered.end(), node.actions.begin(), node.actions.end());
        for (const auto& child : node.children) self(self, child);
    };
    collect(collect, tree);
    // 3 engine radios + 6 field actions + 2 buttons = 11 actions.
    EXPECT_EQ(offered.size(), 3u + 6u + 2u);
    for (const auto& id : offered) {
        // An action such as save can close the form, so the form is reopened after each one before
        // the next is tried.
        EXPECT_FALSE(std::holds_alternative<form_outcome::Ignored>(form.perform_semantic_action(id, {}))) << id;
        form.open_form();
    }

    // A SetValue action both replaces the field text and moves focus to that field.
    form.perform_semantic_action("db.modal.field:host", {ui::ActionKind::SetValue, std::string("db2")});
    EXPECT_EQ(form.text(FormField::Host), "db2");
    EXPECT_EQ(form.focused, FormField::Host);

    // Switching to SQLite swaps the password field for the file path in the tree, read here
    // without a new draw.
    form.handle_action("db.modal.engine:sqlite");
    const ui::AccessNode lite = form.accessibility();
    EXPECT_NE(lite.find("db_connection_file_path"), nullptr);
    EXPECT_EQ(lite.find("db_connection_password"), nullptr);
    EXPECT_EQ(lite.find("db_connection_file_path")->label, "SQLite file path");
}

}  // namespace
}  // namespace dbc
