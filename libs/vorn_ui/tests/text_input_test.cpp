// Single-line text editing: typing, caret and word motion, selection,
// clipboard, undo, input-method commits and password masking.
#include <gtest/gtest.h>

#include <set>

#include "vorn_ui/canvas.hpp"
#include "vorn_ui/text_input.hpp"
#include "vorn_ui/theme.hpp"

using namespace vorn::ui;

namespace {

// Drives a `TextInput` with no host. Each `send` builds a context with the editor's clipboard and
// the given modifiers, and reports whether the input consumed the event. The field starts focused,
// because an unfocused field ignores keys.
struct Editor {
    TextInput input{"field"};
    MemoryClipboard clipboard;

    Editor() { input.set_focused(true); }

    bool send(const Event& e, Modifiers m = {}) {
        EventContext cx(clipboard, m, TimePoint{});
        input.handle_event(cx, e);
        return cx.consumed();
    }
    // Text arrives as a committed input-method string, not as key presses.
    void type(std::string_view t) { send(TextCommit{std::string(t)}); }
    bool key(NamedKey k, Modifiers m = {}) { return send(KeyPress{Key::of(k)}, m); }
    bool chord(std::string_view ch, Modifiers m) { return send(KeyPress{Key::of(ch)}, m); }
};

constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};

TEST(TextInputEditing, TypingAndCaretMotion) {
    struct Step {
        std::variant<std::string, NamedKey> what;  // typed text or a key
        Modifiers mods;
        std::string text;  // expected text
        std::size_t caret; // expected caret
    };
    // Carets are UTF-8 byte offsets. Ctrl+Left from 11 goes to 6, the start of "world", then to 0.
    // Ctrl+Right from 0 goes to 5. Typing "big " at 6 leaves the caret at 10. Ctrl+Backspace
    // removes "big ", and Ctrl+Delete removes "world". "ö€𝄞" adds 2 + 3 + 4 = 9 bytes, giving 13.
    // Backspace drops the 4-byte character, and each Left skips 3 and then 2 bytes.
    const std::vector<Step> steps{
        {std::string("hello world"), {}, "hello world", 11},
        {NamedKey::ArrowLeft, kCtrl, "hello world", 6},
        {NamedKey::ArrowLeft, kCtrl, "hello world", 0},
        {NamedKey::ArrowRight, kCtrl, "hello world", 5},
        {NamedKey::ArrowRight, {}, "hello world", 6},
        {std::string("big "), {}, "hello big world", 10},
        {NamedKey::Backspace, kCtrl, "hello world", 6},
        {NamedKey::Delete, kCtrl, "hello ", 6},
        {NamedKey::Home, {}, "hello ", 0},
        {NamedKey::Delete, {}, "ello ", 0},
        {NamedKey::End, {}, "ello ", 5},
        {NamedKey::Backspace, {}, "ello", 4},
        {std::string("ö€𝄞"), {}, "elloö€𝄞", 13},
        {NamedKey::Backspace, {}, "elloö€", 9},
        {NamedKey::ArrowLeft, {}, "elloö€", 6},
        {NamedKey::ArrowLeft, {}, "elloö€", 4},
    };
    Editor ed;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& s = steps[i];
        if (auto* t = std::get_if<std::string>(&s.what)) ed.type(*t);
        else EXPECT_TRUE(ed.key(std::get<NamedKey>(s.what), s.mods)) << "step " << i;
        EXPECT_EQ(ed.input.text(), s.text) << "step " << i;
        EXPECT_EQ(ed.input.caret(), s.caret) << "step " << i;
    }
}

TEST(TextInputEditing, ShiftExtendsSelectionAndTypingReplacesIt) {
    Editor ed;
    ed.type("select these words");
    // From the end, Ctrl+Shift+Left extends the selection one word at a time.
    ed.key(NamedKey::ArrowLeft, kCtrlShift);
    EXPECT_EQ(ed.input.selected_text(), "words");
    ed.key(NamedKey::ArrowLeft, kCtrlShift);
    EXPECT_EQ(ed.input.selected_text(), "these words");
    ed.type("all");
    EXPECT_EQ(ed.input.text(), "select all");
    EXPECT_FALSE(ed.input.has_selection());
    ed.key(NamedKey::Home, kShift);
    EXPECT_EQ(ed.input.selected_text(), "select all");
    // Plain Right with a selection places the caret at the selection's end, 10 here, rather than
    // moving from the caret.
    ed.key(NamedKey::ArrowRight);
    EXPECT_EQ(ed.input.caret(), 10u) << "right collapses to the selection's end";
    ed.chord("a", kCtrl);
    ed.key(NamedKey::Backspace);
    EXPECT_EQ(ed.input.text(), "");
}

