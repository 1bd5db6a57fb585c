#pragma once
// From what the window system says about a key to the toolkit's Key: one map
// for real keys and for scripted chords. Keycodes and scancodes are SDL's
// (a keycode is the layout's unshifted character or a key constant; a
// scancode is the key's position, a USB HID usage).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn_ui/event.hpp"

namespace vorn::ui {

struct MappedKey {
    // What shortcuts match: a named key, or a character. With Control, Alt or
    // Super held on a non-Latin layout, the Latin character at the same
    // position, so Control+C works on any layout.
    Key key;
    // What the key types with the modifiers held ("!" for Shift+1); empty for
    // named keys.
    std::string text;
};

std::optional<MappedKey> map_key(std::uint32_t keycode, std::uint16_t scancode, Modifiers mods, bool num_lock = true);

struct RawKey {
    std::uint32_t keycode = 0;
    std::uint16_t scancode = 0;
    bool shift = false;  // the character needs Shift ("!", "A")
};
// The key a US layout has for a chord's key ("a", "1", "Enter", "KP_1"); none when unknown.
std::optional<RawKey> raw_key_for(std::string_view name);

}  // namespace vorn::ui
