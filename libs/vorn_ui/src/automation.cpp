/*
 * Reads and runs test scripts that drive a FrameHost. parse_script splits the text into lines,
 * skips blank and '#' lines, and turns each remaining line into a ScriptStep holding a verb, its
 * words and the raw rest of the line. check_step rejects a bad step at once, using the kVerbs
 * arity table and per-verb argument rules. run_script hands each step to a Runner, which turns it
 * into synthetic input events, toolkit steps, accessibility checks or file writes, drawing a frame
 * after input. Because checking happens at parse time, Runner dereferences number() and
 * parse_chord() results without testing them. The first failing step ends the run, reported with
 * its line number and text.
 */
#include "vorn_ui/automation.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "vorn_ui/host.hpp"
#include "vorn_ui/keymap.hpp"
#include "vorn_ui/widget.hpp"
#include "palette/script_steps.hpp"

namespace vorn::ui {
namespace {

// Splits on spaces and tabs only, and runs of blanks produce no empty words: "  a\tb " gives {"a",
// "b"}, and an all-blank line gives an empty list.
std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > start) out.emplace_back(s.substr(start, i - start));
    }
    return out;
}

// The text after the first `skip` words and the blank that follows them.
std::string rest_after(std::string_view s, std::size_t skip) {
    std::size_t i = 0;
    // Example: for "id set-value  a b" with skip 2, i stops right after "set-value". The single
    // blank is then skipped, giving " a b" with the second blank kept.
    for (std::size_t w = 0; w < skip; ++w) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    }
    if (i < s.size()) ++i;  // exactly one separating blank
    return std::string(s.substr(std::min(i, s.size())));
}

// Accepts a word only when strtod consumes all of it and the result is finite. So "12px" fails, as
// do "inf", "nan" and an overflow such as "1e400"; the empty string fails before strtod is called.
std::optional<double> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

struct Chord {
    Modifiers mods;
    Key key;
};

// Splits on '+', but a '+' at the start of a part stays in that part. So "ctrl++" gives {"ctrl",
// "+"} and a lone "+" gives {"+"}. Every part except the last must be a modifier name, compared
// case-insensitively.
std::optional<Chord> parse_chord(std::string_view text) {
    Chord c;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // "ctrl++" names the plus key: a trailing empty part after '+' means '+'.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || (text[i] == '+' && i > start)) {
            parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // A trailing '+' after a name, as in "ctrl+", leaves an empty last part and the chord is
    // rejected.
    if (parts.empty() || parts.back().empty()) return std::nullopt;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string m = parts[i];
        for (auto& ch : m) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (m == "ctrl" || m == "control") c.mods.ctrl = true;
        else if (m == "shift") c.mods.shift = true;
        else if (m == "alt") c.mods.alt = true;
        else if (m == "super" || m == "cmd" || m == "meta") c.mods.super = true;
        else return std::nullopt;
    }
    const std::string& k = parts.back();
    // The key part is tried in order as a named key, then as a KP_ keypad name the keymap knows,
    // then as Space, and finally as a single character.
    if (NamedKey named = named_key_from_name(k); named != NamedKey::None) {
        c.key = Key::of(named);
        return c;
    }
    if (k.starts_with("KP_") && raw_key_for(k)) {  // keypad keys by name
        c.key = Key::of(k);
        return c;
    }
    if (k == "Space" || k == "space") {
        c.key = Key::of(" ");
        return c;
    }
    // One character (one UTF-8 sequence).
    const unsigned char lead = static_cast<unsigned char>(k[0]);
    // Sequence length comes from the UTF-8 lead byte: ASCII is 1 byte, a letter such as "é" is 2.
    // A continuation byte in lead position gives 0 and is rejected, as is a part longer than its
    // one sequence.
    const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (len == 0 || len != k.size()) return std::nullopt;
    std::string ch = k;
    // shift+a becomes the key "A". Shift on digits and punctuation is left to the keymap lookup in
    // Runner.
    if (len == 1 && c.mods.shift && std::isalpha(lead)) ch[0] = static_cast<char>(std::toupper(lead));
    c.key = Key::of(ch);
    return c;
}

