/*
 * Drives the new-connection dialog. Free functions map each field to its label, input id and
 * action key, say which fields an engine shows, and compute the dialog's geometry; ConnectionForm
 * keeps the typed text, focus, chosen engine and last layout, and answers actions, keys and clicks
 * with a FormOutcome. save() turns the inputs into a ConnectionConfig, and add_and_connect then
 * moves its password into the session before the config is added.
 */
#include "session/connection_form.hpp"

#include <algorithm>

#include "session/session_state.hpp"

namespace dbc {

namespace {

// Tab order for every engine other than SQLite; focus_next and open_form follow it.
constexpr std::array<FormField, 6> NETWORK_FIELDS = {FormField::Name,     FormField::Host, FormField::Port,
                                                      FormField::Database, FormField::User, FormField::Password};
constexpr std::array<FormField, 2> SQLITE_FIELDS = {FormField::Name, FormField::FilePath};

// Every field, including those the current engine hides, so resets and lookups also reach inputs
// the user cannot see.
constexpr std::array<FormField, FORM_FIELD_COUNT> ALL_FIELDS = {
    FormField::Name, FormField::Host,     FormField::Port,     FormField::Database,
    FormField::User, FormField::Password, FormField::FilePath,
};

constexpr double DIALOG_WIDTH = 460;
constexpr double PAD = 24;
// Three engine options share the width inside the padding: (460 - 48) / 3 ≈ 137.3 each.
constexpr double OPTION_PITCH = (DIALOG_WIDTH - 2 * PAD) / 3;
constexpr double ROW_PITCH = 56;
constexpr double LEFT_BOX_WIDTH = 280.16;
constexpr double BOX_GAP = 12;

// Length of the Unicode white space (ASCII blanks, U+0085, U+00A0, U+1680, U+2000–U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000) starting at `at`, or 0.
std::size_t blank_at(std::string_view text, std::size_t at) {
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    // Requires at < text.size(); multibyte forms are matched only when enough bytes remain.
    const std::size_t left = text.size() - at;
    if (std::string_view(" \t\n\r\f\v").find(text[at]) != std::string_view::npos) return 1;
    if (left >= 2 && u(0) == 0xC2 && (u(1) == 0x85 || u(1) == 0xA0)) return 2;
    if (left >= 3 && u(0) == 0xE1 && u(1) == 0x9A && u(2) == 0x80) return 3;
    if (left >= 3 && u(0) == 0xE2 && u(1) == 0x80 && (u(2) <= 0x8A || u(2) == 0xA8 || u(2) == 0xA9 || u(2) == 0xAF))
        return 3;
    if (left >= 3 && u(0) == 0xE2 && u(1) == 0x81 && u(2) == 0x9F) return 3;
    if (left >= 3 && u(0) == 0xE3 && u(1) == 0x80 && u(2) == 0x80) return 3;
    return 0;
}

std::string_view trim(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size()) {
        const auto n = blank_at(text, first);
        if (n == 0) break;
        first += n;
    }
    text.remove_prefix(first);
    // From the back: find the last character that is not blank by walking forward.
    std::size_t end = 0, i = 0;
    while (i < text.size()) {
        const auto n = blank_at(text, i);
        if (n == 0) {
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
            end = i;
        } else {
            i += n;
        }
    }
    return text.substr(0, end);
}

bool is_shown(EngineKind engine, FormField field) {
    const auto fields = shown_fields(engine);
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

}  // namespace

std::string_view field_label(FormField field) {
    switch (field) {
        case FormField::Name: return "Name";
        case FormField::Host: return "Host";
        case FormField::Port: return "Port";
        case FormField::Database: return "Database";
        case FormField::User: return "User";
        case FormField::Password: return "Password";
        case FormField::FilePath: return "SQLite file path";
    }
    return "";
}

std::string_view field_input_id(FormField field) {
    switch (field) {
        case FormField::Name: return "db_connection_name";
        case FormField::Host: return "db_connection_host";
        case FormField::Port: return "db_connection_port";
        case FormField::Database: return "db_connection_database";
        case FormField::User: return "db_connection_user";
        case FormField::Password: return "db_connection_password";
        case FormField::FilePath: return "db_connection_file_path";
    }
    return "";
}

std::string_view field_key(FormField field) {
    switch (field) {
        case FormField::Name: return "name";
        case FormField::Host: return "host";
        case FormField::Port: return "port";
        case FormField::Database: return "database";
        case FormField::User: return "user";
        case FormField::Password: return "password";
        case FormField::FilePath: return "file-path";
    }
    return "";
}

std::optional<FormField> field_from_key(std::string_view key) {
    // Linear lookup; an unknown key gives nullopt, which handle_action turns into Ignored.
    for (FormField field : ALL_FIELDS) {
        if (field_key(field) == key) return field;
    }
    return std::nullopt;
}

std::span<const FormField> shown_fields(EngineKind engine) {
    if (engine == EngineKind::Sqlite) return SQLITE_FIELDS;
    return NETWORK_FIELDS;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    // One leading plus sign is allowed; blanks or any other character fail.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so the value never overflows: "65535" passes, "65536" fails at
        // its last digit, and "0" is accepted.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

FormLayout layout_connection_form(EngineKind engine, const vorn::ui::Rect& window, double s1, double s2) {
    const bool network = engine != EngineKind::Sqlite;
    // Rows start at y0 + 104 and advance 56 each: four network rows end at 328, two SQLite rows at
    // 216; the network form reserves s1 more, where its note sits.
    const double content_bottom = network ? 328 + s1 : 216;
    // Below the content come another s1, 32 units and s2; the buttons are placed from the bottom
    // edge, so they follow this height.
    const double height = content_bottom + s1 + 32 + s2;

    FormLayout out;
    const double x0 = window.x0 + (window.width() - DIALOG_WIDTH) / 2;
    const double y0 = window.y0 + (window.height() - height) / 2;
    out.dialog = {x0, y0, x0 + DIALOG_WIDTH, y0 + height};
    out.title_x = x0 + PAD;
    out.title_y = y0 + 20;

    for (std::size_t i = 0; i < FORM_ENGINE_ORDER.size(); ++i) {
        const double left = x0 + PAD + static_cast<double>(i) * OPTION_PITCH;
        // Each option is 6 narrower than its pitch, leaving a gap between neighbours; out.engines
        // is indexed in step with FORM_ENGINE_ORDER.
        out.engines[i] = {FORM_ENGINE_ORDER[i], {left, y0 + 56, left + OPTION_PITCH - 6, y0 + 88}};
    }

    const double right_edge = x0 + DIALOG_WIDTH - PAD;
    double y = y0 + 104;
    auto single = [&](FormField field) {
        // Each row puts the label at y and the 28-high box from y + 16 to y + 44.
        out.inputs.push_back({field, {x0 + PAD, y + 16, right_edge, y + 44}, x0 + PAD, y});
        y += ROW_PITCH;
    };
    auto pair = [&](FormField left, FormField right) {
        // The left box is LEFT_BOX_WIDTH wide; the right one starts BOX_GAP later and takes the
        // rest, about 119.8 of the 412 inside the padding.
        const double split = x0 + PAD + LEFT_BOX_WIDTH;
        out.inputs.push_back({left, {x0 + PAD, y + 16, split, y + 44}, x0 + PAD, y});
        out.inputs.push_back({right, {split + BOX_GAP, y + 16, right_edge, y + 44}, split + BOX_GAP, y});
        y += ROW_PITCH;
    };
    single(FormField::Name);
    if (network) {
        pair(FormField::Host, FormField::Port);
        single(FormField::Database);
        pair(FormField::User, FormField::Password);
        out.note_y = y + 2;
    } else {
        single(FormField::FilePath);
    }

    const double x1 = out.dialog.x1;
    const double y1 = out.dialog.y1;
    // Both buttons sit 16 to 48 above the bottom edge, anchored to the right; Cancel is 90 wide,
    // Save 76.
    out.cancel = {x1 - 200, y1 - 48, x1 - 110, y1 - 16};
    out.save = {x1 - 100, y1 - 48, x1 - 24, y1 - 16};
    return out;
}

std::optional<FormKey> form_key_for(std::string_view key_name, bool shift) {
    // Three key names count as Enter; shift matters only for Tab.
    if (key_name == "Enter" || key_name == "Return" || key_name == "KeypadEnter") return FormKey::Save;
    if (key_name == "Tab") return shift ? FormKey::PreviousField : FormKey::NextField;
    if (key_name == "Escape") return FormKey::Cancel;
    return std::nullopt;
}

ConnectionForm::ConnectionForm() {
    for (FormField field : ALL_FIELDS) {
        auto& box = input(field);
        // Each input is replaced outright, so it carries its id from field_input_id and its label
        // from field_label.
        box = vorn::ui::TextInput(std::string(field_input_id(field)));
        box.set_label(std::string(field_label(field)));
    }
    input(FormField::Password).set_password(true);
}

void ConnectionForm::focus(std::optional<FormField> field) {
    focused = field;
    for (FormField f : ALL_FIELDS) input(f).set_focused(field == f);
}

void ConnectionForm::open_form() {
    open = true;
    engine = EngineKind::Postgres;
    for (FormField field : ALL_FIELDS) set_text(field, {});
    set_text(FormField::Name, std::string(form_text::DEFAULT_NAME));
    set_text(FormField::Host, std::string(DEFAULT_HOST));
    set_text(FormField::Port, "5432");
    focus(shown_fields(engine).front());
}

void ConnectionForm::set_engine(EngineKind next) {
    engine = next;
    // A port the user typed survives switching engines; only an empty one gets the new engine's
    // default.
    if (next != EngineKind::Sqlite && text(FormField::Port).empty()) {
        set_text(FormField::Port, std::to_string(default_port(next)));
    }
    // If the focused field is now hidden (Host after choosing SQLite), focus moves to the first
    // shown field.
    if (focused && !is_shown(engine, *focused)) focus(shown_fields(engine).front());
}

void ConnectionForm::close() {
    open = false;
    focus(std::nullopt);
    pointer_.reset();
    // Nothing typed survives closing; above all the password does not linger here.
    for (FormField field : ALL_FIELDS) set_text(field, {});
}

FormOutcome ConnectionForm::save_and_close() {
    // save() must run before close(), which blanks every input.
    ConnectionConfig config = save();
    close();
    return form_outcome::Saved{std::move(config)};
}

FormOutcome ConnectionForm::handle_action(std::string_view id, std::optional<std::string_view> value) {
    // A late action (a second Save, a stale named action) must not save the blank inputs.
    if (!open) return form_outcome::Ignored{};
    // Checked in order: cancel, save, engine option, input id, then field key; the first match
    // decides.
    if (id == form_id::CANCEL) {
        close();
        return form_outcome::Closed{};
    }
    if (id == form_id::SAVE) return save_and_close();
    if (id.starts_with(form_id::ENGINE_PREFIX)) {
        const auto key = id.substr(form_id::ENGINE_PREFIX.size());
        if (!is_engine_key(key)) return form_outcome::Ignored{};
        set_engine(engine_from_key(key));
        return form_outcome::None{};
    }
    // The inputs answer to their own ids ("db_connection_name", ...) as well.
    for (std::size_t i = 0; i < FORM_FIELD_COUNT; ++i) {
        // Assumes the enum values run from 0 to FORM_FIELD_COUNT - 1.
        const auto field = static_cast<FormField>(i);
        if (id != field_input_id(field)) continue;
        focus(field);
        if (value) set_text(field, std::string(*value));
        return form_outcome::None{};
    }
    if (id.starts_with(form_id::FIELD_PREFIX)) {
        auto field = field_from_key(id.substr(form_id::FIELD_PREFIX.size()));
        if (!field) return form_outcome::Ignored{};
        focus(*field);
        if (value) set_text(*field, std::string(*value));
        return form_outcome::None{};
    }
    return form_outcome::Ignored{};
}

void ConnectionForm::focus_next(bool backwards) {
    const auto fields = shown_fields(engine);
    const auto count = fields.size();
    // No focus, or a focused field the engine hides, starts from the first field, or the last when
    // going backwards.
    auto at = focused ? std::find(fields.begin(), fields.end(), *focused) : fields.end();
    if (at == fields.end()) {
        focus(backwards ? fields.back() : fields.front());
        return;
    }
    const auto index = static_cast<std::size_t>(at - fields.begin());
    // Adding count - 1 steps back without going below zero: with six fields, backwards from index
    // 0 gives (0 + 5) % 6 = 5.
    focus(fields[backwards ? (index + count - 1) % count : (index + 1) % count]);
}

FormOutcome ConnectionForm::handle_key(FormKey key) {
    if (!open) return form_outcome::Ignored{};
    switch (key) {
        case FormKey::Save: return save_and_close();
        case FormKey::NextField: focus_next(false); return form_outcome::None{};
        case FormKey::PreviousField: focus_next(true); return form_outcome::None{};
        case FormKey::Cancel: close(); return form_outcome::Closed{};
    }
    return form_outcome::None{};
}

FormOutcome ConnectionForm::handle_click(vorn::ui::Point at) {
    // The hit areas outlive the dialog; a closed form answers to none of them.
    if (!open || !layout) return form_outcome::Ignored{};
    // Engine options are tested before inputs and buttons; a click on a box only moves focus.
    for (const auto& option : layout->engines) {
        if (option.rect.contains(at)) {
            set_engine(option.engine);
            return form_outcome::None{};
        }
    }
    for (const auto& box : layout->inputs) {
        if (box.box.contains(at)) {
            focus(box.field);
            return form_outcome::None{};
        }
    }
    // Buttons go through handle_action, so clicks, keys and named actions share one close and save
    // path.
    if (layout->cancel.contains(at)) return handle_action(form_id::CANCEL);
    if (layout->save.contains(at)) return handle_action(form_id::SAVE);
    return form_outcome::Ignored{};
}

void ConnectionForm::relayout(const vorn::ui::Rect& window, double s1, double s2) {
    // set_engine does not call this, so the hit areas keep the previous engine's shape until the
    // next relayout.
    layout = layout_connection_form(engine, window, s1, s2);
}

std::string ConnectionForm::display_text(FormField field) const {
    const std::string& value = text(field);
    if (field != FormField::Password) return value;
    std::string masked;
    // One bullet per character, not per byte.
    for (unsigned char c : value) {
        // Counts bytes that are not 10xxxxxx continuation bytes: "é1" (C3 A9 31) gives two
        // bullets.
        if ((c & 0xC0) != 0x80) masked += "\u2022";
    }
    return masked;
}

ConnectionConfig ConnectionForm::save() const {
    // Only the name is trimmed, and a name of blanks alone becomes the untitled name; other fields
    // are copied as typed, including hidden ones left over from another engine.
    const auto trimmed = trim(text(FormField::Name));
    ConnectionConfig config =
        ConnectionConfig::fresh(std::string(trimmed.empty() ? form_text::UNTITLED : trimmed), engine);
    config.host = text(FormField::Host);
    // An empty or unreadable port falls back to the engine's default, SQLite included.
    config.port = parse_port(text(FormField::Port)).value_or(default_port(engine));
    config.database = text(FormField::Database);
    config.user = text(FormField::User);
    config.password = text(FormField::Password);
    config.file_path = text(FormField::FilePath);
    return config;
}

std::optional<AddToDocument> add_and_connect(SessionState& session, ConnectionConfig config, bool demo) {
    // The password leaves the config here, so neither the returned config nor session.connections
    // holds it; an empty one removes any password stored for this id.
    std::string password = std::exchange(config.password, {});
    if (password.empty()) {
        session.passwords.erase(config.id);
    } else {
        session.passwords.insert_or_assign(config.id, std::move(password));
    }
    if (!demo) return AddToDocument{std::move(config)};
    session.connections.push_back(std::move(config));
    // The new connection becomes active before connect() and apply_all_pending() run.
    session.active = session.connections.size() - 1;
    session.connect();
    session.apply_all_pending();
    return std::nullopt;
}

}  // namespace dbc