TEST(TextInputEditing, ClipboardCutCopyPaste) {
    Editor ed;
    ed.type("alpha beta");
    ed.key(NamedKey::ArrowLeft, kCtrlShift);
    ed.chord("c", kCtrl);
    EXPECT_EQ(ed.clipboard.text(), "beta");
    ed.chord("x", kCtrl);
    EXPECT_EQ(ed.input.text(), "alpha ");
    ed.key(NamedKey::Home);
    ed.chord("v", kCtrl);
    EXPECT_EQ(ed.input.text(), "betaalpha ");
    // Pasted line breaks become spaces; control characters go.
    ed.clipboard.set_text("a\r\nb\tc\x01");
    ed.chord("a", kCtrl);
    ed.chord("v", kCtrl);
    EXPECT_EQ(ed.input.text(), "a b c");
}

TEST(TextInputEditing, UndoGroupsTypingAndRedoRestores) {
    Editor ed;
    // Three single-character commits form one undo group. Moving the caret ends that group, so the
    // "X" is undone separately.
    ed.type("a");
    ed.type("b");
    ed.type("c");
    ed.key(NamedKey::ArrowLeft);
    ed.type("X");
    EXPECT_EQ(ed.input.text(), "abXc");
    ed.chord("z", kCtrl);
    EXPECT_EQ(ed.input.text(), "abc");
    ed.chord("z", kCtrl);
    EXPECT_EQ(ed.input.text(), "");
    EXPECT_FALSE(ed.input.undo());
    // Ctrl+Shift+Z and Ctrl+Y both redo, one group each.
    ed.chord("Z", kCtrlShift);
    EXPECT_EQ(ed.input.text(), "abc");
    ed.chord("y", kCtrl);
    EXPECT_EQ(ed.input.text(), "abXc");
    EXPECT_FALSE(ed.input.redo());
    ed.chord("z", kCtrl);
    ed.type("Q");
    EXPECT_FALSE(ed.input.redo()) << "a new edit drops the redo history";
}

TEST(TextInputEditing, ImeCommitAndPreedit) {
    Editor ed;
    ed.type("name: ");
    // The preedit is consumed but not inserted. Only the commit changes the text.
    EXPECT_TRUE(ed.send(TextPreedit{"にほ", 2}));
    EXPECT_EQ(ed.input.text(), "name: ") << "composition is not text yet";
    ed.send(TextCommit{"日本"});
    EXPECT_EQ(ed.input.text(), "name: 日本");
    // `take_changed` clears its flag when read, so the second call is false.
    EXPECT_TRUE(ed.input.take_changed());
    EXPECT_FALSE(ed.input.take_changed());
}

TEST(TextInputEditing, UnfocusedIgnoresKeysAndLosingFocusDropsSelection) {
    Editor ed;
    ed.type("text");
    ed.chord("a", kCtrl);
    // Losing focus clears the selection. Afterwards, commits and keys are not consumed and leave
    // the text alone.
    ed.input.set_focused(false);
    EXPECT_FALSE(ed.input.has_selection());
    EXPECT_FALSE(ed.send(TextCommit{"zzz"}));
    EXPECT_FALSE(ed.key(NamedKey::Backspace));
    EXPECT_EQ(ed.input.text(), "text");
    ed.input.set_focused(true);
    // Enter and Tab are left unconsumed even when focused, so the owner and the host's focus order
    // can act on them.
    EXPECT_FALSE(ed.key(NamedKey::Enter)) << "Enter belongs to the owner";
    EXPECT_FALSE(ed.key(NamedKey::Tab));
}