struct Arity {
    std::string_view verb;
    std::size_t min;
    std::size_t max;
};

// Allowed argument counts per verb, not counting the verb itself. A maximum of 10000 stands for no
// limit and is printed as "any number of" in the error.
constexpr Arity kVerbs[] = {
    {"frames", 1, 1},       {"wait-idle", 0, 1},  {"action", 2, 10000}, {"key", 1, 1},
    {"type", 1, 10000},     {"click", 2, 3},      {"move", 2, 2},       {"wheel", 3, 4},
    {"palette", 0, 10000},  {"verb", 2, 10000},   {"pick", 1, 1},       {"screenshot", 1, 1},
    {"a11y", 1, 1},         {"expect-status", 0, 10000}, {"expect-a11y", 1, 10000}, {"resize", 2, 2},
    {"double-click", 2, 2}, {"triple-click", 2, 2},    {"drag", 4, 4},
};

// Validates one step at parse time, so that run() can assume valid numbers, chords, buttons, wheel
// units and action kinds. Returns the error text, or nothing when the step is fine.
std::optional<std::string> check_step(const ScriptStep& s) {
    const Arity* arity = nullptr;
    for (const auto& a : kVerbs) {
        if (a.verb == s.verb) arity = &a;
    }
    if (!arity) return fmt::format("unknown step \"{}\"", s.verb);
    if (s.words.size() < arity->min || s.words.size() > arity->max) {
        return fmt::format("\"{}\" takes {} to {} arguments, got {}", s.verb, arity->min,
                           arity->max == 10000 ? std::string("any number of") : std::to_string(arity->max),
                           s.words.size());
    }
    // Checks only the words in [from, to) that exist. The arity check has already fixed how many
    // there are, so "wait-idle" with no argument checks nothing.
    auto need_numbers = [&](std::size_t from, std::size_t to) -> std::optional<std::string> {
        for (std::size_t i = from; i < to && i < s.words.size(); ++i) {
            if (!number(s.words[i])) return fmt::format("\"{}\" is not a number", s.words[i]);
        }
        return std::nullopt;
    };
    if (s.verb == "frames" || s.verb == "wait-idle" || s.verb == "move" || s.verb == "resize" || s.verb == "double-click" ||
        s.verb == "triple-click") {
        if (auto e = need_numbers(0, 2)) return e;
    }
    if (s.verb == "drag") {
        if (auto e = need_numbers(0, 4)) return e;
    }
    if (s.verb == "click") {
        if (auto e = need_numbers(0, 2)) return e;
        if (s.words.size() == 3 && s.words[2] != "secondary" && s.words[2] != "primary" && s.words[2] != "middle")
            return fmt::format("unknown button \"{}\" (primary, secondary or middle)", s.words[2]);
    }
    if (s.verb == "wheel") {
        if (auto e = need_numbers(0, 2)) return e;
        if (s.words[2] != "lines" && s.words[2] != "pixels") return "wheel unit must be \"lines\" or \"pixels\"";
        if (s.words.size() == 4 && s.words[3] != "shift") return fmt::format("unknown wheel option \"{}\"", s.words[3]);
    }
    if (s.verb == "action" && !action_kind_from_text(s.words[1])) {
        return fmt::format("unknown action kind \"{}\"", s.words[1]);
    }
    if (s.verb == "key" && !parse_chord(s.words[0])) return fmt::format("cannot read key chord \"{}\"", s.words[0]);
    // number() cannot fail here, because "frames" passed need_numbers above. A fraction such as
    // 2.5 is accepted and later truncated by run().
    if (s.verb == "frames" && (*number(s.words[0]) < 0 || *number(s.words[0]) > 100000)) {
        return "frames takes a count from 0 to 100000";
    }
    if (s.verb == "resize" && (*number(s.words[0]) < 1 || *number(s.words[1]) < 1)) {
        return "resize needs a positive width and height";
    }
    return std::nullopt;
}

// Creates or truncates the file. A failed open and a failed write or flush produce the same
// message.
std::expected<void, std::string> write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(fmt::format("cannot write {}", path));
    out << content;
    out.flush();
    if (!out) return std::unexpected(fmt::format("cannot write {}", path));
    return {};
}

