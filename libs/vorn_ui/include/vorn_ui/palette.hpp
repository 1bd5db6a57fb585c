#pragma once
// The command palette: the toolkit's search over the root widget's catalog and
// workspace resources. Enter invokes an entry's verb, Tab lists every verb of
// its resource; verbs that take text ask for it, destructive ones ask first;
// tracked operations show progress until they finish or are cancelled.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_actions/encoded_action.hpp"
#include "vorn_actions/resource.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn::ui {

class WorkspaceHooks;

class CommandPalette final : public Widget {
public:
    CommandPalette();
    ~CommandPalette() override;
    CommandPalette(const CommandPalette&) = delete;
    CommandPalette& operator=(const CommandPalette&) = delete;

    void set_hooks(WorkspaceHooks* hooks);
    // Dispatches document actions (mode 0) the root does not dispatch itself.
    using Dispatch = std::function<std::expected<void, std::string>(const vorn::actions::EncodedAction&)>;
    void set_dispatch(Dispatch dispatch);

    void open(std::string_view query = {});
    void close();
    bool is_open() const;

    enum class Stage : std::uint8_t { Search, Verbs, Parameter, Confirm, Running };
    Stage stage() const;
    struct Row {
        std::string title;
        std::string subtitle;
    };
    std::vector<Row> rows() const;
    std::size_t selected() const;
    // The last outcome or failure shown, and whether it is a failure.
    const std::string& message() const;
    bool message_is_error() const;
    bool running() const;

    // Invokes a verb as Enter does; with `text` a text parameter is not asked
    // for, and `confirmed` skips the destructive confirmation. Fails when the
    // verb cannot be started; what a started verb reports shows in message().
    std::expected<void, std::string> invoke(const vorn::actions::Resource& resource,
                                            const vorn::actions::ActionSpec& verb, std::optional<std::string> text,
                                            bool confirmed);

    // Each frame: follows a tracked operation.
    void step();

    void apply_layout(const Rect& window) override;
    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::string_view type_label() const override { return "CommandPalette"; }
    std::optional<AccessNode> accessibility() const override;
    std::optional<Rect> ime_cursor_rect() const override;
    bool wants_frame() const override;

    struct Impl;

private:
    void handle_inner(EventContext& cx, const Event& event);
    std::unique_ptr<Impl> impl_;
};

// Whether a key press opens the palette (Control+K, Control+Shift+P).
bool opens_palette(const KeyPress& key, const Modifiers& mods);

}  // namespace vorn::ui