TEST(TextInputEditing, SetValueActionAndPointerPlacement) {
    Editor ed;
    EXPECT_TRUE(ed.input.perform_action({ActionKind::SetValue, "db2"}));
    EXPECT_EQ(ed.input.text(), "db2");
    // A SetValue without a value is refused and changes nothing.
    EXPECT_FALSE(ed.input.perform_action({ActionKind::SetValue, std::nullopt}));

    // Clicks need the caret stops measured by a draw.
    TextRenderer text;
    Canvas canvas(300, 40);
    const Theme theme = Theme::dark_theme();
    ed.input.set_text("0123456789");
    ed.input.apply_layout_external({10, 5, 290, 35});
    PaintContext pc{canvas.begin_frame(1, theme.surface), text, theme, TimePoint{}, 1};
    ed.input.draw(pc);
    // The field starts at x 10. A press 1 px right of caret stop 5 puts the caret at byte 5.
    const double x5 = 10 + text.caret_x("0123456789", Font{13}, 5);
    ed.send(PointerPress{PointerButton::Primary, {x5 + 1, 20}, 1});
    EXPECT_EQ(ed.input.caret(), 5u);
    // Dragging past the field's right edge (290) selects to the end of the text.
    ed.send(PointerMove{{300, 20}});
    ed.send(PointerRelease{PointerButton::Primary, {300, 20}});
    EXPECT_EQ(ed.input.selected_text(), "56789") << "drag selects";
    ed.send(PointerPress{PointerButton::Primary, {x5 + 1, 20}, 2});
    EXPECT_EQ(ed.input.selected_text(), "0123456789") << "double click selects the word";
    // (295, 39) lies outside the field rect {10, 5, 290, 35}, so the press is not consumed.
    EXPECT_FALSE(ed.send(PointerPress{PointerButton::Primary, {295, 39}, 1})) << "outside the field";
}

TEST(TextInputPassword, NeverDrawsCopiesOrExposesTheCharacters) {
    Editor ed;
    ed.input.set_password(true);
    ed.type("s3cr3t pass");
    EXPECT_EQ(ed.input.text(), "s3cr3t pass") << "the owner still reads it";

    // With everything selected and the clipboard preset, both copy and cut must leave the
    // clipboard and the text unchanged.
    ed.chord("a", kCtrl);
    ed.clipboard.set_text("unchanged");
    ed.chord("c", kCtrl);
    ed.chord("x", kCtrl);
    EXPECT_EQ(ed.clipboard.text(), "unchanged");
    EXPECT_EQ(ed.input.text(), "s3cr3t pass") << "cut does nothing in a password field";

    const auto node = ed.input.accessibility();
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->value, "");
    EXPECT_TRUE(node->states.protected_text);
    EXPECT_EQ(access_tree_json(*node).find("s3cr3t"), std::string::npos);
    EXPECT_FALSE(ed.input.text_review().has_value());

    // Word jumps go to the ends rather than revealing where the blanks are.
    ed.key(NamedKey::End);
    ed.key(NamedKey::ArrowLeft, kCtrl);
    EXPECT_EQ(ed.input.caret(), 0u);

    // The drawing equals a field holding as many bullets, and differs from the clear text.
    const Theme theme = Theme::dark_theme();
    TextRenderer text;
    // Each render gets its own canvas, so all three images survive for comparison. Focus is
    // dropped first so no caret marks only the focused field.
    auto render = [&](TextInput& in) {
        auto canvas = std::make_unique<Canvas>(300, 40);
        in.apply_layout_external({10, 5, 290, 35});
        PaintContext pc{canvas->begin_frame(1, theme.surface), text, theme, TimePoint{}, 1};
        in.set_focused(false);
        in.draw(pc);
        canvas->end_frame();
        return canvas;
    };
    // One bullet per character of the 11-character "s3cr3t pass", including the space.
    TextInput bullets("b", "•••••••••••");
    TextInput clear("c", "s3cr3t pass");
    auto masked = render(ed.input);
    auto expected = render(bullets);
    auto plain = render(clear);
    int diff_bullets = 0, diff_plain = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x) {
            diff_bullets += masked->pixel(x, y) != expected->pixel(x, y);
            diff_plain += masked->pixel(x, y) != plain->pixel(x, y);
        }
    EXPECT_EQ(diff_bullets, 0);
    EXPECT_GT(diff_plain, 20);
}

}  // namespace

