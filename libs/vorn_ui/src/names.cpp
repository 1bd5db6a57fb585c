// Text names of keys and action kinds, for scripts and logs.
#include <array>
#include <charconv>
#include <utility>

#include "vorn_ui/event.hpp"
#include "vorn_ui/semantic_action.hpp"

namespace vorn::ui {
namespace {

// The canonical names: key_name reads from this table, and named_key_from_name tries it before the
// aliases.
constexpr std::array<std::pair<NamedKey, std::string_view>, 27> kKeyNames{{
    {NamedKey::Enter, "Enter"},         {NamedKey::Escape, "Escape"},       {NamedKey::Tab, "Tab"},
    {NamedKey::Backspace, "Backspace"}, {NamedKey::Delete, "Delete"},       {NamedKey::Insert, "Insert"},
    {NamedKey::ArrowUp, "ArrowUp"},     {NamedKey::ArrowDown, "ArrowDown"}, {NamedKey::ArrowLeft, "ArrowLeft"},
    {NamedKey::ArrowRight, "ArrowRight"}, {NamedKey::Home, "Home"},         {NamedKey::End, "End"},
    {NamedKey::PageUp, "PageUp"},       {NamedKey::PageDown, "PageDown"},   {NamedKey::ContextMenu, "ContextMenu"},
    {NamedKey::F1, "F1"},   {NamedKey::F2, "F2"},   {NamedKey::F3, "F3"},   {NamedKey::F4, "F4"},
    {NamedKey::F5, "F5"},   {NamedKey::F6, "F6"},   {NamedKey::F7, "F7"},   {NamedKey::F8, "F8"},
    {NamedKey::F9, "F9"},   {NamedKey::F10, "F10"}, {NamedKey::F11, "F11"}, {NamedKey::F12, "F12"},
}};

// Accepted on input only; key_name never returns these spellings.
constexpr std::array<std::pair<std::string_view, NamedKey>, 7> kKeyAliases{{
    {"Return", NamedKey::Enter}, {"Esc", NamedKey::Escape}, {"Up", NamedKey::ArrowUp},
    {"Down", NamedKey::ArrowDown}, {"Left", NamedKey::ArrowLeft}, {"Right", NamedKey::ArrowRight},
    {"Menu", NamedKey::ContextMenu},
}};

// Indexed by ActionKind's numeric value, so the order must match that enum.
constexpr std::array<std::string_view, 11> kActionNames{
    "activate", "focus", "toggle", "increment", "decrement", "expand",
    "collapse", "set-value", "scroll-into-view", "dismiss", "show-menu"};

}  // namespace

std::string_view key_name(NamedKey k) {
    for (const auto& [key, name] : kKeyNames) {
        if (key == k) return name;
    }
    // A key that is not in the table gives an empty view.
    return {};
}

// Matching is exact and case-sensitive, and an unknown name gives NamedKey::None.
NamedKey named_key_from_name(std::string_view name) {
    for (const auto& [key, n] : kKeyNames) {
        if (n == name) return key;
    }
    for (const auto& [n, key] : kKeyAliases) {
        if (n == name) return key;
    }
    return NamedKey::None;
}

std::string_view action_kind_name(ActionKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    // An out-of-range value falls back to "activate" instead of an empty name.
    return i < kActionNames.size() ? kActionNames[i] : "activate";
}

// Accepts a decimal index or a name: "3" and "increment" both give the same kind, while "11", "+1"
// or an unknown word give nullopt.
std::optional<ActionKind> action_kind_from_text(std::string_view text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text fails both this check and the name lookup, so it gives nullopt.
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) {
        if (value < kActionNames.size()) return static_cast<ActionKind>(value);
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kActionNames.size(); ++i) {
        if (kActionNames[i] == text) return static_cast<ActionKind>(i);
    }
    return std::nullopt;
}

}  // namespace vorn::ui
