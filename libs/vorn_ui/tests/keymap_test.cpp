// One keymap for real keys and scripted chords: layouts, keypad, shifted symbols.
#include <gtest/gtest.h>

#include <SDL.h>

#include "probe_widget.hpp"
#include "vorn_ui/automation.hpp"
#include "vorn_ui/host.hpp"
#include "vorn_ui/keymap.hpp"

using namespace vorn::ui;
using vorn::ui::testing::ProbeWidget;

namespace {

// Shared modifier sets for the table rows; designated initializers leave every flag they do not
// name at its default.
constexpr Modifiers kNone{};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};

TEST(Keymap, LayoutsKeypadAndShift) {
    // Each row gives the raw keycode and scancode a window would deliver, the held modifiers, the
    // Num Lock state, and the key and text map_key must report for them.
    struct Case {
        const char* name;
        std::uint32_t keycode;
        std::uint16_t scancode;
        Modifiers mods;
        bool num_lock;
        Key key;
        std::string text;
    };
    const Case cases[] = {
        {"latin letter", 'c', SDL_SCANCODE_C, kNone, true, Key::of("c"), "c"},
        {"shifted letter", 'n', SDL_SCANCODE_N, kCtrlShift, true, Key::of("N"), "N"},
        {"shift+1", '1', SDL_SCANCODE_1, kShift, true, Key::of("1"), "!"},
        {"cyrillic es types itself", 0x441, SDL_SCANCODE_C, kNone, true, Key::of("\xD1\x81"), "\xD1\x81"},
        {"ctrl+cyrillic es is ctrl+c", 0x441, SDL_SCANCODE_C, kCtrl, true, Key::of("c"), "\xD1\x81"},
        {"ctrl+shift+greek is upper latin", 0x3C0, SDL_SCANCODE_P, kCtrlShift, true, Key::of("P"), "\xCE\xA0"},
        {"ctrl+hebrew digit row keeps the digit", '1', SDL_SCANCODE_1, kCtrl, true, Key::of("1"), "1"},
        {"keypad digit with num lock", SDLK_KP_7, SDL_SCANCODE_KP_7, kNone, true, Key::of("7"), "7"},
        {"keypad home without num lock", SDLK_KP_7, SDL_SCANCODE_KP_7, kNone, false, Key::of(NamedKey::Home), ""},
        {"keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, kNone, true, Key::of(NamedKey::Enter), ""},
        {"keypad plus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, kNone, false, Key::of("+"), "+"},
        {"arrow", SDLK_LEFT, SDL_SCANCODE_LEFT, kShift, true, Key::of(NamedKey::ArrowLeft), ""},
        {"e acute (keycode above 127)", 0xE9, SDL_SCANCODE_2, kNone, true, Key::of("\xC3\xA9"), "\xC3\xA9"},
    };
    // SCOPED_TRACE tags any failure with the row's name, because all rows share this one loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = map_key(c.keycode, c.scancode, c.mods, c.num_lock);
        // Every table row must map to something; inputs that map to nothing are checked separately
        // after the loop.
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->key, c.key);
        EXPECT_EQ(m->text, c.text);
    }
    // Modifier keys alone and keypad 5 without Num Lock map to nothing.
    EXPECT_FALSE(map_key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, kShift).has_value());
    // Keypad 7 becomes Home with Num Lock off, but keypad 5 in the same state maps to nothing at
    // all.
    EXPECT_FALSE(map_key(SDLK_KP_5, SDL_SCANCODE_KP_5, kNone, false).has_value());
    EXPECT_FALSE(map_key(0xD800, 0, kNone).has_value()) << "a surrogate is no character";
}

TEST(Keymap, ChordNamesFindTheirKeys) {
    // raw_key_for works in the other direction: a shifted symbol is found on its unshifted key
    // with shift set, so '!' comes back as '1' plus shift.
    EXPECT_EQ(raw_key_for("!")->keycode, static_cast<std::uint32_t>('1'));
    EXPECT_TRUE(raw_key_for("!")->shift);
    // An upper-case letter is found by the letter's scancode with shift set.
    EXPECT_EQ(raw_key_for("A")->scancode, SDL_SCANCODE_A);
    EXPECT_TRUE(raw_key_for("A")->shift);
    EXPECT_EQ(raw_key_for("Enter")->keycode, static_cast<std::uint32_t>(SDLK_RETURN));
    EXPECT_EQ(raw_key_for("KP_3")->keycode, static_cast<std::uint32_t>(SDLK_KP_3));
    // An empty name, a two-character name that is not a known key name, and an invalid UTF-8 byte
    // each find no key.
    EXPECT_FALSE(raw_key_for("").has_value());
    EXPECT_FALSE(raw_key_for("ab").has_value());
    EXPECT_FALSE(raw_key_for("\xFF").has_value());
}

TEST(Keymap, ScriptedChordsTypeWhatRealKeysType) {
    // Scripted key steps use the same keymap. The assertions expect the first four chords to type
    // '!', 'a', 'A' and '4', and expect ctrl+a and ctrl+x to move all four characters to the
    // clipboard.
    ProbeWidget root;
    FrameHost host(root, HostOptions{{640, 400}, 1.0, Theme::dark_theme()});
    host.frame();
    // The script's keys are meant for the field, so the field gets focus before the script runs.
    host.set_focus(&root.input);
    auto steps = parse_script("key shift+1\nkey a\nkey shift+a\nkey KP_4\nkey ctrl+a\nkey ctrl+x\n");
    ASSERT_TRUE(steps.has_value());
    MemoryClipboard clip;
    // The clipboard must be attached before the script runs so that ctrl+x has somewhere to put
    // the text that the final check reads.
    host.set_clipboard(&clip);
    ASSERT_TRUE(run_script(host, *steps).has_value());
    EXPECT_EQ(clip.text(), "!aA4");
    EXPECT_EQ(root.input.text(), "");
}

}  // namespace
