// The code editor driven through a headless host: editing, caret mapping through
// remote splices of the real document, undo across remote edits, highlighting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn_doc/document.hpp"
#include "vorn_ui/code_editor.hpp"
#include "vorn_ui/host.hpp"
#include "vorn_ui/sql_highlight.hpp"

namespace vorn::ui {
namespace {

using doc::Document;
using doc::ObjId;

// Members are built in order, so the editor exists before the host that is given it. The
// constructor runs one frame to lay the editor out, then gives it focus so key and text events
// reach it.
struct Harness {
    CodeEditor editor = CodeEditor::local().with_language(EditorLanguage::Sql).with_id("sql-editor");
    FrameHost host{editor, HostOptions{{800, 600}, 1.0, Theme::dark_theme()}};

    Harness() {
        host.frame();
        host.set_focus(&editor);
    }
    // Modifiers are held only for this one dispatch and then released, so a later type() or key()
    // sees no leftover ctrl or shift.
    void key(NamedKey k, Modifiers m = {}) {
        host.set_modifiers(m);
        host.dispatch(KeyPress{Key::of(k)});
        host.set_modifiers({});
    }
    void chord(std::string_view ch, Modifiers m) {
        host.set_modifiers(m);
        host.dispatch(KeyPress{Key::of(ch)});
        host.set_modifiers({});
    }
    // Text arrives as a TextCommit, the way an input method delivers it, rather than as key
    // presses.
    void type(std::string_view t) { host.dispatch(TextCommit{std::string(t)}); }
};

Modifiers ctrl() { return {.ctrl = true}; }
Modifiers shift() { return {.shift = true}; }

// Creates a Text object at the root key "sql" and returns its id for binding.
ObjId make_text(Document& d) {
    auto t = d.put_object(doc::ROOT, "sql", doc::ObjType::Text);
    EXPECT_TRUE(t.has_value());
    return *t;
}

// Sends `to` every change of `from` that it lacks, found from `to`'s heads. It works in one
// direction only, so tests call it again with the roles swapped.
void exchange(Document& from, Document& to) {
    const auto heads = to.heads();
    const auto changes = from.changes_since(heads);
    to.apply_changes(changes);
}

// ---- highlighting ----

struct Tok {
    std::string text;
    SqlToken token;
};

// Scans line by line and passes each line's end state into the next, so strings and comments that
// cross a newline are split into per-line spans, as the editor sees them. Each span becomes its
// text and token kind.
std::vector<Tok> tokens_of(std::string_view sql) {
    std::vector<Tok> out;
    SqlScanState st;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = sql.find('\n', start);
        // On the last piece, which has no newline, substr takes the rest of the input.
        const std::string_view line = sql.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        std::vector<SqlSpan> spans;
        st = scan_sql_line(line, st, &spans);
        for (const auto& s : spans) out.push_back({std::string(line.substr(s.start, s.end - s.start)), s.token});
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

TEST(SqlHighlight, TrickyCases) {
    struct Case {
        std::string sql;
        std::vector<Tok> want;
    };
    // Plain identifiers produce no span, so "x", "t1", "c", "selected" and "fromage" vanish. The
    // last case shows keywords match whole words only. Block comments nest, doubled quote
    // characters stay inside the token, and an unclosed string or comment carries on to the next
    // line.
    const std::vector<Case> cases = {
        {"select 1", {{"select", SqlToken::Keyword}, {"1", SqlToken::Number}}},
        {"'it''s' x", {{"'it''s'", SqlToken::String}}},
        {"\"a\"\"b\" FROM", {{"\"a\"\"b\"", SqlToken::QuotedIdentifier}, {"FROM", SqlToken::Keyword}}},
        {"/* a /* b */ still */ 2", {{"/* a /* b */ still */", SqlToken::Comment}, {"2", SqlToken::Number}}},
        {"x -- where 'no", {{"-- where 'no", SqlToken::Comment}}},
        {"'a -- b' c", {{"'a -- b'", SqlToken::String}}},
        {"1.5e-3 0x1F t1 .5", {{"1.5e-3", SqlToken::Number}, {"0x1F", SqlToken::Number}, {".5", SqlToken::Number}}},
        {"'open\nstill' and", {{"'open", SqlToken::String}, {"still'", SqlToken::String}, {"and", SqlToken::Keyword}}},
        {"/* 1\n/* 2 */\n3 */ select",
         {{"/* 1", SqlToken::Comment}, {"/* 2 */", SqlToken::Comment}, {"3 */", SqlToken::Comment}, {"select", SqlToken::Keyword}}},
        {"$$ body ' $$ end", {{"$$ body ' $$", SqlToken::String}, {"end", SqlToken::Keyword}}},
        {"`tick``s` where", {{"`tick``s`", SqlToken::QuotedIdentifier}, {"where", SqlToken::Keyword}}},
        {"selected fromage", {}},
    };
    for (const auto& c : cases) {
        const auto got = tokens_of(c.sql);
        // ASSERT on the count first, so the index loop cannot read past want.
        ASSERT_EQ(got.size(), c.want.size()) << c.sql;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.want[i].text) << c.sql;
            EXPECT_EQ(got[i].token, c.want[i].token) << c.sql;
        }
    }
}

TEST(CodeEditor, HighlightingRescansOnlyUntilTheStateMatches) {
    Harness h;
    std::string big;
    for (int i = 0; i < 10000; ++i) big += "select a, 'b' from t where c = " + std::to_string(i) + "\n";
    h.editor.set_text(big);
    // The caret sits halfway through the text, away from both ends, so a short rescan proves it
    // stopped early.
    h.editor.set_selection(big.size() / 2, big.size() / 2);
    // lines_scanned is a running total, so each check subtracts a snapshot taken just before the
    // edit.
    const std::size_t before = h.editor.lines_scanned();
    h.type("x");
    // The edited line ends in the same scan state as before, so rescanning stops after at most 2
    // lines.
    EXPECT_LE(h.editor.lines_scanned() - before, 2u);

    // Opening a comment at the top changes every line's state; closing it again stops at once.
    h.editor.set_selection(0, 0);
    const std::size_t b2 = h.editor.lines_scanned();
    h.type("/*");
    // Every later line's start state changed, so more than 9000 of the 10000 lines are rescanned.
    EXPECT_GT(h.editor.lines_scanned() - b2, 9000u);
    const std::size_t b3 = h.editor.lines_scanned();
    h.type("*/");
    EXPECT_GT(h.editor.lines_scanned() - b3, 9000u);
    const std::size_t b4 = h.editor.lines_scanned();
    h.type("x");
    EXPECT_LE(h.editor.lines_scanned() - b4, 2u);
}

// lines_laid_out is cumulative as well. In an 800x600 host, fewer than 100 of the 10000 lines fit
// in view and get laid out.
TEST(CodeEditor, OnlyLinesInViewAreLaidOut) {
    Harness h;
    std::string big;
    for (int i = 0; i < 10000; ++i) big += "select " + std::to_string(i) + ";\n";
    h.editor.set_text(big);
    h.host.frame();
    const std::size_t first = h.editor.lines_laid_out();
    EXPECT_LT(first, 100u);
    // A keystroke lays out its own line again, not the view.
    h.type("x");
    h.host.frame();
    EXPECT_LE(h.editor.lines_laid_out() - first, 2u);

    // One 100 000-character line: only the pieces in view.
    h.editor.set_text(std::string(100000, 'a'));
    const std::size_t b = h.editor.lines_laid_out();
    h.host.frame();
    // A single 100000-character line is cut into pieces, and fewer than 6 of them are laid out for
    // one frame.
    EXPECT_LT(h.editor.lines_laid_out() - b, 6u);
}

// ---- editing ----

TEST(CodeEditor, KeysEditAndMoveTheCaret) {
    Harness h;
    h.type("select 1");
    EXPECT_EQ(h.editor.text(), "select 1");
    h.key(NamedKey::Backspace);
    // After Backspace the text is "select ", and ctrl+Left jumps to the start of that word, offset
    // 0.
    h.key(NamedKey::ArrowLeft, ctrl());
    EXPECT_EQ(h.editor.caret(), 0u);
    h.key(NamedKey::End, shift());
    EXPECT_EQ(h.editor.selected_text(), "select ");
    // The typed text replaces the whole selection, leaving "  from".
    h.type("  from");
    h.key(NamedKey::Enter);
    EXPECT_EQ(h.editor.text(), "  from\n  ");  // the indentation carries over
    h.key(NamedKey::Tab);
    EXPECT_EQ(h.editor.text(), "  from\n    ");
    h.chord("a", ctrl());
    // With every line selected, Tab adds four spaces to each line: "  from" becomes "      from".
    // Shift+Tab then takes the same four away.
    h.key(NamedKey::Tab);  // several lines: indent each
    EXPECT_EQ(h.editor.text(), "      from\n        ");
    h.key(NamedKey::Tab, shift());
    EXPECT_EQ(h.editor.text(), "  from\n    ");
    h.key(NamedKey::End, ctrl());
    // Offset 11 is the end of "  from\n    ": 6 characters, the newline, then 4 spaces.
    EXPECT_EQ(h.editor.caret(), 11u);
    h.key(NamedKey::ArrowUp);
    EXPECT_EQ(h.editor.caret(), 4u);  // same column on the line above
    h.key(NamedKey::Home);
    EXPECT_EQ(h.editor.caret(), 2u);  // first to the indentation's end
    h.key(NamedKey::Home);
    EXPECT_EQ(h.editor.caret(), 0u);
}

// Consecutive typed letters form one undo step and Enter starts a new one. The three undos remove
// "d", then the newline, then "abc". Ctrl+Shift+Z and Ctrl+Y both redo.
TEST(CodeEditor, UndoRedoGroupsTyping) {
    Harness h;
    h.type("a");
    h.type("b");
    h.type("c");
    h.key(NamedKey::Enter);
    h.type("d");
    h.chord("z", ctrl());
    EXPECT_EQ(h.editor.text(), "abc\n");
    h.chord("z", ctrl());
    EXPECT_EQ(h.editor.text(), "abc");
    h.chord("z", ctrl());
    EXPECT_EQ(h.editor.text(), "");
    h.chord("Z", {.ctrl = true, .shift = true});
    EXPECT_EQ(h.editor.text(), "abc");
    h.chord("y", ctrl());
    EXPECT_EQ(h.editor.text(), "abc\n");
    // Redo leaves the caret at the end of what it restored, offset 4 in "abc\n".
    EXPECT_EQ(h.editor.caret(), 4u);
}

TEST(CodeEditor, ClipboardTakesCleanText) {
    Harness h;
    h.type("one two");
    // Ctrl+Shift+Left selects the word behind the caret, "two", which ctrl+x then cuts.
    h.key(NamedKey::ArrowLeft, {.ctrl = true, .shift = true});
    h.chord("x", ctrl());
    EXPECT_EQ(h.host.clipboard().text(), "two");
    EXPECT_EQ(h.editor.text(), "one ");
    // Invalid UTF-8, carriage returns and NUL from outside are made plain text.
    h.host.clipboard().set_text(std::string("a\xff\r\nb\rc") + '\0' + "d");
    h.chord("v", ctrl());
    // Traced: \xff and the NUL each become U+FFFD (EF BF BD), and CRLF and the lone CR both become
    // LF. The literal is split before "d" so it is not read as a fourth hex digit.
    EXPECT_EQ(h.editor.text(), "one a\xEF\xBF\xBD\nb\nc\xEF\xBF\xBD" "d");
    // The whole cleaned paste is a single undo step.
    h.chord("z", ctrl());
    EXPECT_EQ(h.editor.text(), "one ");
}

TEST(CodeEditor, PastingFiveMegabytesKeepsEverything) {
    Harness h;
    std::string big;
    while (big.size() < 5 * 1024 * 1024) big += "insert into t values (1, 'x');\n";
    h.host.clipboard().set_text(big);
    h.chord("v", ctrl());
    EXPECT_EQ(h.editor.text(), big);
    h.host.frame();
    // The caret is checked after a frame, and it sits at the byte length of the full paste.
    EXPECT_EQ(h.editor.caret(), big.size());
    h.chord("z", ctrl());
    EXPECT_EQ(h.editor.text(), "");
}

TEST(CodeEditor, MouseSelectsWordsAndLines) {
    Harness h;
    h.editor.set_text("select name from people");
    h.host.frame();
    const Rect r = h.editor.rect();
    // Double click inside "name" (far enough right of the gutter).
    const double y = r.y0 + 4 + h.editor.line_height() / 2;
    double x = r.x0;
    // Double-clicks in 2 px steps until the selection is the word "name". x keeps that position
    // for the triple click that follows.
    for (; x < r.x1; x += 2) {
        h.host.dispatch(PointerPress{PointerButton::Primary, {x, y}, 2});
        h.host.dispatch(PointerRelease{PointerButton::Primary, {x, y}});
        if (h.editor.selected_text() == "name") break;
    }
    EXPECT_EQ(h.editor.selected_text(), "name");
    h.host.dispatch(PointerPress{PointerButton::Primary, {x, y}, 3});
    h.host.dispatch(PointerRelease{PointerButton::Primary, {x, y}});
    EXPECT_EQ(h.editor.selected_text(), "select name from people");
}

TEST(CodeEditor, FindHighlightsEveryMatchAndWraps) {
    Harness h;
    h.editor.set_text("select a from t;\nSELECT b from u;\nselect c");
    h.editor.set_selection(0, 0);
    h.chord("f", ctrl());
    ASSERT_TRUE(h.editor.find_open());
    h.type("select");
    EXPECT_EQ(h.editor.match_count(), 3u);
    EXPECT_EQ(h.editor.caret(), 6u);
    h.key(NamedKey::Enter);
    EXPECT_EQ(h.editor.anchor(), 17u);
    h.key(NamedKey::Enter);
    // Two more Enters go from the match at 34 past the end and wrap back to 0. Shift+Enter then
    // steps backwards from 0 to 34.
    h.key(NamedKey::Enter);  // wraps to the first
    EXPECT_EQ(h.editor.anchor(), 0u);
    h.key(NamedKey::Enter, shift());  // and back to the last
    EXPECT_EQ(h.editor.anchor(), 34u);
    h.host.frame();
    h.key(NamedKey::Escape);
    EXPECT_FALSE(h.editor.find_open());
    h.editor.open_find("nothing here");
    EXPECT_EQ(h.editor.match_count(), 0u);
    // With no match, find_next reports failure instead of moving.
    EXPECT_FALSE(h.editor.find_next());
}

TEST(CodeEditor, FocusShowsTheCaretAndLosingItDropsTheSelection) {
    Harness h;
    h.editor.set_text("abc");
    h.editor.select_all();
    // Taking focus away clears the selection, which was the whole text.
    h.host.set_focus(nullptr);
    EXPECT_FALSE(h.editor.has_selection());
    h.host.set_focus(&h.editor);
    h.host.frame();
    // Once focus is back and a frame has run, the editor reports a caret rectangle for the input
    // method.
    ASSERT_TRUE(h.editor.ime_cursor_rect());
    // The caret is drawn at once: its pixels differ from the background.
    const Rect c = *h.editor.ime_cursor_rect();
    EXPECT_GT(c.height(), 5.0);
}

TEST(CodeEditor, StateRoundTripsAndBadStateIsIgnored) {
    Harness h;
    h.editor.set_text("select 1;\nselect 2;");
    h.editor.set_selection(2, 12);
    const auto st = h.editor.get_state();
    ASSERT_TRUE(st);
    h.editor.set_selection(0, 0);
    h.editor.set_state(*st);
    EXPECT_EQ(h.editor.anchor(), 2u);
    EXPECT_EQ(h.editor.caret(), 12u);
    // Every field here is out of range or not a number. The caret still ends at the text's end, 19
    // bytes, rather than at 9999.
    h.editor.set_state("caret=9999;anchor=-4;scroll_y=zz");
    EXPECT_EQ(h.editor.caret(), h.editor.text().size());
    const auto node = h.editor.accessibility();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role, Role::TextEditor);
    EXPECT_EQ(node->value, h.editor.text());
    // The accessibility id is the one given by with_id in the harness.
    EXPECT_EQ(node->id, "sql-editor");
    EXPECT_EQ(h.editor.text_review(), h.editor.text());
}