namespace {

// Lays the field out and draws it once, as a frame would.
void draw_once(TextInput& in, Canvas& canvas, TextRenderer& text, const Theme& theme) {
    // Pointer hits and `ime_cursor_rect` depend on the caret stops this draw measures, so tests
    // call it before using either.
    in.apply_layout_external({10, 5, 290, 35});
    PaintContext pc{canvas.begin_frame(1, theme.surface), text, theme, TimePoint{}, 1};
    in.draw(pc);
    canvas.end_frame();
}

TEST(TextInputCharacters, CaretAndBackspaceMoveByWholeCharacters) {
    // Two 4-byte code points that must move and delete as one character. The flag below is built
    // the same way.
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // 👍🏽
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";    // 🇩🇪
    struct Case {
        const char* name;
        std::string text;
        NamedKey key;
        std::string after;       // text after the key at the end
        std::size_t caret;       // caret after the key
    };
    const Case cases[] = {
        {"left over a toned emoji", "a" + thumbs, NamedKey::ArrowLeft, "a" + thumbs, 1},
        {"backspace a toned emoji", "a" + thumbs, NamedKey::Backspace, "a", 1},
        {"backspace a flag", "x" + flag, NamedKey::Backspace, "x", 1},
        {"backspace a decomposed letter", "e\xCC\x81", NamedKey::Backspace, "", 0},
        {"left in right-to-left text goes forward", "\xD7\xA9\xD7\x9C", NamedKey::ArrowLeft, "\xD7\xA9\xD7\x9C", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor ed;
        ed.input.set_text(c.text);
        // Right-to-left: start at the logical start, so Left has somewhere to go.
        if (c.caret == 4) ed.key(NamedKey::Home);
        ed.key(c.key);
        if (c.caret == 4) {
            EXPECT_EQ(ed.input.caret(), 2u);
            ed.key(c.key);
        }
        EXPECT_EQ(ed.input.text(), c.after);
        EXPECT_EQ(ed.input.caret(), c.caret);
    }
    Editor ed;
    ed.input.set_text(thumbs);
    // Byte 3 lies inside the 8-byte cluster and is snapped back to its start, 0.
    ed.input.set_caret(3);  // inside the emoji: snapped to its start
    EXPECT_EQ(ed.input.caret(), 0u);
}

TEST(TextInputCharacters, RightToLeftCaretSitsAtTheLogicalEnd) {
    TextRenderer text;
    Canvas canvas(300, 40);
    const Theme theme = Theme::dark_theme();
    Editor ed;
    ed.input.set_text("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");  // caret at the end = the left edge
    draw_once(ed.input, canvas, text, theme);
    const Rect at_end = *ed.input.ime_cursor_rect();
    ed.key(NamedKey::Home);
    draw_once(ed.input, canvas, text, theme);
    const Rect at_start = *ed.input.ime_cursor_rect();
    EXPECT_LT(at_end.x0, at_start.x0);
    // With right-to-left text, the caret at the logical end is drawn at the field's left edge, x
    // 10.
    EXPECT_NEAR(at_end.x0, 10, 1.0);
}

TEST(TextInputComposition, CursorCancelAndMaskedComposition) {
    TextRenderer text;
    Canvas canvas(300, 40);
    const Theme theme = Theme::dark_theme();
    Editor ed;
    ed.type("ab");
    ed.key(NamedKey::ArrowLeft);
    // The input method's cursor sits inside its composition.
    ed.send(TextPreedit{"xyz", 1});
    draw_once(ed.input, canvas, text, theme);
    const double inside = ed.input.ime_cursor_rect()->x0;
    ed.send(TextPreedit{"xyz", 3});
    draw_once(ed.input, canvas, text, theme);
    EXPECT_GT(ed.input.ime_cursor_rect()->x0, inside);
    EXPECT_NEAR(inside, 10 + text.measure("ax", Font{13}).width, 1.0);
    // Cancelled half-way: nothing of it stays.
    ed.send(TextPreedit{"", 0});
    EXPECT_EQ(ed.input.text(), "ab");
    EXPECT_EQ(ed.input.caret(), 1u);
    // A cursor past the end or invalid UTF-8 from the input method does no harm.
    ed.send(TextPreedit{std::string("q\xFF", 2), 99});
    draw_once(ed.input, canvas, text, theme);
    ed.send(TextCommit{std::string("\xC3", 1)});
    // The lone 0xC3 becomes U+FFFD (EF BF BD), inserted at caret 1 between "a" and "b".
    EXPECT_EQ(ed.input.text(), "a\xEF\xBF\xBD" "b");

    // A password field shows its composition as bullets, like committed text
    // but underlined: outside the underline both drawings are the same.
    Editor composing, committed;
    composing.input.set_password(true);
    composing.send(TextPreedit{"pw", 2});
    committed.input.set_password(true);
    committed.type("pw");
    draw_once(composing.input, canvas, text, theme);
    std::vector<Color> a;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x) a.push_back(canvas.pixel(x, y));
    draw_once(committed.input, canvas, text, theme);
    std::set<int> rows;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x)
            if (a[static_cast<std::size_t>(y * 300 + x)] != canvas.pixel(x, y)) rows.insert(y);
    EXPECT_FALSE(rows.empty());
    EXPECT_LE(rows.size(), 2u) << "only the underline differs";
    EXPECT_EQ(composing.input.text(), "") << "a composition is not text yet";
}

