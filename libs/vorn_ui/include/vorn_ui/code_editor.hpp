#pragma once
// A multi-line code editor: SQL highlighting, gutter with line numbers, caret
// and selection by mouse and keys, clipboard, undo, Find, input methods. It may
// be bound to a text object of the replicated document: local edits are
// written there as splices, remote edits are pulled in with the caret and the
// selection kept on the same characters. Only the lines in view are laid out
// and drawn.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn_ui/widget.hpp"

namespace vorn::doc {
class Document;
struct OpId;
}  // namespace vorn::doc

namespace vorn::ui {

enum class EditorLanguage : std::uint8_t { Plain, Sql };

class CodeEditor final : public Widget {
public:
    CodeEditor();
    ~CodeEditor() override;
    CodeEditor(CodeEditor&&) noexcept;
    CodeEditor& operator=(CodeEditor&&) noexcept;

    // An editor whose text lives only here until it is bound.
    static CodeEditor local();
    CodeEditor&& with_language(EditorLanguage language) &&;
    CodeEditor& with_language(EditorLanguage language) &;
    CodeEditor&& with_id(std::string id) &&;
    CodeEditor& with_id(std::string id) &;
    const std::string& id() const;

    const std::string& text() const;
    // Replaces the whole text as one undoable edit (a minimal splice when bound).
    void set_text(std::string_view text);

    // Ties the editor to a text object. Binding to a new object takes its text
    // (history dropped); binding again to the same object does nothing. The
    // document must outlive the binding (bind again each frame, or unbind).
    void bind_text(vorn::doc::Document& doc, const vorn::doc::OpId& text);
    void unbind();
    bool is_bound() const;
    // Applies what other writers changed in the bound text since the last pull.
    void pull(vorn::doc::Document& doc);
    // True once after each change of the text, local or pulled.
    bool take_dirty();

    void set_rect(const Rect& rect);
    Rect rect() const;
    // Draws inside the rectangle given by set_rect.
    void draw_embedded(PaintContext& cx);

    // The measured height of one line, else the font size × 1.25.
    double line_height() const;
    double font_size() const;
    // The height of the whole text (every line), without padding.
    double content_height() const;

    // Byte offsets into text(), on character boundaries.
    std::size_t caret() const;
    std::size_t anchor() const;
    bool has_selection() const;
    std::string selected_text() const;
    void set_selection(std::size_t anchor, std::size_t caret);
    void select_all();
    bool undo();
    bool redo();

    // Find: Control+F opens it; every match of the query is highlighted.
    void open_find(std::string_view query = {});
    void close_find();
    bool find_open() const;
    void set_find_query(std::string_view query);
    bool find_next();
    bool find_previous();
    std::size_t match_count() const;

    double scroll_y() const;
    double scroll_x() const;

    // For tests of incremental work: lines laid out and lines scanned so far.
    std::size_t lines_laid_out() const;
    std::size_t lines_scanned() const;

    // Widget
    Size measure(const MeasureRequest& req) override;
    void apply_layout(const Rect& rect) override;
    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::string_view type_label() const override { return "CodeEditor"; }
    Rect bounds() const override;
    std::optional<CursorShape> cursor_shape(Point p) const override;
    std::optional<Rect> ime_cursor_rect() const override;
    std::optional<AccessNode> accessibility() const override;
    bool perform_action(const SemanticAction& action) override;
    bool perform_semantic_action(std::string_view id, const SemanticAction& action) override;
    std::optional<std::string> get_state() const override;
    void set_state(std::string_view state) override;
    std::optional<std::string> text_review() const override;
    bool is_focused() const override;
    void set_focused(bool focused) override;
    bool has_pointer_capture() const override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::ui