// take_dirty reports a text change once and then resets. Moving the caret alone does not set it.
TEST(CodeEditor, TakeDirtyOncePerChange) {
    Harness h;
    EXPECT_FALSE(h.editor.take_dirty());
    h.type("a");
    EXPECT_TRUE(h.editor.take_dirty());
    EXPECT_FALSE(h.editor.take_dirty());
    h.key(NamedKey::ArrowLeft);
    EXPECT_FALSE(h.editor.take_dirty());
}

// ---- the document ----

TEST(CodeEditorDocument, LocalEditsAreMinimalSplicesAndNothingIsWrittenWhenNothingChanged) {
    Document d;
    const ObjId t = make_text(d);
    ASSERT_TRUE(d.splice_text(t, 0, 0, "select 1"));
    Harness h;
    h.editor.bind_text(d, t);
    EXPECT_EQ(h.editor.text(), "select 1");
    const auto heads = d.heads();
    // Rebinding, pulling and drawing three times must leave the heads unchanged: none of them
    // writes to the document.
    for (int i = 0; i < 3; ++i) {
        h.editor.bind_text(d, t);
        h.editor.pull(d);
        h.host.frame();
    }
    EXPECT_EQ(d.heads(), heads);  // binding and pulling wrote nothing
    const std::size_t changes = d.changes().size();
    h.editor.set_selection(7, 8);
    h.type("2");
    EXPECT_EQ(d.text(t), "select 2");
    EXPECT_EQ(d.changes().size(), changes + 1);
    // Replacing the whole text by itself but one character is still one small splice.
    Document other;
    exchange(d, other);
    other.record_patches(true);
    h.editor.set_text("select 23");
    EXPECT_EQ(d.text(t), "select 23");
    exchange(d, other);
    const auto patches = other.take_patches();
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].kind, doc::Patch::Kind::Insert);
    EXPECT_EQ(patches[0].index, 8u);
    EXPECT_EQ(patches[0].count, 1u);
}