// Reads one named node field for expect-a11y. `known` tells an unknown field name apart from an
// empty value, and a value marked protected_text reads as empty.
std::string field_of(const AccessNode& n, std::string_view field, bool& known) {
    known = true;
    if (field == "label") return n.label;
    if (field == "description") return n.description;
    if (field == "value") return n.states.protected_text ? std::string() : n.value;
    if (field == "role") return std::string(role_name(n.role));
    if (field == "id") return n.id;
    known = false;
    return {};
}

// Executes one already checked step at a time against the host. It holds references, so the host
// and the options must outlive it.
class Runner {
public:
    Runner(FrameHost& host, const ScriptOptions& options) : host_(host), options_(options) {}

    std::expected<void, std::string> run(const ScriptStep& s) {
        const auto& w = s.words;
        if (s.verb == "frames") {
            // Truncates toward zero: "frames 2.9" draws two frames.
            const auto n = static_cast<long>(*number(w[0]));
            for (long i = 0; i < n; ++i) frame();
        } else if (s.verb == "wait-idle") {
            // The limit defaults to 10 seconds. About 60 times a second the loop runs update,
            // reports any drawn frame to after_frame, and stops once the host is neither busy nor
            // damaged. Past the limit the step fails.
            const double limit = w.empty() ? 10.0 : *number(w[0]);
            const auto start = Clock::now();
            frame();
            // Idle: nothing to draw now. A blinking caret's next repaint is a timer, not work.
            for (;;) {
                if (host_.update() && options_.after_frame) options_.after_frame();
                if (!host_.busy() && !host_.has_damage()) break;
                if (seconds_between(start, Clock::now()) > limit) {
                    return std::unexpected(fmt::format("still busy after {} seconds", limit));
                }
                sleep(1.0 / 60);
            }
        } else if (s.verb == "action") {
            SemanticAction action{*action_kind_from_text(w[1]), std::nullopt};
            // A value is taken from the rest of the line after the id and kind, inner blanks
            // included. This happens whenever extra words exist or the kind is SetValue, so
            // "action f set-value" sets the empty string.
            if (w.size() > 2 || action.kind == ActionKind::SetValue) action.value = rest_after(s.rest, 2);
            if (!host_.perform(w[0], action)) {
                return std::unexpected(fmt::format("action {} ({}) was not handled", w[0], action_kind_name(action.kind)));
            }
            frame();
        } else if (s.verb == "key") {
            const Chord c = *parse_chord(w[0]);
            // The chord's modifiers replace the host's for this one key and are restored
            // afterwards, so a script key leaves no modifier held.
            const Modifiers before = host_.modifiers();
            Modifiers mods = c.mods;
            // Through the keymap real keys take, on a US layout: shift+1 types "!".
            const std::string name = c.key.named != NamedKey::None ? std::string(key_name(c.key.named)) : c.key.character;
            const auto raw = raw_key_for(name);
            // When the layout reaches the character only with shift, shift is added, so the mapped
            // key and text match what typing it would give.
            if (raw && raw->shift) mods.shift = true;
            const auto mapped = raw ? map_key(raw->keycode, raw->scancode, mods) : std::nullopt;
            // Without a raw key or a mapping, the chord's own key is sent with empty text, so no
            // TextCommit follows.
            const Key key = mapped ? mapped->key : c.key;
            const std::string text = mapped ? mapped->text : std::string();
            host_.set_modifiers(mods);
            host_.dispatch(KeyPress{key, false, raw ? raw->keycode : 0, raw ? raw->scancode : std::uint16_t{0}, text});
            // A character key also types, as a keyboard does, unless a shortcut modifier is held.
            if (!text.empty() && !mods.ctrl && !mods.alt && !mods.super) host_.dispatch(TextCommit{text});
            host_.dispatch(KeyRelease{key, raw ? raw->keycode : 0, raw ? raw->scancode : std::uint16_t{0}});
            host_.set_modifiers(before);
            frame();
        } else if (s.verb == "type") {
            host_.dispatch(TextCommit{s.rest});
            frame();
        } else if (s.verb == "click") {
            // The pointer moves to the point first, then one press with click count 1 and a
            // release; the button defaults to primary.
            const Point p{*number(w[0]), *number(w[1])};
            PointerButton b = PointerButton::Primary;
            if (w.size() == 3 && w[2] == "secondary") b = PointerButton::Secondary;
            if (w.size() == 3 && w[2] == "middle") b = PointerButton::Middle;
            host_.dispatch(PointerMove{p});
            host_.dispatch(PointerPress{b, p, 1});
            host_.dispatch(PointerRelease{b, p});
            frame();
        } else if (s.verb == "double-click" || s.verb == "triple-click") {
            // One press per click, counting up, as the window system reports them.
            const Point p{*number(w[0]), *number(w[1])};
            const int clicks = s.verb == "double-click" ? 2 : 3;
            host_.dispatch(PointerMove{p});
            for (int c = 1; c <= clicks; ++c) {
                host_.dispatch(PointerPress{PointerButton::Primary, p, c});
                host_.dispatch(PointerRelease{PointerButton::Primary, p});
            }
            frame();
        } else if (s.verb == "drag") {
            // Press, move in steps (past any drag threshold), release.
            const Point a{*number(w[0]), *number(w[1])}, b{*number(w[2]), *number(w[3])};
            host_.dispatch(PointerMove{a});
            host_.dispatch(PointerPress{PointerButton::Primary, a, 1});
            // Eight moves from a toward b with a frame after each: for a = (0,0) and b = (80,40)
            // the pointer visits (10,5), (20,10), and so on up to (80,40).
            constexpr int kSteps = 8;
            for (int i = 1; i <= kSteps; ++i) {
                const double t = static_cast<double>(i) / kSteps;
                host_.dispatch(PointerMove{{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}});
                frame();
            }
            host_.dispatch(PointerRelease{PointerButton::Primary, b});
            frame();
        } else if (s.verb == "move") {
            host_.dispatch(PointerMove{{*number(w[0]), *number(w[1])}});
            frame();
        } else if (s.verb == "wheel") {
            const Modifiers before = host_.modifiers();
            Modifiers m = before;
            // Shift is set only by the optional fourth word and cleared otherwise, whatever the
            // host held. The event goes to the current pointer position.
            m.shift = w.size() == 4;
            host_.set_modifiers(m);
            host_.dispatch(Wheel{*number(w[0]), *number(w[1]), w[2] == "pixels" ? WheelUnit::Pixels : WheelUnit::Lines,
                                 host_.pointer()});
            host_.set_modifiers(before);
            frame();
        } else if (s.verb == "palette" || s.verb == "verb" || s.verb == "pick") {
            // The toolkit's own layer: command palette and file chooser.
            if (auto r = run_toolkit_step(host_, s, rest_after(s.rest, 2)); !r) return r;
            frame();
        } else if (s.verb == "screenshot") {
            frame();
            // A frame is drawn first, so the image shows the state after earlier steps. An options
            // hook takes over saving; otherwise the host canvas writes a PNG.
            if (options_.screenshot) return options_.screenshot(w[0]);
            return host_.canvas().save_png(w[0]);
        } else if (s.verb == "a11y") {
            return write_file(w[0], access_tree_json(host_.accessibility()));
        } else if (s.verb == "expect-status") {
            const AccessNode tree = host_.accessibility();
            const AccessNode* status = tree.find_role(Role::Status);
            if (!status) return std::unexpected("no status node in the accessibility tree");
            // Compares the label, or the value when the label is empty, with the rest of the line
            // exactly as written after the verb.
            const std::string& shown = status->label.empty() ? status->value : status->label;
            if (shown != s.rest) {
                return std::unexpected(fmt::format("status is \"{}\", expected \"{}\"", shown, s.rest));
            }
        } else if (s.verb == "expect-a11y") {
            const AccessNode tree = host_.accessibility();
            const AccessNode* node = tree.find(w[0]);
            if (!node) return std::unexpected(fmt::format("no accessibility node with id \"{}\"", w[0]));
            if (w.size() > 1) {
                // Everything after the id is one FIELD=VALUE condition, split at the first '=', so
                // the value may hold blanks and further '='. The fields states, state and actions
                // test list membership; other fields must match exactly.
                const std::string cond = rest_after(s.rest, 1);
                const auto eq = cond.find('=');
                if (eq == std::string::npos) return std::unexpected(fmt::format("expected FIELD=VALUE, got \"{}\"", cond));
                const std::string field = cond.substr(0, eq);
                const std::string want = cond.substr(eq + 1);
                if (field == "states" || field == "state" || field == "actions") {
                    const auto list = field == "actions" ? node->actions : node->states.words();
                    if (std::find(list.begin(), list.end(), want) == list.end()) {
                        return std::unexpected(fmt::format("node \"{}\" has no {} \"{}\"", w[0], field, want));
                    }
                } else {
                    bool known = false;
                    const std::string got = field_of(*node, field, known);
                    if (!known) return std::unexpected(fmt::format("unknown field \"{}\"", field));
                    if (got != want) {
                        return std::unexpected(fmt::format("{} of \"{}\" is \"{}\", expected \"{}\"", field, w[0], got, want));
                    }
                }
            }
        } else if (s.verb == "resize") {
            const Size wanted{*number(w[0]), *number(w[1])};
            // Without a resize hook, the host gets a Resize event that keeps its current scale.
            if (options_.resize) options_.resize(wanted);
            else host_.dispatch(Resize{wanted, host_.scale()});
            frame();
        }
        return {};
    }

private:
    // Every drawn frame is reported to after_frame, the same hook wait-idle calls when update
    // draws.
    void frame() {
        host_.frame();
        if (options_.after_frame) options_.after_frame();
    }
    // An options hook can replace real sleeping.
    void sleep(double seconds) {
        if (options_.sleep) options_.sleep(seconds);
        else std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    FrameHost& host_;
    const ScriptOptions& options_;
};

}  // namespace

