#pragma once
// The modal form in which the user enters a new connection: its inputs, the engine
// choice, the actions it answers to, the save rule, its geometry and its keys.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engines/connection.hpp"
#include "vorn_ui/access.hpp"
#include "vorn_ui/event.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/text_input.hpp"
#include "vorn_ui/widget.hpp"

namespace dbc {

class SessionState;

enum class FormField : std::uint8_t {
    Name = 0,
    Host = 1,
    Port = 2,
    Database = 3,
    User = 4,
    Password = 5,
    FilePath = 6,
};
inline constexpr std::size_t FORM_FIELD_COUNT = 7;

namespace form_text {
inline constexpr std::string_view HEADING = "New connection";
inline constexpr std::string_view DIALOG_NAME = "New database connection";
inline constexpr std::string_view DIALOG_DESCRIPTION = "Enter connection details. Passwords stay on this device.";
inline constexpr std::string_view ENGINE_GROUP = "Database engine";
inline constexpr std::string_view CANCEL = "Cancel";
inline constexpr std::string_view SAVE = "Save";
inline constexpr std::string_view SAVE_ACCESSIBLE = "Save connection";
inline constexpr std::string_view PASSWORD_NOTE =
    "The password is kept in memory for this session only and is never written to disk.";
inline constexpr std::string_view UNTITLED = "Untitled";
inline constexpr std::string_view DEFAULT_NAME = "New connection";
}  // namespace form_text

namespace form_id {
inline constexpr std::string_view CANCEL = "db.modal.cancel";
inline constexpr std::string_view SAVE = "db.modal.save";
inline constexpr std::string_view ENGINE_PREFIX = "db.modal.engine:";
inline constexpr std::string_view FIELD_PREFIX = "db.modal.field:";
}  // namespace form_id

// "Name", "Host", ..., "SQLite file path".
std::string_view field_label(FormField field);
// "db_connection_name", ..., "db_connection_file_path".
std::string_view field_input_id(FormField field);
// "name", "host", ..., "file-path".
std::string_view field_key(FormField field);
std::optional<FormField> field_from_key(std::string_view key);
// The fields shown for an engine, in focus order.
std::span<const FormField> shown_fields(EngineKind engine);

// An unsigned 16-bit decimal: optional leading "+", then digits only, at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);

// Where each piece of the dialog goes; also the hit areas pointer input is tested against.
struct FormLayout {
    struct EngineOption {
        EngineKind engine;
        vorn::ui::Rect rect;
    };
    struct Input {
        FormField field;
        vorn::ui::Rect box;
        double label_x = 0, label_y = 0;
    };
    vorn::ui::Rect dialog;
    double title_x = 0, title_y = 0;
    std::array<EngineOption, 3> engines{};
    std::vector<Input> inputs;
    std::optional<double> note_y;  // network engines only
    vorn::ui::Rect cancel;
    vorn::ui::Rect save;
};

inline constexpr std::string_view FORM_DIALOG_ID = "db.modal";

// Engine options left to right: SQLite, PostgreSQL, MySQL.
inline constexpr std::array<EngineKind, 3> FORM_ENGINE_ORDER = {EngineKind::Sqlite, EngineKind::Postgres,
                                                               EngineKind::Mysql};

// s1 and s2 are the theme's two spacing sizes in the dialog's height.
FormLayout layout_connection_form(EngineKind engine, const vorn::ui::Rect& window, double s1, double s2);

enum class FormKey : std::uint8_t { Save, NextField, PreviousField, Cancel };
// Enter saves, Tab and Shift+Tab move the focus, Escape cancels.
std::optional<FormKey> form_key_for(std::string_view key_name, bool shift);

namespace form_outcome {
// Handled; the form stays open.
struct None {};
// Not an action or input the form answers to.
struct Ignored {};
struct Closed {};
// The caller hands the configuration to add_and_connect.
struct Saved {
    ConnectionConfig config;
};
}  // namespace form_outcome
using FormOutcome = std::variant<form_outcome::None, form_outcome::Ignored, form_outcome::Closed, form_outcome::Saved>;

class ConnectionForm {
public:
    ConnectionForm();

    bool open = false;
    EngineKind engine = EngineKind::Postgres;
    std::optional<FormField> focused;
    std::optional<FormLayout> layout;  // recorded when the form is drawn

    void open_form();
    void set_engine(EngineKind next);
    // An action id of the open form; `text` is the action's text value when it carries one.
    FormOutcome handle_action(std::string_view id, std::optional<std::string_view> text = std::nullopt);
    // The same, from the window's named actions (a SetValue carries the text).
    FormOutcome perform_semantic_action(std::string_view id, const vorn::ui::SemanticAction& action);
    FormOutcome handle_key(FormKey key);
    // Tested against the hit areas of the last layout.
    FormOutcome handle_click(vorn::ui::Point at);
    // Every event while the form is open: pointer, the form's keys, and typing into the focused input.
    FormOutcome handle_event(vorn::ui::EventContext& cx, const vorn::ui::Event& event);
    // Builds the configuration from the inputs; the form stays as it is.
    ConnectionConfig save() const;

    const std::string& text(FormField field) const { return input(field).text(); }
    void set_text(FormField field, std::string value) { input(field).set_text(std::move(value)); }
    // What the screen may show of a field: the password as bullets.
    std::string display_text(FormField field) const;
    void focus_next(bool backwards);

    // Records the hit areas for a dialog centred in `window`.
    void relayout(const vorn::ui::Rect& window, double s1, double s2);
    // Lays the dialog out centred in `window` (recording the hit areas) and paints it.
    void draw(vorn::ui::PaintContext& cx, const vorn::ui::Rect& window);
    // The dialog's accessibility tree; the password's value is never in it.
    vorn::ui::AccessNode accessibility() const;
    // The two spacing sizes of the dialog's height, from the theme.
    static double spacing_s1(const vorn::ui::Theme& theme);
    static double spacing_s2(const vorn::ui::Theme& theme);

private:
    vorn::ui::TextInput& input(FormField field) { return inputs_[static_cast<std::size_t>(field)]; }
    const vorn::ui::TextInput& input(FormField field) const { return inputs_[static_cast<std::size_t>(field)]; }
    void focus(std::optional<FormField> field);
    void close();
    FormOutcome save_and_close();

    std::array<vorn::ui::TextInput, FORM_FIELD_COUNT> inputs_;
    std::optional<vorn::ui::Point> pointer_;
};

// The document write outside the demonstration workspace: the caller dispatches the
// add-connection action with this configuration (its password already removed) and
// records its id as the pending connect.
struct AddToDocument {
    ConnectionConfig config;
};

// Keeps the password in the session's memory only. Demonstration workspace: adds the
// connection to the session, connects and waits for the answer; returns nothing.
std::optional<AddToDocument> add_and_connect(SessionState& session, ConnectionConfig config, bool demo);

}  // namespace dbc