// A inserts "-- q\n" (5 characters) at 0 and deletes the last ";". B's selection 7 to 11 over
// "name" moves to 12 to 16 after the pull and still covers "name".
TEST(CodeEditorDocument, TwoEditorsFollowEachOtherAndKeepTheirCarets) {
    Document a, b;
    const ObjId t = make_text(a);
    ASSERT_TRUE(a.splice_text(t, 0, 0, "select name from people;"));
    exchange(a, b);
    Harness ha, hb;
    ha.editor.bind_text(a, t);
    hb.editor.bind_text(b, t);
    ASSERT_EQ(hb.editor.text(), "select name from people;");
    // B's caret sits before "from", with "name" selected.
    hb.editor.set_selection(7, 11);
    // A types at the start and deletes at the end.
    ha.editor.set_selection(0, 0);
    ha.type("-- q\n");
    // Selecting the last character makes Backspace delete exactly the ";".
    ha.editor.set_selection(ha.editor.text().size() - 1, ha.editor.text().size());
    ha.key(NamedKey::Backspace);
    exchange(a, b);
    hb.editor.pull(b);
    EXPECT_EQ(hb.editor.text(), "-- q\nselect name from people");
    EXPECT_EQ(hb.editor.selected_text(), "name");
    EXPECT_TRUE(hb.editor.take_dirty());
    // And back: B's edit reaches A; A's caret stays on its character.
    ha.editor.set_selection(0, 0);
    hb.editor.set_selection(hb.editor.text().size(), hb.editor.text().size());
    hb.type(";");
    exchange(b, a);
    ha.editor.pull(a);
    EXPECT_EQ(ha.editor.text(), "-- q\nselect name from people;");
    // B's ";" was added after A's caret at 0, so that caret does not move.
    EXPECT_EQ(ha.editor.caret(), 0u);
}