// Example: "step 12 (click 1 x): "x" is not a number".
std::string ScriptFailure::message() const { return fmt::format("step {} ({}): {}", line, step, reason); }

// Line numbers count every line, blank and comment lines included, so a failure points at the
// script's own line. A trailing '\r' is dropped so CRLF text reads the same.
std::expected<std::vector<ScriptStep>, ScriptFailure> parse_script(std::string_view script) {
    std::vector<ScriptStep> steps;
    std::size_t line_no = 0;
    std::size_t pos = 0;
    // Using <= lets a final line without '\n' be read. The loop ends by break once a line reaches
    // the end of the text.
    while (pos <= script.size()) {
        std::size_t end = script.find('\n', pos);
        if (end == std::string_view::npos) end = script.size();
        std::string_view line = script.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto words = split_words(line);
        if (words.empty() || words[0][0] == '#') {
            if (end == script.size()) break;
            continue;
        }
        ScriptStep s;
        s.line = line_no;
        s.text = std::string(line);
        s.verb = words[0];
        s.words.assign(words.begin() + 1, words.end());
        // The rest of the line after the verb, leading blanks kept beyond the first.
        const auto verb_at = line.find(words[0]);
        // The verb is the first word and only blanks precede it, so find returns its own position:
        // "  type  hi" gives rest " hi".
        const std::string_view after = line.substr(verb_at + words[0].size());
        s.rest = after.empty() ? std::string() : std::string(after.substr(1));
        if (auto err = check_step(s)) return std::unexpected(ScriptFailure{s.line, s.text, *err});
        steps.push_back(std::move(s));
        if (end == script.size()) break;
    }
    return steps;
}

std::expected<void, ScriptFailure> run_script(FrameHost& host, const std::vector<ScriptStep>& steps,
                                              const ScriptOptions& options) {
    Runner runner(host, options);
    const ScriptedPicks picks;  // the script's pick steps answer file choosers
    for (const auto& s : steps) {
        // Stops at the first failing step, reporting its line number and original text.
        if (auto r = runner.run(s); !r) return std::unexpected(ScriptFailure{s.line, s.text, r.error()});
    }
    return {};
}

}  // namespace vorn::ui
