#pragma once
// Input events. Pointer positions are logical pixels (device position divided
// by the scale factor); the scale factor travels with the Resize event and the
// EventContext.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "vorn_ui/geometry.hpp"

namespace vorn::ui {

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    // Shortcuts accept Control or Super.
    bool command() const { return ctrl || super; }
    bool operator==(const Modifiers&) const = default;
};

enum class NamedKey : std::uint8_t {
    None,  // a character key: see Key::character
    Enter,
    Escape,
    Tab,
    Backspace,
    Delete,
    Insert,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    Home,
    End,
    PageUp,
    PageDown,
    ContextMenu,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// A named key, or the character the key produces (UTF-8; shifted letters are
// upper case, so ctrl+shift+n arrives as "N").
struct Key {
    NamedKey named = NamedKey::None;
    std::string character;

    static Key of(NamedKey k) { return {k, {}}; }
    static Key of(std::string_view ch) { return {NamedKey::None, std::string(ch)}; }
    bool is(NamedKey k) const { return named == k; }
    bool is(std::string_view ch) const { return named == NamedKey::None && character == ch; }
    bool operator==(const Key&) const = default;
};

// Name used in scripts and logs ("Enter", "ArrowUp", …); empty for None.
std::string_view key_name(NamedKey k);
// Inverse of key_name (exact, case-sensitive; a few aliases such as "Return",
// "Esc", "Up", "Space" are accepted). None when unknown.
NamedKey named_key_from_name(std::string_view name);

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };

struct PointerMove {
    Point position;
};
struct PointerPress {
    PointerButton button = PointerButton::Primary;
    Point position;
    int click_count = 1;  // 2 for a double click
};
struct PointerRelease {
    PointerButton button = PointerButton::Primary;
    Point position;
};
enum class WheelUnit : std::uint8_t { Lines, Pixels };
struct Wheel {
    double dx = 0;
    double dy = 0;  // positive is away from the user (content moves down)
    WheelUnit unit = WheelUnit::Lines;
    Point position;
};
// `key` is what shortcuts match; the rest is what the window system said:
// its keycode and scancode (SDL's; 0 when unknown) and the text the key types
// on the current layout with the modifiers held (empty for named keys).
struct KeyPress {
    Key key;
    bool repeat = false;
    std::uint32_t keycode = 0;
    std::uint16_t scancode = 0;
    std::string text{};
};
struct KeyRelease {
    Key key;
    std::uint32_t keycode = 0;
    std::uint16_t scancode = 0;
};
// Pointers move this far (logical pixels) between press and motion before a drag starts.
inline constexpr double kDragThreshold = 4.0;
inline bool beyond_drag_threshold(Point press, Point now) {
    const double dx = now.x - press.x, dy = now.y - press.y;
    return dx * dx + dy * dy > kDragThreshold * kDragThreshold;
}
// Text committed by the keyboard or an input method; never control characters.
struct TextCommit {
    std::string text;
};
// The input method's uncommitted composition (empty text ends it).
struct TextPreedit {
    std::string text;
    int cursor = 0;
};
// The window lost or regained the keyboard focus.
struct FocusLost {};
struct FocusGained {};
struct Resize {
    Size size;           // logical pixels
    double scale = 1.0;  // device pixels per logical pixel
};

using Event = std::variant<PointerMove, PointerPress, PointerRelease, Wheel, KeyPress, KeyRelease, TextCommit,
                           TextPreedit, FocusLost, FocusGained, Resize>;

// The event's pointer position, when it has one.
inline const Point* event_position(const Event& e) {
    if (auto* m = std::get_if<PointerMove>(&e)) return &m->position;
    if (auto* p = std::get_if<PointerPress>(&e)) return &p->position;
    if (auto* r = std::get_if<PointerRelease>(&e)) return &r->position;
    if (auto* w = std::get_if<Wheel>(&e)) return &w->position;
    return nullptr;
}

}  // namespace vorn::ui