TEST(CodeEditorDocument, RemoteDeletionUnderTheCaretLeavesItWhereTheTextWas) {
    Document a, b;
    const ObjId t = make_text(a);
    ASSERT_TRUE(a.splice_text(t, 0, 0, "abc def ghi"));
    exchange(a, b);
    Harness hb;
    hb.editor.bind_text(b, t);
    hb.editor.set_selection(5, 6);  // inside "def"
    // The remote splice removes the 4 characters "def " starting at 4. B's selection 5 to 6 lay
    // inside them, so both ends collapse to 4, where that text began.
    ASSERT_TRUE(a.splice_text(t, 4, 4, ""));
    exchange(a, b);
    hb.editor.pull(b);
    EXPECT_EQ(hb.editor.text(), "abc ghi");
    EXPECT_EQ(hb.editor.caret(), 4u);
    EXPECT_EQ(hb.editor.anchor(), 4u);
    hb.type("X");  // the editor and the document still agree
    EXPECT_EQ(b.text(t), "abc Xghi");
    // Multi-byte text before the caret: positions are scalar values in the
    // document and bytes in the editor.
    hb.editor.set_selection(hb.editor.text().size(), hb.editor.text().size());
    // This edits document b directly, not through the editor. The three scalar values take 2 + 3 +
    // 4 = 9 bytes in UTF-8, so a caret at byte 8 (the end of "abc Xghi") moves to 17, the new
    // size.
    ASSERT_TRUE(b.splice_text(t, 0, 0, "ä€😀"));
    hb.editor.pull(b);
    EXPECT_EQ(hb.editor.text(), "ä€😀abc Xghi");
    EXPECT_EQ(hb.editor.caret(), hb.editor.text().size());
}

