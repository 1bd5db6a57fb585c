#pragma once
// A small multi-line SQL editor with the operations the query editor relies on:
// typing, caret movement, select all, clipboard, keyword colouring, and a binding
// to the document's editor text (local edits become minimal splices; remote edits
// are pulled in with the caret kept on the same character where possible).
// It stands in until the toolkit provides its own code editor.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorn_doc/types.hpp>
#include <vorn_ui/widget.hpp>

namespace vorn::doc {
class Document;
}

namespace dbc::standin {

enum class Language { Plain, Sql };

class CodeEditor final : public vorn::ui::Widget {
public:
    static CodeEditor local(std::string text = {});
    CodeEditor with_language(Language language) &&;
    CodeEditor with_id(std::string id) &&;

    const std::string& id() const { return id_; }
    const std::string& text() const { return text_; }
    // Replaces the whole text (caret to the end); marks a change.
    void set_text(std::string text);

    // Ties the editor to a document text: local edits are written there.
    void bind_text(vorn::doc::Document& doc, const vorn::doc::ObjId& text);
    // Takes in the bound text when someone else changed it.
    void pull();
    // True once per change of the text.
    bool take_dirty();

    void set_rect(const vorn::ui::Rect& rect) { rect_ = rect; }
    const vorn::ui::Rect& rect() const { return rect_; }
    void draw_embedded(vorn::ui::PaintContext& cx);

    // Height of one line and of the whole text at the editor's font, as last measured.
    std::optional<double> line_height() const { return line_height_; }
    double font_size() const { return font_px_; }
    double content_height() const;

    std::size_t caret() const { return caret_; }
    bool has_selection() const { return anchor_ != caret_; }
    void clear_selection() { anchor_ = caret_; }

    vorn::ui::Size measure(const vorn::ui::MeasureRequest& req) override;
    void handle_event(vorn::ui::EventContext& cx, const vorn::ui::Event& event) override;
    std::string_view type_label() const override { return "CodeEditor"; }
    std::optional<vorn::ui::CursorShape> cursor_shape(vorn::ui::Point p) const override;
    std::optional<vorn::ui::Rect> ime_cursor_rect() const override;
    std::optional<vorn::ui::AccessNode> accessibility() const override;
    bool perform_action(const vorn::ui::SemanticAction& action) override;
    bool needs_commit() const override { return false; }
    std::optional<std::string> get_state() const override;
    void set_state(std::string_view state) override;
    std::optional<std::string> text_review() const override { return text_; }
    bool is_focused() const override { return focused_; }
    void set_focused(bool focused) override;

private:
    void replace_selection(std::string_view with);
    void commit_edit();
    std::size_t line_start(std::size_t at) const;
    std::size_t line_end(std::size_t at) const;
    std::size_t index_at(vorn::ui::Point p) const;
    void move_vertically(int lines, bool extend);

    std::string id_;
    Language language_ = Language::Plain;
    std::string text_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    bool focused_ = false;
    bool dirty_ = false;
    vorn::ui::Rect rect_;
    double font_px_ = 13;
    std::optional<double> line_height_;
    double char_width_ = 8;
    double scroll_y_ = 0;
    vorn::ui::TimePoint caret_shown_at_{};
    std::optional<vorn::ui::Rect> caret_rect_;
    vorn::doc::Document* doc_ = nullptr;
    std::optional<vorn::doc::ObjId> bound_;
};

}  // namespace dbc::standin
