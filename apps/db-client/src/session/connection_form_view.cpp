// The connection form on screen: drawing, pointer and key routing, accessibility.
#include <fmt/format.h>

#include "session/connection_form.hpp"
#include "vorn_ui/button.hpp"
#include "vorn_ui/colors.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/surface.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"

namespace dbc {

namespace ui = vorn::ui;

namespace {

// Pixel sizes for the title, the engine option labels, the field labels and the note.
// NOTE_MAX_WIDTH is the note's wrap width and also the width of its accessibility rect.
// INPUT_INSET is the horizontal gap between an input's drawn box and the bounds handed to the text
// input.
constexpr double TITLE_PX = 18;
constexpr double OPTION_PX = 12.5;
constexpr double LABEL_PX = 11;
constexpr double NOTE_PX = 10.5;
constexpr double NOTE_MAX_WIDTH = 412;
constexpr double INPUT_INSET = 10;

// True only once a pointer position has been recorded and it lies in r, so nothing shows hover
// before the first pointer event.
bool hovering(const std::optional<ui::Point>& pointer, const ui::Rect& r) { return pointer && r.contains(*pointer); }

// Blends the code background with the highlight at weight 0.35, used only for unchosen engine
// options under the pointer.
ui::Color option_hover_fill(const ui::Theme& theme) { return ui::Colors::mix(theme.code_background, theme.highlight, 0.35); }

// Builds a focusable button whose only action is its own id, so activating it through
// accessibility delivers the same id the form answers to.
ui::AccessNode button_node(std::string_view label, std::string_view id, const ui::Rect& rect) {
    ui::AccessNode node(ui::Role::Button, std::string(label), std::string(id));
    node.actions = {std::string(id)};
    node.states.focusable = true;
    node.rect = rect;
    return node;
}

}  // namespace

// The string_view points into action's value, so it stays valid only for the duration of this
// handle_action call.
FormOutcome ConnectionForm::perform_semantic_action(std::string_view id, const ui::SemanticAction& action) {
    std::optional<std::string_view> text;
    if (action.value) text = *action.value;
    return handle_action(id, text);
}

// Large enough that the two lines of the password note clear the buttons.
double ConnectionForm::spacing_s1(const ui::Theme& theme) { return theme.spacing.xl; }
double ConnectionForm::spacing_s2(const ui::Theme& theme) { return theme.spacing.sm; }

// Routing order is form keys, then pointer events, then everything else to the focused input. A
// key mapped by form_key_for never reaches the input, so Enter saves and Tab moves focus instead
// of typing into the field.
FormOutcome ConnectionForm::handle_event(ui::EventContext& cx, const ui::Event& event) {
    // The form is modal: nothing it receives reaches the workspace below.
    cx.consume();
    if (auto* key = std::get_if<ui::KeyPress>(&event)) {
        if (auto form_key = form_key_for(ui::key_name(key->key.named), cx.modifiers().shift)) {
            return handle_key(*form_key);
        }
    }
    // A move only updates the hover position and then falls through, so the focused input also
    // receives the move.
    if (auto* move = std::get_if<ui::PointerMove>(&event)) pointer_ = move->position;
    if (auto* press = std::get_if<ui::PointerPress>(&event)) {
        pointer_ = press->position;
        // Non-primary presses still update the hover position but do nothing else.
        if (press->button != ui::PointerButton::Primary) return form_outcome::None{};
        // handle_click may change the focus first, so the check below sees the newly focused
        // field. A single press on another input therefore both focuses it and places its caret.
        FormOutcome outcome = handle_click(press->position);
        // A press inside an input also places its caret.
        if (focused && input(*focused).bounds().contains(press->position)) {
            // The input gets its own context built from cx's clipboard, modifiers, time and scale,
            // so whatever it consumes stays separate from cx.
            ui::EventContext inner(cx.clipboard(), cx.modifiers(), cx.now(), cx.scale());
            input(*focused).handle_event(inner, event);
        }
        return outcome;
    }
    if (focused) {
        ui::EventContext inner(cx.clipboard(), cx.modifiers(), cx.now(), cx.scale());
        input(*focused).handle_event(inner, event);
        // The only thing carried back from the inner context is a frame request.
        if (inner.frame_requested()) cx.request_frame();
    }
    return form_outcome::None{};
}

// Relaying out on every draw keeps the recorded hit areas matched to the last painted window size,
// which handle_click and the caret test depend on.
void ConnectionForm::draw(ui::PaintContext& cx, const ui::Rect& window) {
    const ui::Theme& theme = cx.theme;
    ui::Scene& scene = cx.scene;
    relayout(window, spacing_s1(theme), spacing_s2(theme));
    const FormLayout& at = *layout;

    scene.fill_rounded_rect(at.dialog, at.dialog.radius_capped(12), ui::chrome::shell::panel_ground(theme));
    ui::surface::edge_outline(scene, at.dialog, 12, ui::chrome::shell::panel_border(theme));
    cx.text.draw_text(scene, form_text::HEADING, at.title_x, at.title_y, TITLE_PX, theme.text);

    // Being chosen outranks hover, so the chosen option stays primary even while the pointer is
    // over it.
    for (const auto& option : at.engines) {
        const bool chosen = option.engine == engine;
        ui::Color fill = theme.code_background;
        if (chosen) {
            fill = theme.primary;
        } else if (hovering(pointer_, option.rect)) {
            fill = option_hover_fill(theme);
        }
        ui::surface::card(scene, theme, option.rect, option.rect.radius_capped(6), fill);
        const auto label = engine_label(option.engine);
        const double width = cx.text.measure(label, OPTION_PX).width;
        // The label is centred horizontally and placed 8 px below the top. For example, a 120 px
        // option with a 60 px label starts the text 30 px in.
        cx.text.draw_text(scene, label, option.rect.x0 + (option.rect.width() - width) / 2, option.rect.y0 + 8,
                          OPTION_PX, chosen ? ui::Colors::on_surface(theme.primary) : theme.text);
    }

    for (const auto& row : at.inputs) {
        cx.text.draw_text(scene, field_label(row.field), row.label_x, row.label_y, LABEL_PX, theme.muted_text);
        // Only the focused input gets the primary outline. The others are drawn as plain cards.
        if (focused == row.field) {
            scene.stroke_rounded_rect(row.box, row.box.radius_capped(6), theme.primary, ui::Stroke{.width = 1.5});
        } else {
            ui::surface::card(scene, theme, row.box, 6, theme.code_background);
        }
        auto& box = input(row.field);
        // Setting the inset box every frame also fixes the bounds that handle_event tests when
        // placing the caret.
        box.apply_layout_external(row.box.inset(INPUT_INSET, 0));
        box.draw(cx);
    }

    if (at.note_y) {
        // Wrapped rather than elided: the whole promise about the password must be readable.
        cx.text.draw_wrapped(scene, form_text::PASSWORD_NOTE, at.dialog.x0 + 24, *at.note_y, ui::Font{NOTE_PX},
                             theme.muted_text, NOTE_MAX_WIDTH);
    }

    ui::Button::paint(scene, cx.text, theme, at.cancel, form_text::CANCEL, ui::ButtonVariant::Secondary,
                      hovering(pointer_, at.cancel), 6, 12.5);
    ui::Button::paint(scene, cx.text, theme, at.save, form_text::SAVE, ui::ButtonVariant::Primary,
                      hovering(pointer_, at.save), 6, 12.5);
}

// Rects are filled in only when a layout exists, so before the first draw every node keeps its
// default rect.
ui::AccessNode ConnectionForm::accessibility() const {
    ui::AccessNode dialog(ui::Role::Dialog, std::string(form_text::DIALOG_NAME), std::string(FORM_DIALOG_ID));
    dialog.description = std::string(form_text::DIALOG_DESCRIPTION);
    if (layout) dialog.rect = layout->dialog;

    std::vector<ui::AccessNode> children;
    ui::AccessNode heading(ui::Role::Label, std::string(form_text::HEADING));
    // The heading spans from the title origin to 24 px short of the dialog's right edge, and is 24
    // px tall.
    if (layout) heading.rect = {layout->title_x, layout->title_y, layout->dialog.x1 - 24, layout->title_y + 24};
    children.push_back(std::move(heading));

    ui::AccessNode group(ui::Role::RadioGroup, std::string(form_text::ENGINE_GROUP));
    std::vector<ui::AccessNode> options;
    // Read in the order PostgreSQL, MySQL, SQLite.
    for (EngineKind kind : {EngineKind::Postgres, EngineKind::Mysql, EngineKind::Sqlite}) {
        const std::string id = fmt::format("{}{}", form_id::ENGINE_PREFIX, engine_key(kind));
        ui::AccessNode option(ui::Role::RadioButton, std::string(engine_label(kind)), id);
        option.actions = {id};
        option.states.focusable = true;
        option.states.selected = kind == engine;
        if (layout) {
            for (const auto& placed : layout->engines) {
                if (placed.engine == kind) option.rect = placed.rect;
            }
        }
        options.push_back(std::move(option));
    }
    // The group spans from the first placed option's top-left corner to the last one's
    // bottom-right corner.
    if (layout) group.rect = {layout->engines.front().rect.x0, layout->engines.front().rect.y0,
                              layout->engines.back().rect.x1, layout->engines.back().rect.y1};
    children.push_back(std::move(group).with_children(std::move(options)));

    for (FormField field : shown_fields(engine)) {
        // An input that returns no node falls back to an empty text-input node, which then
        // receives the label, id and actions below.
        auto node = input(field).accessibility().value_or(ui::AccessNode(ui::Role::TextInput, ""));
        node.label = std::string(field_label(field));
        node.id = std::string(field_input_id(field));
        // The window hands the form only "db.modal." ids, so the field action is the one to offer.
        node.actions = {fmt::format("{}{}", form_id::FIELD_PREFIX, field_key(field))};
        // The value is cleared after it is copied from the input's node, so the password never
        // appears in the tree.
        if (field == FormField::Password) node.value.clear();
        if (layout) {
            for (const auto& placed : layout->inputs) {
                if (placed.field == field) node.rect = placed.box;
            }
        }
        children.push_back(std::move(node));
    }

    // The note node appears for every engine other than SQLite even without a layout; it gets a
    // rect only when note_y is set.
    if (engine != EngineKind::Sqlite) {
        ui::AccessNode note(ui::Role::Label, std::string(form_text::PASSWORD_NOTE));
        if (layout && layout->note_y) {
            note.rect = {layout->dialog.x0 + 24, *layout->note_y, layout->dialog.x0 + 24 + NOTE_MAX_WIDTH,
                         *layout->note_y + 14};
        }
        children.push_back(std::move(note));
    }

    children.push_back(button_node(form_text::CANCEL, form_id::CANCEL, layout ? layout->cancel : ui::Rect{}));
    // Save is drawn as "Save" but announced as "Save connection". Without a layout, both buttons
    // get an empty rect.
    children.push_back(button_node(form_text::SAVE_ACCESSIBLE, form_id::SAVE, layout ? layout->save : ui::Rect{}));
    return std::move(dialog).with_children(std::move(children));
}

}  // namespace dbc
