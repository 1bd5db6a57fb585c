#pragma once
// The toolkit's own layer over the application's root widget: the command
// palette and the in-window save prompt sit above it and take the keyboard
// while open; everything else passes through to the root.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vorn_ui/palette.hpp"
#include "vorn_ui/pick.hpp"
#include "vorn_ui/text_input.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn::actions {
class ActionRegistry;
}

namespace vorn::ui {

class DocumentHost;

// The prompt that answers a file-chooser request when no portal could.
class SavePrompt final : public Widget {
public:
    SavePrompt();
    void show(PendingPick pick);
    bool is_open() const { return pick_.has_value(); }
    const std::string& error() const { return error_; }
    // Answers with the field's path when its folder exists; else says why.
    void accept();
    void cancel();
    TextInput& field() { return field_; }

    void apply_layout(const Rect& window) override;
    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::string_view type_label() const override { return "SavePrompt"; }
    std::optional<AccessNode> accessibility() const override;
    std::optional<Rect> ime_cursor_rect() const override { return field_.ime_cursor_rect(); }

private:
    std::optional<PendingPick> pick_;
    TextInput field_{"save-prompt.path"};
    std::string error_;
    Rect window_;
    Rect panel_;
    Rect cancel_button_;
    Rect accept_button_;
};

class ToolkitShell final : public Widget {
public:
    explicit ToolkitShell(Widget& root);
    ~ToolkitShell() override;

    Widget& app_root() { return root_; }
    CommandPalette& palette() { return palette_; }
    SavePrompt& save_prompt() { return prompt_; }
    // Where document actions go when the root does not dispatch them itself.
    void set_action_host(std::shared_ptr<const vorn::actions::ActionRegistry> registry, DocumentHost* doc);
    // Woken when a save prompt starts waiting; the application's root gets it as well.
    void set_loop(LoopHandle loop);

    // Invokes verb `verb` of the first resource of `kind` (the catalog first,
    // then the workspace's resources), confirming a destructive verb.
    std::expected<void, std::string> invoke_verb(std::string_view kind, std::string_view verb,
                                                 std::optional<std::string> text);

    void sync_document(vorn::doc::Document* doc) override;
    std::optional<NodeId> build_layout(LayoutTree& tree) override { return root_.build_layout(tree); }
    // The host measures the root with the window's size: the overlays cover it.
    Size measure(const MeasureRequest& req) override;
    void apply_layout(const Rect& rect) override;
    bool take_layout_dirty() override { return root_.take_layout_dirty(); }
    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::vector<Widget*> children_mut() override { return root_.children_mut(); }
    std::vector<const Widget*> children() const override { return std::as_const(root_).children(); }
    std::vector<std::string> operation_kinds() const override { return root_.operation_kinds(); }
    std::string_view type_label() const override { return root_.type_label(); }
    std::vector<std::string> exposed_action_ids() const override { return root_.exposed_action_ids(); }
    Rect bounds() const override { return root_.bounds(); }
    std::optional<CursorShape> cursor_shape(Point p) const override;
    std::optional<Rect> ime_cursor_rect() const override;
    std::optional<AccessNode> accessibility() const override;
    bool perform_action(const SemanticAction& action) override { return root_.perform_action(action); }
    bool perform_semantic_action(std::string_view id, const SemanticAction& action) override {
        return root_.perform_semantic_action(id, action);
    }
    bool needs_commit() const override { return root_.needs_commit(); }
    std::optional<ControlInvocation> take_control_invocation() override { return root_.take_control_invocation(); }
    std::vector<ControlActionBinding> control_action_bindings() const override { return root_.control_action_bindings(); }
    void refresh_control_action_availability() override { root_.refresh_control_action_availability(); }
    std::optional<std::string> get_state() const override { return root_.get_state(); }
    void set_state(std::string_view state) override { root_.set_state(state); }
    std::optional<std::string> text_review() const override { return root_.text_review(); }
    bool wants_frame() const override;
    bool has_pending_work() const override { return root_.has_pending_work(); }
    bool is_focused() const override { return root_.is_focused(); }
    void set_focused(bool focused) override { root_.set_focused(focused); }
    bool has_pointer_capture() const override { return !overlay_open() && root_.has_pointer_capture(); }

private:
    bool overlay_open() const { return palette_.is_open() || prompt_.is_open(); }

    Widget& root_;
    CommandPalette palette_;
    SavePrompt prompt_;
    Rect window_;
    struct Dispatcher;
    std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace vorn::ui