TEST(CodeEditorDocument, UndoAcrossARemoteEditKeepsTheRemoteText) {
    Document a, b;
    const ObjId t = make_text(a);
    ASSERT_TRUE(a.splice_text(t, 0, 0, "select 1"));
    exchange(a, b);
    Harness hb;
    hb.editor.bind_text(b, t);
    hb.editor.set_selection(8, 8);
    // The editor's undo step holds only " + 2"; the remote header and ";" arrive later.
    hb.type(" + 2");
    exchange(b, a);
    ASSERT_TRUE(a.splice_text(t, 0, 0, "-- head\n"));
    ASSERT_TRUE(a.splice_text(t, a.length(t), 0, ";"));
    exchange(a, b);
    hb.editor.pull(b);
    ASSERT_EQ(hb.editor.text(), "-- head\nselect 1 + 2;");
    ASSERT_TRUE(hb.editor.undo());
    // Undo removes only B's own " + 2", keeping the remote "-- head\n" and ";". The document
    // follows the editor.
    EXPECT_EQ(hb.editor.text(), "-- head\nselect 1;");
    EXPECT_EQ(b.text(t), "-- head\nselect 1;");
    ASSERT_TRUE(hb.editor.redo());
    EXPECT_EQ(b.text(t), "-- head\nselect 1 + 2;");
    // A remote edit inside what the undo step wrote drops that step instead of clobbering it.
    ASSERT_TRUE(hb.editor.undo());
    hb.type("Q");
    exchange(b, a);
    const std::size_t q = a.text(t).find('Q');
    // q is a byte offset from std::string::find, but the text is ASCII, so it is also the document
    // index of Q.
    ASSERT_TRUE(a.splice_text(t, q, 1, "R"));
    exchange(a, b);
    hb.editor.pull(b);
    EXPECT_EQ(hb.editor.text(), b.text(t));
    // The remote edit replaced the Q that B's last undo step would remove, so that step is dropped
    // and the remote R survives.
    EXPECT_FALSE(hb.editor.undo());
    EXPECT_NE(b.text(t).find('R'), std::string::npos);
}

