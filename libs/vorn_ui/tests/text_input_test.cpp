// Single-line text editing: typing, caret and word motion, selection,
// clipboard, undo, input-method commits and password masking.
#include <gtest/gtest.h>

#include "vorn_ui/canvas.hpp"
#include "vorn_ui/text_input.hpp"
#include "vorn_ui/theme.hpp"

using namespace vorn::ui;

namespace {

struct Editor {
    TextInput input{"field"};
    MemoryClipboard clipboard;

    Editor() { input.set_focused(true); }

    bool send(const Event& e, Modifiers m = {}) {
        EventContext cx(clipboard, m, TimePoint{});
        input.handle_event(cx, e);
        return cx.consumed();
    }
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
    ed.key(NamedKey::ArrowLeft, kCtrlShift);
    EXPECT_EQ(ed.input.selected_text(), "words");
    ed.key(NamedKey::ArrowLeft, kCtrlShift);
    EXPECT_EQ(ed.input.selected_text(), "these words");
    ed.type("all");
    EXPECT_EQ(ed.input.text(), "select all");
    EXPECT_FALSE(ed.input.has_selection());
    ed.key(NamedKey::Home, kShift);
    EXPECT_EQ(ed.input.selected_text(), "select all");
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
    EXPECT_TRUE(ed.send(TextPreedit{"にほ", 2}));
    EXPECT_EQ(ed.input.text(), "name: ") << "composition is not text yet";
    ed.send(TextCommit{"日本"});
    EXPECT_EQ(ed.input.text(), "name: 日本");
    EXPECT_TRUE(ed.input.take_changed());
    EXPECT_FALSE(ed.input.take_changed());
}

TEST(TextInputEditing, UnfocusedIgnoresKeysAndLosingFocusDropsSelection) {
    Editor ed;
    ed.type("text");
    ed.chord("a", kCtrl);
    ed.input.set_focused(false);
    EXPECT_FALSE(ed.input.has_selection());
    EXPECT_FALSE(ed.send(TextCommit{"zzz"}));
    EXPECT_FALSE(ed.key(NamedKey::Backspace));
    EXPECT_EQ(ed.input.text(), "text");
    ed.input.set_focused(true);
    EXPECT_FALSE(ed.key(NamedKey::Enter)) << "Enter belongs to the owner";
    EXPECT_FALSE(ed.key(NamedKey::Tab));
}

TEST(TextInputEditing, SetValueActionAndPointerPlacement) {
    Editor ed;
    EXPECT_TRUE(ed.input.perform_action({ActionKind::SetValue, "db2"}));
    EXPECT_EQ(ed.input.text(), "db2");
    EXPECT_FALSE(ed.input.perform_action({ActionKind::SetValue, std::nullopt}));

    // Clicks need the caret stops measured by a draw.
    TextRenderer text;
    Canvas canvas(300, 40);
    const Theme theme = Theme::dark_theme();
    ed.input.set_text("0123456789");
    ed.input.apply_layout_external({10, 5, 290, 35});
    PaintContext pc{canvas.begin_frame(1, theme.surface), text, theme, TimePoint{}, 1};
    ed.input.draw(pc);
    const double x5 = 10 + text.caret_x("0123456789", Font{13}, 5);
    ed.send(PointerPress{PointerButton::Primary, {x5 + 1, 20}, 1});
    EXPECT_EQ(ed.input.caret(), 5u);
    ed.send(PointerMove{{300, 20}});
    ed.send(PointerRelease{PointerButton::Primary, {300, 20}});
    EXPECT_EQ(ed.input.selected_text(), "56789") << "drag selects";
    ed.send(PointerPress{PointerButton::Primary, {x5 + 1, 20}, 2});
    EXPECT_EQ(ed.input.selected_text(), "0123456789") << "double click selects the word";
    EXPECT_FALSE(ed.send(PointerPress{PointerButton::Primary, {295, 39}, 1})) << "outside the field";
}

TEST(TextInputPassword, NeverDrawsCopiesOrExposesTheCharacters) {
    Editor ed;
    ed.input.set_password(true);
    ed.type("s3cr3t pass");
    EXPECT_EQ(ed.input.text(), "s3cr3t pass") << "the owner still reads it";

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
    auto render = [&](TextInput& in) {
        auto canvas = std::make_unique<Canvas>(300, 40);
        in.apply_layout_external({10, 5, 290, 35});
        PaintContext pc{canvas->begin_frame(1, theme.surface), text, theme, TimePoint{}, 1};
        in.set_focused(false);
        in.draw(pc);
        canvas->end_frame();
        return canvas;
    };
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
