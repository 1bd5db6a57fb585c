#pragma once
// Named actions sent by accessibility clients, the command search and automation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::ui {

// The toolkit's numbering; scripts may use the number or the name.
enum class ActionKind : std::uint8_t {
    Activate = 0,
    Focus = 1,
    Toggle = 2,
    Increment = 3,
    Decrement = 4,
    Expand = 5,
    Collapse = 6,
    SetValue = 7,
    ScrollIntoView = 8,
    Dismiss = 9,
    ShowMenu = 10,
};

std::string_view action_kind_name(ActionKind kind);
// A number 0–10 or a name ("activate", "set-value", …).
std::optional<ActionKind> action_kind_from_text(std::string_view text);

struct SemanticAction {
    ActionKind kind = ActionKind::Activate;
    std::optional<std::string> value;  // the text carried by SetValue

    SemanticAction(ActionKind k = ActionKind::Activate, std::optional<std::string> v = std::nullopt)
        : kind(k), value(std::move(v)) {}
};

}  // namespace vorn::ui