TEST(TextInputClipboard, InsertChordsAndPrimarySelection) {
    Editor ed;
    ed.clipboard.set_text("pasted");
    // Shift+Insert pastes, Ctrl+Insert copies, and Shift+Delete cuts. The cut puts "pasted" back
    // on the clipboard.
    ed.key(NamedKey::Insert, kShift);
    EXPECT_EQ(ed.input.text(), "pasted");
    ed.chord("a", kCtrl);
    ed.clipboard.set_text("");
    ed.key(NamedKey::Insert, kCtrl);
    EXPECT_EQ(ed.clipboard.text(), "pasted");
    ed.key(NamedKey::Delete, kShift);
    EXPECT_EQ(ed.input.text(), "");
    EXPECT_EQ(ed.clipboard.text(), "pasted");

    // Invalid UTF-8 and line breaks from the clipboard arrive cleaned, nothing lost around them.
    ed.clipboard.set_text(std::string("a\nb\xFF", 4));
    ed.key(NamedKey::Insert, kShift);
    // The "\n" becomes a space and 0xFF becomes U+FFFD, with "a" and "b" kept.
    EXPECT_EQ(ed.input.text(), "a b\xEF\xBF\xBD");

    TextRenderer text;
    Canvas canvas(300, 40);
    const Theme theme = Theme::dark_theme();
    ed.input.set_text("one two");
    draw_once(ed.input, canvas, text, theme);
    ed.clipboard.set_primary_text("");
    // The x at the end of "one t" falls inside "two", so the double click selects that word.
    const double x_two = 10 + text.measure("one t", Font{13}).width;
    ed.send(PointerPress{PointerButton::Primary, {x_two, 20}, 2});
    EXPECT_EQ(ed.input.selected_text(), "two");
    EXPECT_EQ(ed.clipboard.primary_text(), "two") << "a selection becomes the primary selection";
    ed.key(NamedKey::End);
    ed.key(NamedKey::Home, kShift);
    EXPECT_EQ(ed.clipboard.primary_text(), "one two") << "keyboard selections too";
    ed.input.set_caret(0);
    ed.clipboard.set_primary_text("zero ");
    // A middle press inserts the primary text at the caret, set to 0 just before.
    ed.send(PointerPress{PointerButton::Middle, {9.9, 20}, 1});
    EXPECT_EQ(ed.input.text(), "zero one two");
    // A password field never offers its text as the primary selection.
    Editor secret;
    secret.input.set_password(true);
    secret.type("hidden");
    draw_once(secret.input, canvas, text, theme);
    secret.clipboard.set_primary_text("before");
    // A triple click in a password field leaves the primary selection as it was.
    secret.send(PointerPress{PointerButton::Primary, {20, 20}, 3});
    EXPECT_EQ(secret.clipboard.primary_text(), "before");
}

TEST(TextInputLarge, MegabytePasteStaysWholeAndEditable) {
    Editor ed;
    std::string big(1 << 20, 'x');
    // A space every 100 bytes gives the megabyte of text word breaks.
    for (std::size_t i = 0; i < big.size(); i += 100) big[i] = ' ';
    ed.clipboard.set_text(big);
    ed.chord("v", kCtrl);
    EXPECT_EQ(ed.input.text().size(), big.size());
    TextRenderer text;
    Canvas canvas(300, 40);
    const Theme theme = Theme::dark_theme();
    draw_once(ed.input, canvas, text, theme);
    ed.key(NamedKey::Backspace);
    ed.key(NamedKey::Home);
    ed.type("y");
    draw_once(ed.input, canvas, text, theme);
    // Backspace removed one byte and "y" added one, so the size is back to 1 << 20.
    EXPECT_EQ(ed.input.text().size(), big.size());
    EXPECT_EQ(ed.input.text()[0], 'y');
}

}  // namespace