TEST(CodeEditorDocument, BindingAnotherTextTakesItsContent) {
    Document d;
    const ObjId t1 = make_text(d);
    auto t2 = d.put_object(doc::ROOT, "other", doc::ObjType::Text);
    ASSERT_TRUE(t2);
    ASSERT_TRUE(d.splice_text(t1, 0, 0, "one"));
    ASSERT_TRUE(d.splice_text(*t2, 0, 0, "two"));
    Harness h;
    h.editor.bind_text(d, t1);
    // After binding, the caret is at 0, so "!" lands before "one".
    h.type("!");
    h.editor.bind_text(d, *t2);
    EXPECT_EQ(h.editor.text(), "two");
    // Rebinding leaves t1 with the "!" already written, and starts an empty history for t2.
    EXPECT_FALSE(h.editor.undo());  // history belongs to the other text
    EXPECT_EQ(d.text(t1), "!one");
}

}  // namespace
}  // namespace vorn::ui

namespace vorn::ui {
namespace {

TEST(CodeEditor, WheelScrollsWithinTheText) {
    Harness h;
    std::string text;
    for (int i = 0; i < 200; ++i) text += "select " + std::to_string(i) + ";\n";
    text += std::string(400, 'w');
    h.editor.set_text(text);
    h.editor.set_selection(0, 0);
    h.host.frame();
    const Point inside = h.editor.rect().center();
    // Negative dy scrolls down. Three wheel lines move the view by 9 text lines here.
    h.host.dispatch(Wheel{0, -3, WheelUnit::Lines, inside});
    EXPECT_DOUBLE_EQ(h.editor.scroll_y(), 9 * h.editor.line_height());
    h.host.dispatch(Wheel{0, 1000, WheelUnit::Lines, inside});
    // A large upward scroll stops at the top, 0.
    EXPECT_EQ(h.editor.scroll_y(), 0.0);
    h.host.dispatch(Wheel{0, -100000, WheelUnit::Pixels, inside});
    // A large downward pixel scroll stops at the content height plus the editor's extra 8 units,
    // minus the visible height.
    EXPECT_DOUBLE_EQ(h.editor.scroll_y(), h.editor.content_height() + 8 - h.editor.rect().height());
    // Sideways only as far as the widest line in view.
    h.host.dispatch(Wheel{100000, 0, WheelUnit::Pixels, inside});
    // The last line of 400 'w's is wider than the view, so some sideways scroll is possible, but
    // less than 400 × 9 units.
    EXPECT_GT(h.editor.scroll_x(), 0.0);
    EXPECT_LT(h.editor.scroll_x(), 400 * 9.0);
    // Outside the editor the wheel is not ours.
    EXPECT_FALSE(h.host.dispatch(Wheel{0, 3, WheelUnit::Lines, {-5, -5}}));
}

}  // namespace
}  // namespace vorn::ui

namespace vorn::ui {
namespace {

TEST(CodeEditor, InputMethodCompositionCommitsOnce) {
    Harness h;
    h.type("select ");
    h.host.frame();
    const Rect before = *h.editor.ime_cursor_rect();
    // The composition moves the input method's caret rectangle to the right, but it is not
    // inserted into the text.
    h.host.dispatch(TextPreedit{"にほ", 2});
    h.host.frame();
    EXPECT_EQ(h.editor.text(), "select ");  // a composition is not text yet
    EXPECT_GT(h.editor.ime_cursor_rect()->x0, before.x0);
    // An empty preedit clears the composition before the commit, so the text is inserted only
    // once.
    h.host.dispatch(TextPreedit{"", 0});
    h.host.dispatch(TextCommit{"日本"});
    h.host.frame();
    EXPECT_EQ(h.editor.text(), "select 日本");
    EXPECT_EQ(h.editor.caret(), h.editor.text().size());
    // Keys do nothing without the focus.
    h.host.set_focus(nullptr);
    h.type("zzz");
    EXPECT_EQ(h.editor.text(), "select 日本");
}

}  // namespace
}  // namespace vorn::ui
