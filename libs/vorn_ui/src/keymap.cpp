/*
 * Turns SDL key events into MappedKey values and, going the other way, turns key names into SDL
 * keycodes and scancodes. map_key tries, in order, the keypad, named keys and then printable
 * characters. A printable character gets typed text plus the key identity used for shortcuts.
 * raw_key_for inverts this for a US layout and reports when Shift is needed. The kUsSymbols table
 * serves both directions; letters and space are handled in code.
 */
#include "vorn_ui/keymap.hpp"

#include <SDL.h>
#include <glib.h>

#include <array>
#include <utility>

namespace vorn::ui {
namespace {

// A US layout: the character at each position, unshifted and shifted.
struct UsKey {
    SDL_Scancode scancode;
    char plain;
    char shifted;
};
// Digits and punctuation only; letters and space are derived from SDL's scancode order.
constexpr std::array<UsKey, 21> kUsSymbols{{
    {SDL_SCANCODE_1, '1', '!'}, {SDL_SCANCODE_2, '2', '@'}, {SDL_SCANCODE_3, '3', '#'},
    {SDL_SCANCODE_4, '4', '$'}, {SDL_SCANCODE_5, '5', '%'}, {SDL_SCANCODE_6, '6', '^'},
    {SDL_SCANCODE_7, '7', '&'}, {SDL_SCANCODE_8, '8', '*'}, {SDL_SCANCODE_9, '9', '('},
    {SDL_SCANCODE_0, '0', ')'}, {SDL_SCANCODE_MINUS, '-', '_'}, {SDL_SCANCODE_EQUALS, '=', '+'},
    {SDL_SCANCODE_LEFTBRACKET, '[', '{'}, {SDL_SCANCODE_RIGHTBRACKET, ']', '}'},
    {SDL_SCANCODE_BACKSLASH, '\\', '|'}, {SDL_SCANCODE_SEMICOLON, ';', ':'},
    {SDL_SCANCODE_APOSTROPHE, '\'', '"'}, {SDL_SCANCODE_GRAVE, '`', '~'}, {SDL_SCANCODE_COMMA, ',', '<'},
    {SDL_SCANCODE_PERIOD, '.', '>'}, {SDL_SCANCODE_SLASH, '/', '?'},
}};

std::optional<char> us_plain_at(std::uint16_t scancode) {
    // SDL's letter scancodes are consecutive, so A..Z map straight to 'a'..'z'.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return static_cast<char>('a' + (scancode - SDL_SCANCODE_A));
    if (scancode == SDL_SCANCODE_SPACE) return ' ';
    for (const auto& k : kUsSymbols) {
        if (k.scancode == scancode) return k.plain;
    }
    return std::nullopt;
}

char us_shifted(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    for (const auto& k : kUsSymbols) {
        if (k.plain == c) return k.shifted;
    }
    // Characters without a shifted form, such as space, come back unchanged.
    return c;
}

std::string utf8_of(std::uint32_t cp) {
    char buf[8] = {};
    // A code point needs at most six UTF-8 bytes, and the buffer holds eight; n is the length
    // written.
    const int n = g_unichar_to_utf8(static_cast<gunichar>(cp), buf);
    return std::string(buf, static_cast<std::size_t>(n));
}

NamedKey named_key(SDL_Keycode k) {
    switch (k) {
        case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_RETURN2: return NamedKey::Enter;
        case SDLK_ESCAPE: return NamedKey::Escape;
        case SDLK_TAB: case SDLK_KP_TAB: return NamedKey::Tab;
        case SDLK_BACKSPACE: case SDLK_KP_BACKSPACE: return NamedKey::Backspace;
        case SDLK_DELETE: return NamedKey::Delete;
        case SDLK_INSERT: return NamedKey::Insert;
        case SDLK_UP: return NamedKey::ArrowUp;
        case SDLK_DOWN: return NamedKey::ArrowDown;
        case SDLK_LEFT: return NamedKey::ArrowLeft;
        case SDLK_RIGHT: return NamedKey::ArrowRight;
        case SDLK_HOME: return NamedKey::Home;
        case SDLK_END: return NamedKey::End;
        case SDLK_PAGEUP: return NamedKey::PageUp;
        case SDLK_PAGEDOWN: return NamedKey::PageDown;
        case SDLK_APPLICATION: case SDLK_MENU: return NamedKey::ContextMenu;
        default: break;
    }
    // Relies on F1 through F12 being consecutive in both SDL and NamedKey.
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (k - SDLK_F1));
    return NamedKey::None;
}

// Keypad: digits with Num Lock, else the navigation printed on the same keys.
std::optional<MappedKey> keypad(SDL_Keycode k, bool num_lock) {
    struct Pad {
        SDL_Keycode code;
        char digit;
        NamedKey nav;
    };
    static constexpr std::array<Pad, 11> kPad{{
        {SDLK_KP_0, '0', NamedKey::Insert}, {SDLK_KP_1, '1', NamedKey::End}, {SDLK_KP_2, '2', NamedKey::ArrowDown},
        {SDLK_KP_3, '3', NamedKey::PageDown}, {SDLK_KP_4, '4', NamedKey::ArrowLeft}, {SDLK_KP_5, '5', NamedKey::None},
        {SDLK_KP_6, '6', NamedKey::ArrowRight}, {SDLK_KP_7, '7', NamedKey::Home}, {SDLK_KP_8, '8', NamedKey::ArrowUp},
        {SDLK_KP_9, '9', NamedKey::PageUp}, {SDLK_KP_PERIOD, '.', NamedKey::Delete},
    }};
    for (const auto& p : kPad) {
        if (p.code != k) continue;
        if (num_lock) return MappedKey{Key::of(std::string(1, p.digit)), std::string(1, p.digit)};
        // Keypad 5 without Num Lock maps to nothing here, and map_key then goes on to its later
        // checks.
        if (p.nav == NamedKey::None) return std::nullopt;
        return MappedKey{Key::of(p.nav), {}};
    }
    static constexpr std::array<std::pair<SDL_Keycode, char>, 5> kOps{{
        {SDLK_KP_DIVIDE, '/'}, {SDLK_KP_MULTIPLY, '*'}, {SDLK_KP_MINUS, '-'}, {SDLK_KP_PLUS, '+'}, {SDLK_KP_EQUALS, '='},
    }};
    // The operator keys type their character whatever the Num Lock state.
    for (const auto& [code, c] : kOps) {
        if (code == k) return MappedKey{Key::of(std::string(1, c)), std::string(1, c)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<MappedKey> map_key(std::uint32_t keycode, std::uint16_t scancode, Modifiers mods, bool num_lock) {
    const auto k = static_cast<SDL_Keycode>(keycode);
    // Keypad keys are checked first, so their digits are not taken as named or scancode keys.
    if (auto pad = keypad(k, num_lock)) return pad;
    if (NamedKey n = named_key(k); n != NamedKey::None) return MappedKey{Key::of(n), {}};
    // Key constants (scancode-derived) and control characters type nothing.
    if (keycode & SDLK_SCANCODE_MASK) return std::nullopt;
    // Control characters, DEL, surrogates and values beyond Unicode produce no key.
    if (keycode < 32 || keycode == 127 || keycode > 0x10FFFF || !g_unichar_validate(keycode)) return std::nullopt;

    MappedKey out;
    if (keycode < 127) {
        const char c = static_cast<char>(keycode);
        // Shift is applied through the US table, so Shift+1 types "!" while its key stays "1".
        const char typed = mods.shift ? us_shifted(c) : c;
        out.text = std::string(1, typed);
        // Letters name themselves in upper case with Shift (ctrl+shift+n is "N"); other keys keep their own character.
        out.key = Key::of(std::string(1, c >= 'a' && c <= 'z' && mods.shift ? typed : c));
    } else {
        const auto cp = static_cast<gunichar>(keycode);
        // Shift upper-cases the code point through glib, and the key is named by the typed text.
        out.text = utf8_of(mods.shift ? g_unichar_toupper(cp) : cp);
        out.key = Key::of(out.text);
        // Shortcuts on a non-Latin layout: the Latin key at the same place.
        if (mods.ctrl || mods.alt || mods.super) {
            if (auto latin = us_plain_at(scancode)) {
                const char c = mods.shift ? us_shifted(*latin) : *latin;
                // For example, Ctrl on the key in the US 'c' position gives key "c" whatever that
                // layout types; Shift makes a letter "C".
                out.key = Key::of(std::string(1, *latin >= 'a' && *latin <= 'z' ? c : *latin));
            }
        }
    }
    return out;
}

std::optional<RawKey> raw_key_for(std::string_view name) {
    if (NamedKey n = named_key_from_name(name); n != NamedKey::None) {
        for (SDL_Keycode k : {SDLK_RETURN, SDLK_ESCAPE, SDLK_TAB, SDLK_BACKSPACE, SDLK_DELETE, SDLK_INSERT, SDLK_UP, SDLK_DOWN,
                              SDLK_LEFT, SDLK_RIGHT, SDLK_HOME, SDLK_END, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_APPLICATION}) {
            // The scancode is taken from SDL's current keymap for that keycode.
            if (named_key(k) == n) return RawKey{static_cast<std::uint32_t>(k), static_cast<std::uint16_t>(SDL_GetScancodeFromKey(k))};
        }
        if (n >= NamedKey::F1 && n <= NamedKey::F12) {
            const SDL_Keycode k = SDLK_F1 + (static_cast<int>(n) - static_cast<int>(NamedKey::F1));
            return RawKey{static_cast<std::uint32_t>(k), static_cast<std::uint16_t>(SDL_SCANCODE_F1 + (k - SDLK_F1))};
        }
    }
    if (name.size() == 4 && name.substr(0, 3) == "KP_" && name[3] >= '0' && name[3] <= '9') {
        const int d = name[3] - '0';
        // SDL puts keypad 0 after keypad 9, so 0 is handled on its own and 1..9 count up from
        // KP_1.
        const SDL_Keycode k = d == 0 ? SDLK_KP_0 : SDLK_KP_1 + (d - 1);
        return RawKey{static_cast<std::uint32_t>(k), static_cast<std::uint16_t>(d == 0 ? SDL_SCANCODE_KP_0 : SDL_SCANCODE_KP_1 + (d - 1))};
    }
    if (name == "Space" || name == "space") name = " ";
    if (name.empty()) return std::nullopt;
    // One character: on a US layout its key is the unshifted character.
    const gunichar cp = g_utf8_get_char_validated(name.data(), static_cast<gssize>(name.size()));
    // -1 marks invalid UTF-8 and -2 an incomplete sequence; both give no key.
    if (cp == static_cast<gunichar>(-1) || cp == static_cast<gunichar>(-2)) return std::nullopt;
    // Names longer than one character give no key.
    if (g_utf8_next_char(name.data()) != name.data() + name.size()) return std::nullopt;
    if (cp < 127) {
        char c = static_cast<char>(cp);
        bool shift = false;
        // An upper-case letter becomes its lower-case key with Shift.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
            shift = true;
        }
        for (const auto& k : kUsSymbols) {
            if (k.shifted == c) {
                c = k.plain;  // "!" is Shift+1
                shift = true;
            }
        }
        std::uint16_t sc = 0;
        // Scans every scancode for the one whose unshifted US character matches; 0 is left if none
        // does.
        for (std::uint16_t s = 0; s < SDL_NUM_SCANCODES; ++s) {
            if (us_plain_at(s) == c) { sc = s; break; }
        }
        return RawKey{static_cast<std::uint32_t>(static_cast<unsigned char>(c)), sc, shift};
    }
    // Other characters keep their code point as keycode, with no scancode.
    return RawKey{cp, 0};
}

}  // namespace vorn::ui
