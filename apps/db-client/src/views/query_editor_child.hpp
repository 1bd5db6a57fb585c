#pragma once
// The SQL editor of the Query tab as a child widget: the root widget places and
// draws the editor itself; everything else is forwarded.
#include <optional>
#include <string>

#include <vorn_ui/widget.hpp>

#include <vorn_ui/code_editor.hpp>

namespace dbc {

using SqlEditor = vorn::ui::CodeEditor;

class QueryEditorChild final : public vorn::ui::Widget {
public:
    QueryEditorChild();

    SqlEditor editor;
    float content_width = 1.0F;

    std::optional<vorn::ui::NodeId> build_layout(vorn::ui::LayoutTree& tree) override;
    vorn::ui::Size measure(const vorn::ui::MeasureRequest& req) override { return editor.measure(req); }
    void apply_layout(const vorn::ui::Rect& /*rect*/) override {}
    void draw(vorn::ui::PaintContext& /*cx*/) override {}
    void handle_event(vorn::ui::EventContext& cx, const vorn::ui::Event& event) override {
        editor.handle_event(cx, event);
    }
    std::string_view type_label() const override { return "QueryEditorChild"; }
    vorn::ui::Rect bounds() const override { return editor.rect(); }
    std::optional<vorn::ui::CursorShape> cursor_shape(vorn::ui::Point p) const override {
        return editor.cursor_shape(p);
    }
    std::optional<vorn::ui::Rect> ime_cursor_rect() const override { return editor.ime_cursor_rect(); }
    std::optional<vorn::ui::AccessNode> accessibility() const override { return editor.accessibility(); }
    bool perform_action(const vorn::ui::SemanticAction& action) override { return editor.perform_action(action); }
    bool needs_commit() const override { return editor.needs_commit(); }
    std::optional<std::string> get_state() const override { return editor.get_state(); }
    void set_state(std::string_view state) override { editor.set_state(state); }
    std::optional<std::string> text_review() const override { return editor.text_review(); }
    bool is_focused() const override { return editor.is_focused(); }
    bool has_pointer_capture() const override { return editor.has_pointer_capture(); }
    // Gaining focus shows the caret at once; losing it drops the selection.
    void set_focused(bool focused) override { editor.set_focused(focused); }
};

}  // namespace dbc
