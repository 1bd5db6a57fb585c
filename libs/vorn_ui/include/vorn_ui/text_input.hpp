#pragma once
// A single-line text field: caret by whole characters in either direction,
// selection, clipboard and primary selection, undo, input-method composition,
// horizontal scrolling. A password field draws bullets and never exposes its
// characters or its composition (not drawn, not copied, not in accessibility).
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "vorn_ui/text.hpp"
#include "vorn_ui/text_layout.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn::ui {

class TextInput final : public Widget {
public:
    explicit TextInput(std::string id = {}, std::string text = {});

    const std::string& id() const { return id_; }
    const std::string& text() const { return text_; }
    // Replaces the text; caret to the end, selection and undo history dropped.
    void set_text(std::string text);
    void set_placeholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
    void set_label(std::string label) { label_ = std::move(label); }
    void set_password(bool masked) {
        password_ = masked;
        shown_dirty_ = true;
    }
    bool is_password() const { return password_; }
    void set_font(const Font& font) {
        font_ = font;
        shown_dirty_ = true;
    }

    // Byte offsets, always on grapheme boundaries.
    std::size_t caret() const { return caret_; }
    std::size_t anchor() const { return anchor_; }
    bool has_selection() const { return caret_ != anchor_; }
    std::string selected_text() const;
    void select_all();
    void set_caret(std::size_t index, bool extend = false);

    bool undo();
    bool redo();

    // Lays the field out in a rectangle its owner drew (the owner paints the box).
    void apply_layout_external(const Rect& rect) { apply_layout(rect); }

    // True once after each change of the text.
    bool take_changed();

    Size measure(const MeasureRequest& req) override;
    void apply_layout(const Rect& rect) override;
    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::string_view type_label() const override { return "TextInput"; }
    std::optional<CursorShape> cursor_shape(Point p) const override;
    std::optional<Rect> ime_cursor_rect() const override { return caret_rect_; }
    std::optional<AccessNode> accessibility() const override;
    bool perform_action(const SemanticAction& action) override;
    std::optional<std::string> text_review() const override;
    bool is_focused() const override { return focused_; }
    bool accepts_focus() const override { return true; }
    void set_focused(bool focused) override;

private:
    struct Snapshot {
        std::string text;
        std::size_t caret = 0;
        std::size_t anchor = 0;
    };
    enum class EditKind { None, Typing, Deleting, Other };

    void replace_selection(std::string_view with, EditKind kind);
    void remember(EditKind kind);
    bool delete_range(std::size_t from, std::size_t to, EditKind kind);
    // Undo and redo: restores the newest snapshot of `from`, saving the current state on `to`.
    bool step_history(std::vector<Snapshot>& from, std::vector<Snapshot>& to);
    void text_changed();
    // The text's boundaries: the shown layout's when it shows the text as it is.
    const TextBoundaries& breaks() const;
    std::size_t prev_char(std::size_t i) const { return breaks().prev_grapheme(i); }
    std::size_t next_char(std::size_t i) const { return breaks().next_grapheme(i); }
    std::size_t prev_word(std::size_t i) const;
    std::size_t next_word(std::size_t i) const;
    // The shown text: the text with the composition at the caret, or bullets.
    const TextLayout& shown() const;
    std::size_t to_display(std::size_t index) const;
    std::size_t from_display(std::size_t index) const;
    // Where the input method's cursor is, in display bytes after the composition's start.
    std::size_t preedit_display_cursor() const;
    void handle_key(EventContext& cx, const KeyPress& key);
    void handle_event_inner(EventContext& cx, const Event& event);
    void publish_primary(EventContext& cx) const;
    std::size_t index_at_x(double x) const;

    std::string id_;
    std::string text_;
    std::string placeholder_;
    std::string label_;
    std::string preedit_;
    std::size_t preedit_cursor_ = 0;  // bytes into preedit_
    bool password_ = false;
    Font font_{13.0};
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    bool focused_ = false;
    bool dragging_ = false;
    bool changed_ = false;
    double scroll_x_ = 0;
    std::vector<Snapshot> undo_;
    std::vector<Snapshot> redo_;
    EditKind last_edit_ = EditKind::None;
    TimePoint caret_epoch_{};
    bool restart_blink_ = true;
    std::optional<Rect> caret_rect_;
    mutable std::optional<TextBoundaries> own_breaks_;
    mutable TextLayout shown_;
    mutable bool shown_dirty_ = true;
    mutable std::size_t preedit_at_ = 0;  // display byte where the composition starts
};

}  // namespace vorn::ui
