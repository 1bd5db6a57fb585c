/*
 * Implements an editor widget over one UTF-8 string. It keeps per-line starts, SQL scan states and
 * lazily built layouts in step with the text. Every change goes through replace, which splices
 * only the differing span and patches those tables; edit layers undo history on top. When the
 * editor is bound to a document, local edits are written into it, and pull_from, run at the start
 * of each event, folds the document's patches back in while document cursors keep the caret and
 * selection on their characters. Drawing lays out only visible lines and long-line pieces, and
 * events collect damage that handle_event reports at the end.
 */
#include "vorn_ui/code_editor.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "vorn_doc/document.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/sql_highlight.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/text_input.hpp"
#include "vorn_ui/text_layout.hpp"
#include "vorn_ui/theme.hpp"
#include "utf8_repair.hpp"

namespace vorn::ui {
namespace {

// Blink half-period: the caret is shown for one 530 ms phase and hidden for the next.
constexpr auto kBlink = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(530));
// Long lines are laid out in pieces so that only the piece in view costs anything.
constexpr std::size_t kSegmentBytes = 1024;
constexpr double kPad = 4;
constexpr int kTabWidth = 4;
// Farthest distance in bytes that bracket matching scans from the bracket, in either direction.
constexpr std::size_t kBracketReach = 200000;

// Text from outside (clipboard, input method): valid UTF-8, line feeds only, no NUL.
std::string clean_input(std::string_view text) {
    // CR and CRLF both become one LF, so "a\r\nb\rc" becomes "a\nb\nc". NUL bytes are dropped
    // after UTF-8 repair.
    std::string v = valid_utf8(text);
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '\r') {
            out += '\n';
            if (i + 1 < v.size() && v[i + 1] == '\n') ++i;
        } else if (c != '\0') {
            out += c;
        }
    }
    return out;
}

// Continuation bytes have the form 10xxxxxx. Counting or skipping them moves by whole scalar
// values.
bool is_cont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t scalar_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += is_cont(c) ? 0 : 1;
    return n;
}

// Byte offset of scalar index `index` in `s` (clamped to the end).
std::size_t byte_of_scalar(std::string_view s, std::size_t index) {
    // For "aé b", scalar 2 is at byte 3 because "é" takes two bytes. An index past the end gives
    // s.size().
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (is_cont(s[i])) continue;
        if (seen == index) return i;
        ++seen;
    }
    return s.size();
}

// Every byte of a non-ASCII sequence counts as a word character, so word moves and double-click
// treat accented letters and other scripts as parts of words.
bool word_char(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    return std::isalnum(c) || c == '_' || c >= 0x80;
}

// Counts display columns from start_col. Tabs jump to the next multiple of 8, wide characters take
// 2, zero-width ones 0 and invalid bytes 1. Example: from column 3, "\tab" reaches 8 after the tab
// and 10 at the end.
int columns_of(std::string_view s, int start_col) {
    int col = start_col;
    const char* p = s.data();
    const char* end = s.data() + s.size();
    while (p < end) {
        const gunichar ch = g_utf8_get_char_validated(p, end - p);
        if (ch == '\t') col = (col / 8 + 1) * 8;
        else if (ch == static_cast<gunichar>(-1) || ch == static_cast<gunichar>(-2)) ++col;
        else if (g_unichar_iszerowidth(ch)) {
        } else if (g_unichar_iswide(ch)) col += 2;
        else ++col;
        p = g_utf8_next_char(p);
        // On a truncated sequence at the end, g_utf8_next_char can step past the end; the loop
        // then stops.
        if (p > end) break;
    }
    return col;
}

// Linear blend per channel with alpha forced opaque; t = 0 gives a and t = 1 gives b. A red of 40
// blended toward 0 at t = 0.18 gives lround(40 − 7.2) = 33.
Color mix(Color a, Color b, double t) {
    auto ch = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(x + (y - x) * t), 0L, 255L));
    };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), 255};
}

// A byte range of one line that is laid out on its own. x is its left edge within the line, taken
// from counted columns, and the layout is built on first use.
struct Segment {
    std::size_t start = 0;  // bytes within the line
    std::size_t end = 0;
    double x = 0;
    std::unique_ptr<TextLayout> layout;
};

// The pieces of one line. width is -1 for a short, single-piece line until its layout supplies the
// real width; valid false means the pieces must be rebuilt.
struct LineView {
    bool valid = false;
    std::vector<Segment> segs;
    double width = 0;
};

// One replacement at byte `from`. Undo puts `removed` back over `inserted` and redo does the
// reverse, while the stored carets restore the selection. kind decides whether the next edit may
// merge into this step.
struct UndoStep {
    std::size_t from = 0;
    std::string removed;
    std::string inserted;
    std::size_t caret_before = 0, anchor_before = 0;
    std::size_t caret_after = 0, anchor_after = 0;
    enum class Kind { Typing, Deleting, Other } kind = Kind::Other;
};

// Where a replace came from. Only Local and Undo edits are written into a bound document, and only
// Remote edits shift the history.
enum class Origin { Local, Undo, Remote, Load };

}  // namespace

// All editor state. The per-line vectors starts, state_in and views are kept at the same length,
// one entry per line.
struct CodeEditor::Impl {
    std::string id;
    EditorLanguage language = EditorLanguage::Plain;
    Font font{13.0, FontFamily::Mono};
    std::string text;
    // Byte offset where each line begins. Entry 0 is 0 and there is one entry per line, so an
    // empty text still has one line.
    std::vector<std::size_t> starts{0};
    // Scanner state at the start of each line, so any line can be highlighted without scanning
    // from the top.
    std::vector<SqlScanState> state_in{SqlScanState{}};
    std::vector<LineView> views = std::vector<LineView>(1);
    bool theme_dark = true;
    bool have_theme = false;
    Theme theme = Theme::dark_theme();

    double lh = 20;        // row height
    double text_h = 16;    // laid-out height of one line of text
    double adv = 8;        // advance of one column

    Rect rect;
    double scroll_x = 0, scroll_y = 0;
    // Byte offsets into text, kept on character boundaries by clamp_index. The selection lies
    // between them, in either order.
    std::size_t caret = 0, anchor = 0;
    // The x remembered for up and down moves, so passing through a short line does not lose the
    // column. Other moves clear it.
    std::optional<double> goal_x;
    bool focused = false;
    bool dragging = false;
    bool dirty = false;
    // Set by caret moves. The next draw restarts the blink from its frame time, so the caret shows
    // at once.
    bool restart_blink = true;
    TimePoint blink_epoch{};
    std::string preedit;
    int preedit_cursor = 0;
    std::optional<Rect> caret_rect;

    std::vector<UndoStep> undo, redo;
    bool coalesce = false;

    // Binding to the document.
    vorn::doc::Document* doc = nullptr;
    std::optional<vorn::doc::ObjId> obj;
    // Document cursors at the caret and the anchor. pull_from uses them to put both back on the
    // same characters after remote edits.
    std::optional<vorn::doc::Cursor> caret_anchor, sel_anchor;

    // Find.
    bool find_open = false;
    bool find_focus = false;
    TextInput find_field{"code-editor.find"};
    std::string query;
    std::vector<std::size_t> matches;
    std::optional<std::size_t> current_match;
    // Set when the text or the query changes; refresh_matches does its work only then.
    bool matches_stale = false;

    // Matching brackets at the caret.
    std::optional<std::pair<std::size_t, std::size_t>> brackets;
    bool brackets_stale = true;

    // Damage from the current event.
    std::optional<Rect> damage;
    // Either the whole widget is repainted, or just the union rectangle in damage. Both are reset
    // at the start of handle_event.
    bool damage_everything = false;

    // Counts of layouts built and lines scanned, exposed so callers can measure the work that
    // edits and scrolling cause.
    std::size_t laid_out = 0;
    std::size_t scanned = 0;

    Impl() {
        measure_font();
        find_field.set_placeholder("Find");
        find_field.set_label("Find");
    }

    // The advance is the average width of ten "M"s in the monospace font. The row height is at
    // least 1.25 font sizes, rounded up: 13 px gives ceil(16.25) = 17 unless the text is taller.
    void measure_font() {
        TextLayout probe;
        probe.set_font(font);
        probe.set_text("MMMMMMMMMM");
        adv = probe.size().width / 10;
        text_h = probe.line(0).height;
        lh = std::ceil(std::max(text_h, font.px * 1.25));
    }

    // ---- lines ----
    std::size_t line_count() const { return starts.size(); }
    std::size_t line_start(std::size_t i) const { return starts[i]; }
    // The end excludes the line break: it is the next start minus one, or the text end for the
    // last line.
    std::size_t line_end(std::size_t i) const { return i + 1 < starts.size() ? starts[i + 1] - 1 : text.size(); }
    std::string_view line_text(std::size_t i) const {
        return std::string_view(text).substr(line_start(i), line_end(i) - line_start(i));
    }
    std::size_t line_of(std::size_t byte) const {
        auto it = std::upper_bound(starts.begin(), starts.end(), byte);
        return static_cast<std::size_t>(it - starts.begin()) - 1;
    }
    // Steps back off continuation bytes onto the lead byte, so an offset inside "é" lands before
    // it. Offsets past the end become text.size().
    std::size_t clamp_index(std::size_t i) const {
        i = std::min(i, text.size());
        while (i > 0 && i < text.size() && is_cont(text[i])) --i;
        return i;
    }

    // ---- geometry ----
    double gutter_width() const {
        // Room for at least two digits plus 20 px: 150 lines with adv 8 gives 3·8 + 20 = 44.
        const int digits = std::max(2, static_cast<int>(std::to_string(line_count()).size()));
        return digits * adv + 20;
    }
    double text_x0() const { return rect.x0 + gutter_width() + 6; }
    Rect text_area() const { return {rect.x0 + gutter_width(), rect.y0, rect.x1, rect.y1}; }
    double row_top(std::size_t line) const { return rect.y0 + kPad + static_cast<double>(line) * lh - scroll_y; }
    Rect row_rect(std::size_t line) const { return {rect.x0, row_top(line), rect.x1, row_top(line) + lh}; }
    double content_height() const { return static_cast<double>(line_count()) * lh; }
    // Zero when everything fits, padding at the top and bottom included.
    double max_scroll_y() const { return std::max(0.0, content_height() + 2 * kPad - rect.height()); }
    double max_line_width() const {
        // Estimated from columns, so no line outside the view is laid out for it.
        return 0;
    }

    void add_damage(const Rect& r) {
        // Clipped to the widget plus a 2 px margin, then merged into one bounding rectangle.
        const Rect c = r.intersect(rect.inflate(2, 2));
        if (c.is_empty()) return;
        damage = damage ? Rect{std::min(damage->x0, c.x0), std::min(damage->y0, c.y0), std::max(damage->x1, c.x1),
                               std::max(damage->y1, c.y1)}
                        : c;
    }
    void damage_rows(std::size_t a, std::size_t b) {
        if (a > b) std::swap(a, b);
        add_damage({rect.x0, row_top(a) - 1, rect.x1, row_top(b) + lh + 1});
    }
    void damage_all() { damage_everything = true; }

    // ---- views and highlighting ----
    void ensure_view(std::size_t i) {
        // Cuts the line into pieces of at most kSegmentBytes, each end moved back so no piece
        // starts inside a UTF-8 sequence. A 2500-byte ASCII line gives pieces at 0, 1024 and 2048,
        // with x taken from counted columns.
        LineView& v = views[i];
        if (v.valid) return;
        v.segs.clear();
        const std::string_view s = line_text(i);
        std::size_t a = 0;
        int col = 0;
        // The do-while gives even an empty line one piece, which seg_of and drawing rely on.
        do {
            std::size_t b = std::min(s.size(), a + kSegmentBytes);
            while (b < s.size() && b > a && is_cont(s[b])) --b;
            Segment seg;
            seg.start = a;
            seg.end = b;
            seg.x = col * adv;
            if (s.size() > kSegmentBytes) col = columns_of(s.substr(a, b - a), col);
            v.segs.push_back(std::move(seg));
            a = b;
        } while (a < s.size());
        // Long lines get their width from columns, so no layout is needed for it. -1 marks short
        // lines, whose width seg_layout fills in.
        v.width = s.size() > kSegmentBytes ? col * adv : -1;  // -1: known once laid out
        v.valid = true;
    }

    // Token colours come from the current theme, which is why a theme change in draw_embedded
    // drops every layout.
    TextStyle style_of(SqlToken t) const {
        TextStyle st;
        switch (t) {
            case SqlToken::Keyword:
                st.colour = theme.primary;
                st.weight = FontWeight::Bold;
                break;
            case SqlToken::String: st.colour = theme.success; break;
            case SqlToken::QuotedIdentifier: st.colour = theme.category_c; break;
            case SqlToken::Comment: st.colour = theme.muted_text; break;
            case SqlToken::Number: st.colour = theme.warning; break;
        }
        return st;
    }

    // Rescans just this line from its stored start state; plain text gives no spans.
    std::vector<SqlSpan> spans_of(std::size_t i) const {
        std::vector<SqlSpan> spans;
        if (language == EditorLanguage::Sql) scan_sql_line(line_text(i), state_in[i], &spans);
        return spans;
    }

    // Builds one piece's layout on first use. The line's SQL spans are cut to the piece and
    // shifted to its own offsets: a span 1000–1030 in a piece starting at 1024 becomes 0–6.
    TextLayout& seg_layout(std::size_t i, std::size_t k) {
        ensure_view(i);
        Segment& seg = views[i].segs[k];
        if (!seg.layout) {
            auto lay = std::make_unique<TextLayout>();
            lay->set_font(font);
            lay->set_text(line_text(i).substr(seg.start, seg.end - seg.start));
            if (language == EditorLanguage::Sql) {
                std::vector<TextSpan> ts;
                for (const auto& sp : spans_of(i)) {
                    const std::size_t a = std::max(sp.start, seg.start), b = std::min(sp.end, seg.end);
                    if (a < b) ts.push_back({a - seg.start, b - seg.start, style_of(sp.token)});
                }
                if (!ts.empty()) lay->set_spans(std::move(ts));
            }
            // Only a one-piece line takes its width from the layout; longer lines keep the column
            // estimate.
            if (views[i].segs.size() == 1) views[i].width = lay->size().width;
            seg.layout = std::move(lay);
            ++laid_out;
        }
        return *seg.layout;
    }

    void invalidate_view(std::size_t i) {
        if (i < views.size()) {
            views[i].valid = false;
            views[i].segs.clear();
        }
    }
    void invalidate_all_views() {
        for (auto& v : views) {
            v.valid = false;
            v.segs.clear();
        }
    }

    // Re-scans from line `from`; lines up to `through` changed, later ones are
    // scanned until their starting state is what it was.
    void rescan(std::size_t from, std::size_t through) {
        // When an edit changes the state reaching the following lines, each later line takes the
        // new start state, loses its layout and is redrawn. This continues until a line's stored
        // state already equals the state reaching it.
        if (language != EditorLanguage::Sql) return;
        SqlScanState st = state_in[from];
        for (std::size_t i = from; i < line_count(); ++i) {
            if (i > from) {
                // Lines up to `through` are scanned regardless, since they are new or changed even
                // if their stored state happens to match.
                if (i > through && state_in[i] == st) break;
                if (!(state_in[i] == st)) {
                    state_in[i] = st;
                    invalidate_view(i);
                    damage_rows(i, i);
                }
            }
            st = scan_sql_line(line_text(i), st, nullptr);
            ++scanned;
        }
    }

    // Recomputes every start, scan state and view from the text. It runs when the language changes
    // or the text is adopted whole.
    void rebuild_lines() {
        starts.assign(1, 0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') starts.push_back(i + 1);
        }
        state_in.assign(starts.size(), SqlScanState{});
        views.clear();
        views.resize(starts.size());
        rescan(0, line_count() - 1);
    }

    // ---- editing ----
    // Replaces text[from, to) locally; writes to the document unless the edit came from it.
    void replace(std::size_t from, std::size_t to, std::string_view with, Origin origin) {
        from = clamp_index(from);
        to = clamp_index(std::max(from, to));
        // Only what differs: the smallest splice.
        std::size_t pre = 0;
        // Example: replacing "select" with "selext" matches the prefix "sele" and the suffix "t",
        // so only "c" is replaced by "x". The prefix is then moved back to a character boundary.
        const std::size_t old_len = to - from;
        while (pre < old_len && pre < with.size() && text[from + pre] == with[pre]) ++pre;
        while (pre > 0 && from + pre < text.size() && is_cont(text[from + pre])) --pre;
        // The suffix may not overlap the prefix on either side, and is likewise trimmed so the
        // splice does not end inside a sequence.
        std::size_t suf = 0;
        while (suf < old_len - pre && suf < with.size() - pre && text[to - 1 - suf] == with[with.size() - 1 - suf]) ++suf;
        while (suf > 0 && is_cont(text[to - suf])) --suf;
        const std::size_t a = from + pre, b = to - suf;
        const std::string_view ins = with.substr(pre, with.size() - pre - suf);
        if (a == b && ins.empty()) return;

        // Local and undo edits are written to the document; remote and load edits came from it.
        if (origin != Origin::Remote && origin != Origin::Load && doc && obj) {
            // The document and the editor agree here, so its index of the byte is ours.
            const auto idx = doc->index_of_byte(*obj, a);
            // The document counts characters, not bytes, so the deleted byte range is converted to
            // a scalar count.
            const std::size_t del = scalar_count(std::string_view(text).substr(a, b - a));
            // Without a document index for the byte, nothing is written there. For a written
            // splice, the patches the document records are taken at once, so pull_from does not
            // apply the edit a second time.
            if (idx) {
                (void)doc->splice_text(*obj, *idx, del, ins);
                (void)doc->take_patches();  // our own edit, already applied here
            }
        }

        // Lines la to lb are the ones the old range touched. Their starts after la give way to the
        // breaks in the inserted text, and later starts shift by delta. Example: inserting "x\ny"
        // at byte 2 of "ab\ncd" (starts {0,3}) gives la = lb = 0 and delta 3; start 3 becomes 6
        // and a new start 4 is inserted, giving {0,4,6}.
        const std::size_t la = line_of(a), lb = line_of(b);
        const std::size_t old_lines = line_count();
        text.replace(a, b - a, ins);
        const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(ins.size()) - static_cast<std::ptrdiff_t>(b - a);
        std::vector<std::size_t> fresh;
        for (std::size_t k = 0; k < ins.size(); ++k) {
            if (ins[k] == '\n') fresh.push_back(a + k + 1);
        }
        starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(la) + 1,
                     starts.begin() + static_cast<std::ptrdiff_t>(lb) + 1);
        for (std::size_t k = la + 1; k < starts.size(); ++k) {
            starts[k] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(starts[k]) + delta);
        }
        starts.insert(starts.begin() + static_cast<std::ptrdiff_t>(la) + 1, fresh.begin(), fresh.end());
        const auto first = static_cast<std::ptrdiff_t>(la) + 1;
        const auto removed = static_cast<std::ptrdiff_t>(lb - la);
        state_in.erase(state_in.begin() + first, state_in.begin() + first + removed);
        state_in.insert(state_in.begin() + first, fresh.size(), SqlScanState{});
        views.erase(views.begin() + first, views.begin() + first + removed);
        {
            std::vector<LineView> blank(fresh.size());
            views.insert(views.begin() + first, std::make_move_iterator(blank.begin()), std::make_move_iterator(blank.end()));
        }
        // Inserted lines get a state that cannot match, so the scan covers them.
        for (std::size_t k = 0; k < fresh.size(); ++k) state_in[la + 1 + k].depth = UINT32_MAX;
        invalidate_view(la);
        for (std::size_t k = 0; k < fresh.size(); ++k) invalidate_view(la + 1 + k);
        rescan(la, la + fresh.size());
        // With an unchanged line count, only the edited rows are redrawn. Otherwise every row
        // below moves and is damaged down to the bottom, and a change in the number of line-number
        // digits resizes the gutter, which forces a full repaint.
        if (line_count() == old_lines) damage_rows(la, la + fresh.size());
        else add_damage({rect.x0, row_top(la) - 1, rect.x1, rect.y1});
        if (std::to_string(line_count()).size() != std::to_string(old_lines).size()) damage_all();
        dirty = true;
        matches_stale = true;
        brackets_stale = true;
        // Only remote edits move the history; local and undo edits keep it themselves.
        if (origin == Origin::Remote) shift_history(a, b, ins.size());
    }

    // A remote edit replaced [a, b) by `n` bytes: keep the history applicable around it.
    void shift_history(std::size_t a, std::size_t b, std::size_t n) {
        // The region [ra, rb) is carried into each older step's coordinates. Walking back past a
        // step that lies wholly before the region moves the region by that step's removed length
        // minus its inserted length. Example: remote edit at 100–105, newest step replaced 2 bytes
        // with 10 at 20; in the older step's text the region is 92–97.
        const std::ptrdiff_t d = static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(b - a);
        // Positions at or after the end move by the change, positions strictly inside collapse to
        // its start, and positions at or before the start stay.
        auto shift = [&](std::size_t& v) {
            if (v >= b) v = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(v) + d);
            else if (v > a) v = a;
        };
        // Undo: newest first; the region moves to each older step's coordinates.
        std::size_t ra = a, rb = b;
        for (std::size_t k = undo.size(); k-- > 0;) {
            UndoStep& s = undo[k];
            const std::size_t s_end = s.from + s.inserted.size();
            // A step that lies wholly after the region moves by the change, and so do its
            // before-carets at or past the region.
            if (rb <= s.from) {
                for (std::size_t* v : {&s.caret_after, &s.anchor_after}) shift(*v);
                s.from = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s.from) + d);
                for (std::size_t* v : {&s.caret_before, &s.anchor_before}) {
                    if (*v >= rb) *v = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*v) + d);
                }
            } else if (ra >= s_end) {
                for (std::size_t* v : {&s.caret_after, &s.anchor_after}) shift(*v);
                const std::ptrdiff_t sd =
                    static_cast<std::ptrdiff_t>(s.removed.size()) - static_cast<std::ptrdiff_t>(s.inserted.size());
                ra = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(ra) + sd);
                rb = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(rb) + sd);
            } else {
                // The remote edit touched what this step wrote: undoing it (or anything older)
                // would overwrite someone else's text.
                undo.erase(undo.begin(), undo.begin() + static_cast<std::ptrdiff_t>(k) + 1);
                break;
            }
        }
        ra = a;
        rb = b;
        // For redo steps, `removed` is what currently stands in the text, so moving to the next
        // step's coordinates shifts the region by inserted minus removed.
        for (std::size_t k = redo.size(); k-- > 0;) {
            UndoStep& s = redo[k];
            const std::size_t s_end = s.from + s.removed.size();
            if (rb <= s.from) {
                s.from = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s.from) + d);
                for (std::size_t* v : {&s.caret_before, &s.anchor_before, &s.caret_after, &s.anchor_after}) shift(*v);
            } else if (ra >= s_end) {
                const std::ptrdiff_t sd =
                    static_cast<std::ptrdiff_t>(s.inserted.size()) - static_cast<std::ptrdiff_t>(s.removed.size());
                ra = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(ra) + sd);
                rb = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(rb) + sd);
            } else {
                redo.erase(redo.begin(), redo.begin() + static_cast<std::ptrdiff_t>(k) + 1);
                break;
            }
        }
        // A remote edit also ends typing merges, so the next keystroke starts a new undo step.
        coalesce = false;
    }

    // A user edit: replaces the selection (or [from, to)) and records it for undo.
    void edit(std::size_t from, std::size_t to, std::string_view with, UndoStep::Kind kind) {
        from = clamp_index(from);
        to = clamp_index(std::max(from, to));
        if (from == to && with.empty()) return;
        // Typing merges when it continues exactly where the last typed text ended and is not a
        // line break. Deleting merges when a pure deletion meets the last one from the right
        // (backspace) or at the same start (delete). Either way, coalesce must still be set from
        // the previous edit of the same kind.
        const bool merge = coalesce && !undo.empty() && undo.back().kind == kind && kind != UndoStep::Kind::Other &&
                           ((kind == UndoStep::Kind::Typing && from == to &&
                             undo.back().from + undo.back().inserted.size() == from && with != "\n") ||
                            (kind == UndoStep::Kind::Deleting && with.empty() &&
                             (to == undo.back().from || from == undo.back().from) && undo.back().inserted.empty()));
        UndoStep step;
        step.kind = kind;
        step.from = from;
        step.removed = text.substr(from, to - from);
        step.inserted = std::string(with);
        step.caret_before = caret;
        step.anchor_before = anchor;
        replace(from, to, with, Origin::Local);
        // The caret lands after the inserted text, with no selection.
        caret = anchor = from + with.size();
        step.caret_after = step.anchor_after = caret;
        if (merge) {
            UndoStep& last = undo.back();
            if (kind == UndoStep::Kind::Typing) {
                last.inserted += step.inserted;
            } else if (to == last.from) {  // backspace: the removed text grows to the left
                last.removed = step.removed + last.removed;
                last.from = from;
            } else {  // delete: grows to the right
                last.removed += step.removed;
            }
            last.caret_after = last.anchor_after = caret;
        } else {
            undo.push_back(std::move(step));
            // History keeps at most 1000 steps, dropping the oldest first.
            if (undo.size() > 1000) undo.erase(undo.begin());
        }
        // Any new edit empties redo.
        redo.clear();
        coalesce = kind != UndoStep::Kind::Other;
        after_caret_move();
    }

    void replace_selection(std::string_view with, UndoStep::Kind kind) {
        const auto [a, b] = std::minmax(caret, anchor);
        // Typing over a selection starts its own undo step.
        if (a != b) coalesce = false;
        edit(a, b, with, kind);
    }

    // Undo replaces a step's inserted text with its removed text and restores the earlier carets;
    // redo does the opposite. The carets are clamped to the current text.
    bool step_history(bool is_undo) {
        auto& from = is_undo ? undo : redo;
        auto& to = is_undo ? redo : undo;
        if (from.empty()) return false;
        UndoStep s = std::move(from.back());
        from.pop_back();
        if (is_undo) {
            replace(s.from, s.from + s.inserted.size(), s.removed, Origin::Undo);
            caret = clamp_index(s.caret_before);
            anchor = clamp_index(s.anchor_before);
        } else {
            replace(s.from, s.from + s.removed.size(), s.inserted, Origin::Undo);
            caret = clamp_index(s.caret_after);
            anchor = clamp_index(s.anchor_after);
        }
        to.push_back(std::move(s));
        coalesce = false;
        after_caret_move();
        return true;
    }

    // ---- caret ----
    void after_caret_move() {
        // The common tail of every caret change: the blink restarts, brackets go stale, the
        // document cursors are renewed and the caret is scrolled into view.
        restart_blink = true;
        brackets_stale = true;
        remember_anchors();
        reveal_caret();
    }

    void remember_anchors() {
        if (!doc || !obj) return;
        auto idx = [&](std::size_t byte) { return doc->index_of_byte(*obj, clamp_index(byte)); };
        if (auto i = idx(caret)) caret_anchor = doc->cursor_at(*obj, *i, vorn::doc::Gravity::Right);
        if (auto i = idx(anchor)) sel_anchor = doc->cursor_at(*obj, *i, vorn::doc::Gravity::Right);
    }

    // Segment of line i holding byte `b` (line-relative).
    std::size_t seg_of(std::size_t i, std::size_t b) {
        ensure_view(i);
        const auto& segs = views[i].segs;
        for (std::size_t k = 0; k < segs.size(); ++k) {
            // A byte at a piece's end belongs to the next piece, and the last piece takes anything
            // past its end, including the line end.
            if (b < segs[k].end || k + 1 == segs.size()) return k;
        }
        return 0;
    }

    // x of the caret before byte `at`, relative to the text origin (scroll not applied).
    double x_of(std::size_t at) {
        const std::size_t i = line_of(at);
        const std::size_t rel = at - line_start(i);
        const std::size_t k = seg_of(i, rel);
        const Segment& seg = views[i].segs[k];
        TextLayout& lay = seg_layout(i, k);
        return seg.x + lay.caret(rel - seg.start).strong.x0;
    }

    // Picks the last piece starting at or left of x, then asks its layout for the nearest index at
    // mid-height of the line.
    std::size_t index_at(std::size_t i, double x) {
        ensure_view(i);
        const auto& segs = views[i].segs;
        std::size_t k = 0;
        while (k + 1 < segs.size() && x >= segs[k + 1].x) ++k;
        TextLayout& lay = seg_layout(i, k);
        const Segment& seg = views[i].segs[k];
        return line_start(i) + seg.start + lay.index_at({x - seg.x, text_h / 2});
    }

    // Maps a point to a byte offset. Points above the first line or below the last clamp to those
    // lines, so clicks in the padding still land on text.
    std::size_t hit(Point p) {
        const double y = p.y - rect.y0 - kPad + scroll_y;
        const auto line = static_cast<std::size_t>(
            std::clamp(std::floor(y / lh), 0.0, static_cast<double>(line_count() - 1)));
        return index_at(line, p.x - text_x0() + scroll_x);
    }

    // At a line end the step crosses the line break as one byte. Inside a line it follows grapheme
    // boundaries, so a letter with a combining mark moves as one.
    std::size_t next_char(std::size_t at) {
        const std::size_t i = line_of(at);
        if (at >= line_end(i)) return std::min(text.size(), at + 1);
        const std::size_t rel = at - line_start(i);
        const std::size_t k = seg_of(i, rel);
        TextLayout& lay = seg_layout(i, k);
        const Segment& seg = views[i].segs[k];
        return line_start(i) + seg.start + lay.boundaries().next_grapheme(rel - seg.start);
    }
    // Uses the piece holding the byte before `at`, so a caret at a piece's start steps back into
    // the previous piece.
    std::size_t prev_char(std::size_t at) {
        const std::size_t i = line_of(at);
        if (at <= line_start(i)) return at == 0 ? 0 : at - 1;
        std::size_t rel = at - line_start(i);
        const std::size_t k = seg_of(i, rel - 1);
        TextLayout& lay = seg_layout(i, k);
        const Segment& seg = views[i].segs[k];
        return line_start(i) + seg.start + lay.boundaries().prev_grapheme(rel - seg.start);
    }
    // The layout's boundaries decide how much one backspace removes; at a line start it removes
    // the line break.
    std::size_t backspace_from(std::size_t at) {
        const std::size_t i = line_of(at);
        if (at <= line_start(i)) return at == 0 ? 0 : at - 1;
        const std::size_t rel = at - line_start(i);
        const std::size_t k = seg_of(i, rel - 1);
        TextLayout& lay = seg_layout(i, k);
        const Segment& seg = views[i].segs[k];
        return line_start(i) + seg.start + lay.boundaries().backspace_from(rel - seg.start);
    }
    // Skips non-word bytes, then one word: from the start of "  foo bar" it stops right after
    // "foo".
    std::size_t next_word(std::size_t at) const {
        std::size_t i = at;
        while (i < text.size() && !word_char(text, i)) ++i;
        while (i < text.size() && word_char(text, i)) ++i;
        return i;
    }
    std::size_t prev_word(std::size_t at) const {
        std::size_t i = at;
        while (i > 0 && !word_char(text, i - 1)) --i;
        while (i > 0 && word_char(text, i - 1)) --i;
        return i;
    }

    // Damages the rows spanned by the old and new selection, so an old highlight is erased. extend
    // keeps the anchor, for shift-selection and dragging.
    void set_caret(std::size_t at, bool extend) {
        const std::size_t old_line = line_of(caret);
        const bool had_sel = caret != anchor;
        caret = clamp_index(at);
        if (!extend) anchor = caret;
        coalesce = false;
        if (had_sel || caret != anchor) {
            damage_rows(std::min(old_line, line_of(anchor)), std::max(old_line, line_of(anchor)));
            damage_rows(line_of(caret), line_of(caret));
        } else {
            damage_rows(old_line, old_line);
            damage_rows(line_of(caret), line_of(caret));
        }
        after_caret_move();
    }

    // Scrolls vertically by the least amount that shows the caret row. Horizontally, it overshoots
    // the edge by 24 px.
    void reveal_caret() {
        if (rect.is_empty()) return;
        const std::size_t line = line_of(caret);
        const double top = static_cast<double>(line) * lh;
        const double view_h = rect.height() - 2 * kPad;
        const double old_y = scroll_y, old_x = scroll_x;
        if (top < scroll_y) scroll_y = top;
        else if (top + lh > scroll_y + view_h) scroll_y = top + lh - view_h;
        scroll_y = std::clamp(scroll_y, 0.0, max_scroll_y());
        const double x = x_of(caret);
        const double view_w = rect.x1 - text_x0() - 8;
        if (x < scroll_x) scroll_x = std::max(0.0, x - 24);
        else if (x > scroll_x + view_w) scroll_x = x - view_w + 24;
        if (old_y != scroll_y || old_x != scroll_x) damage_all();
    }

    // The widest line in view: how far sideways scrolling may go.
    double widest_in_view() {
        const std::size_t first = static_cast<std::size_t>(std::max(0.0, std::floor(scroll_y / lh)));
        const std::size_t last = std::min(line_count() - 1, first + static_cast<std::size_t>(rect.height() / lh) + 1);
        double w = 0;
        for (std::size_t i = first; i <= last && i < line_count(); ++i) {
            ensure_view(i);
            // Short lines report -1 until laid out, so their single piece is laid out here to
            // learn the width.
            if (views[i].width < 0) (void)seg_layout(i, 0);
            w = std::max(w, views[i].width);
        }
        return w;
    }

    void scroll_by(double dx, double dy) {
        const double old_y = scroll_y, old_x = scroll_x;
        scroll_y = std::clamp(scroll_y + dy, 0.0, max_scroll_y());
        if (dx != 0) {
            const double view_w = rect.x1 - text_x0() - 8;
            // The right limit is at least the current scroll, so shrinking content does not snap
            // the view back.
            scroll_x = std::clamp(scroll_x + dx, 0.0, std::max(scroll_x, widest_in_view() - view_w + 24));
        }
        if (old_y != scroll_y || old_x != scroll_x) damage_all();
    }

    std::string selected() const {
        const auto [a, b] = std::minmax(caret, anchor);
        return text.substr(a, b - a);
    }

    // ---- find ----
    void refresh_matches() {
        // ASCII case-insensitive search with non-overlapping matches: "aa" in "aaaa" is found at 0
        // and 2.
        if (!matches_stale) return;
        matches_stale = false;
        matches.clear();
        if (query.empty()) return;
        const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
        auto it = text.begin();
        for (;;) {
            it = std::search(it, text.end(), query.begin(), query.end(),
                             [&](char x, char y) { return lower(x) == lower(y); });
            if (it == text.end()) break;
            matches.push_back(static_cast<std::size_t>(it - text.begin()));
            it += static_cast<std::ptrdiff_t>(query.size());
        }
    }

    // Forward searches from one byte after a selection's start, skipping the selected match, and
    // wraps to the first match. Backward takes the last match before the selection start, wrapping
    // to the last. Example: matches {5, 20, 40} with selection 20–23 gives 40 forward and 5
    // backward.
    bool jump_match(bool forward) {
        refresh_matches();
        if (matches.empty()) {
            current_match.reset();
            return false;
        }
        const auto [a, b] = std::minmax(caret, anchor);
        std::size_t k = 0;
        if (forward) {
            const std::size_t from = a != b ? a + 1 : caret;
            auto it = std::lower_bound(matches.begin(), matches.end(), from);
            k = it == matches.end() ? 0 : static_cast<std::size_t>(it - matches.begin());
        } else {
            auto it = std::lower_bound(matches.begin(), matches.end(), a);
            k = it == matches.begin() ? matches.size() - 1 : static_cast<std::size_t>(it - matches.begin()) - 1;
        }
        current_match = k;
        anchor = matches[k];
        caret = matches[k] + query.size();
        after_caret_move();
        damage_all();
        return true;
    }

    // ---- brackets ----
    void refresh_brackets() {
        if (!brackets_stale) return;
        brackets_stale = false;
        brackets.reset();
        // Counts nesting of the same bracket kind only, starting from the bracket itself, and
        // gives up after kBracketReach bytes.
        auto match_at = [&](std::size_t at) -> std::optional<std::size_t> {
            if (at >= text.size()) return std::nullopt;
            static constexpr std::string_view open = "([{", close = ")]}";
            const char c = text[at];
            if (auto o = open.find(c); o != std::string_view::npos) {
                int depth = 0;
                for (std::size_t i = at; i < text.size() && i - at < kBracketReach; ++i) {
                    if (text[i] == c) ++depth;
                    else if (text[i] == close[o] && --depth == 0) return i;
                }
            } else if (auto cl = close.find(c); cl != std::string_view::npos) {
                int depth = 0;
                // Walks down from `at` itself; `i-- > 0` stops after byte 0 without wrapping
                // around.
                for (std::size_t i = at + 1; i-- > 0 && at - i < kBracketReach;) {
                    if (text[i] == c) ++depth;
                    else if (text[i] == open[cl] && --depth == 0) return i;
                }
            }
            return std::nullopt;
        };
        // A bracket at the caret wins over one just before it. With the caret right after ")" in
        // "(a)", that ")" is matched.
        if (auto m = match_at(caret)) brackets = std::pair{caret, *m};
        else if (caret > 0) {
            if (auto m2 = match_at(caret - 1)) brackets = std::pair{caret - 1, *m2};
        }
    }

    // ---- document ----
    void pull_from(vorn::doc::Document& doc);
    // Replaces the text wholesale without going through replace, so nothing is sent to the
    // document and the history is dropped.
    void adopt(std::string_view t) {
        text = valid_utf8(t);
        rebuild_lines();
        caret = clamp_index(std::min(caret, text.size()));
        anchor = clamp_index(std::min(anchor, text.size()));
        undo.clear();
        redo.clear();
        coalesce = false;
        matches_stale = brackets_stale = true;
        dirty = true;
        damage_all();
    }
};

// ---- construction ----

CodeEditor::CodeEditor() : impl_(std::make_unique<Impl>()) {}
CodeEditor::~CodeEditor() = default;
CodeEditor::CodeEditor(CodeEditor&&) noexcept = default;
CodeEditor& CodeEditor::operator=(CodeEditor&&) noexcept = default;

CodeEditor CodeEditor::local() { return CodeEditor(); }

CodeEditor&& CodeEditor::with_language(EditorLanguage language) && {
    with_language(language);
    return std::move(*this);
}
// A language change rebuilds every line table, so the scan states match the new language.
CodeEditor& CodeEditor::with_language(EditorLanguage language) & {
    impl_->language = language;
    impl_->rebuild_lines();
    return *this;
}
CodeEditor&& CodeEditor::with_id(std::string id) && {
    impl_->id = std::move(id);
    return std::move(*this);
}
CodeEditor& CodeEditor::with_id(std::string id) & {
    impl_->id = std::move(id);
    return *this;
}
const std::string& CodeEditor::id() const { return impl_->id; }
const std::string& CodeEditor::text() const { return impl_->text; }

// Pulls pending document changes first, so the replacement covers the current text. replace trims
// it to the differing span, and the change is one Other step with merging cut off on both sides.
void CodeEditor::set_text(std::string_view text) {
    Impl& m = *impl_;
    if (m.doc) m.pull_from(*m.doc);
    m.coalesce = false;
    m.edit(0, m.text.size(), valid_utf8(text), UndoStep::Kind::Other);
    m.coalesce = false;
}

// ---- binding ----

void CodeEditor::bind_text(vorn::doc::Document& doc, const vorn::doc::ObjId& text) {
    // Rebinding to the same object does nothing. Otherwise patch recording is turned on and stale
    // patches are dropped. The document's text replaces the editor's if it differs, which clears
    // the history, and cursors are then set for the caret and anchor.
    Impl& m = *impl_;
    if (m.doc == &doc && m.obj && *m.obj == text) return;
    m.doc = &doc;
    m.obj = text;
    doc.record_patches(true);
    (void)doc.take_patches();
    const std::string current = doc.text(text);
    if (current != m.text) m.adopt(current);
    m.remember_anchors();
}

void CodeEditor::unbind() {
    impl_->doc = nullptr;
    impl_->obj.reset();
    impl_->caret_anchor.reset();
    impl_->sel_anchor.reset();
}

bool CodeEditor::is_bound() const { return impl_->doc && impl_->obj; }

void CodeEditor::Impl::pull_from(vorn::doc::Document& doc) {
    Impl& m = *this;
    if (m.doc != &doc || !m.obj) return;
    // Patches arrive in document order, each in positions of the text as left by the earlier ones.
    // They are folded into a sorted list of disjoint regions, each giving its span in the editor's
    // old text and in the new text.
    const auto patches = doc.take_patches();
    const vorn::doc::ObjId obj = *m.obj;
    // What changed, as disjoint regions in old and new scalar positions.
    struct Region {
        std::size_t old_a, old_b, new_a, new_b;
    };
    std::vector<Region> regions;
    bool reset = false, touched = false;
    // Net growth of the regions before k, used to map a new position between regions back to the
    // old text.
    auto offset_before = [&](std::size_t k) {
        std::ptrdiff_t off = 0;
        for (std::size_t j = 0; j < k; ++j) {
            off += static_cast<std::ptrdiff_t>(regions[j].new_b - regions[j].new_a) -
                   static_cast<std::ptrdiff_t>(regions[j].old_b - regions[j].old_a);
        }
        return off;
    };
    auto to_old = [&](std::size_t pos, std::size_t k) {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(pos) - offset_before(k));
    };
    for (const auto& p : patches) {
        if (p.kind == vorn::doc::Patch::Kind::Reset && (p.obj == obj || p.obj == vorn::doc::ROOT)) reset = true;
        // Beyond 64 regions, collecting stops; adds_up then fails and the whole text is compared
        // instead.
        if (p.obj != obj || regions.size() > 64) continue;
        const bool ins = p.kind == vorn::doc::Patch::Kind::Insert;
        if (!ins && p.kind != vorn::doc::Patch::Kind::Delete) continue;
        touched = true;
        const std::size_t i = p.index, c = p.count;
        // An insertion is the empty span at its index, and a deletion spans its count.
        const std::size_t lo = i, hi = ins ? i : i + c;
        // Regions touching [lo, hi] merge with the change.
        std::size_t k0 = 0;
        while (k0 < regions.size() && regions[k0].new_b < lo) ++k0;
        std::size_t k1 = k0;
        while (k1 < regions.size() && regions[k1].new_a <= hi) ++k1;
        Region r;
        // Example: in "0123456789", inserting 3 at 4 gives the region old 4–4, new 4–7. A
        // following delete of 2 at 6 touches it and merges into old 4–5, new 4–6: the old "4"
        // became two new characters.
        if (k0 == k1) {
            r = {to_old(lo, k0), to_old(hi, k0), lo, hi};
        } else {
            const Region& f = regions[k0];
            const Region& l = regions[k1 - 1];
            r.new_a = std::min(lo, f.new_a);
            r.old_a = r.new_a == f.new_a ? f.old_a : to_old(r.new_a, k0);
            r.new_b = std::max(hi, l.new_b);
            r.old_b = r.new_b == l.new_b ? l.old_b : to_old(r.new_b, k1);
        }
        const std::ptrdiff_t d = ins ? static_cast<std::ptrdiff_t>(c) : -static_cast<std::ptrdiff_t>(c);
        r.new_b = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r.new_b) + d);
        regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(k0), regions.begin() + static_cast<std::ptrdiff_t>(k1));
        regions.insert(regions.begin() + static_cast<std::ptrdiff_t>(k0), r);
        for (std::size_t k = k0 + 1; k < regions.size(); ++k) {
            regions[k].new_a = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(regions[k].new_a) + d);
            regions[k].new_b = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(regions[k].new_b) + d);
        }
    }
    // Nothing for this object and no reset, so the text is already current.
    if (!touched && !reset) return;
    const std::size_t old_caret = m.caret, old_anchor = m.anchor;
    const std::size_t old_len = scalar_count(m.text);
    std::ptrdiff_t net = 0;
    for (const auto& r : regions) {
        net += static_cast<std::ptrdiff_t>(r.new_b - r.new_a) - static_cast<std::ptrdiff_t>(r.old_b - r.old_a);
    }
    // The regions are trusted only if no reset came, they fit inside the old text, and the old
    // length plus their net growth equals the document's length.
    const bool adds_up = !reset && regions.size() <= 64 && !regions.empty() &&
                         regions.back().old_b <= old_len &&
                         static_cast<std::ptrdiff_t>(old_len) + net == static_cast<std::ptrdiff_t>(doc.length(obj));
    if (!adds_up) {
        // Patches do not add up: compare the whole text once.
        const std::string now = valid_utf8(doc.text(obj));
        // Bytes that are equal at both ends are left alone, so only the differing middle is
        // replaced.
        std::size_t a = 0;
        while (a < now.size() && a < m.text.size() && now[a] == m.text[a]) ++a;
        std::size_t s = 0;
        while (s < now.size() - a && s < m.text.size() - a && now[now.size() - 1 - s] == m.text[m.text.size() - 1 - s]) ++s;
        m.replace(a, m.text.size() - s, std::string_view(now).substr(a, now.size() - a - s), Origin::Remote);
    } else {
        // From the last region back, so earlier positions stay valid.
        for (std::size_t k = regions.size(); k-- > 0;) {
            const Region& r = regions[k];
            // Region bounds are scalar positions in the old text. The end is counted from ba, so
            // the text is not scanned again from its start.
            const std::size_t ba = byte_of_scalar(m.text, r.old_a);
            const std::size_t bb = ba + byte_of_scalar(std::string_view(m.text).substr(ba), r.old_b - r.old_a);
            m.replace(ba, bb, doc.text_range(obj, r.new_a, r.new_b - r.new_a), Origin::Remote);
        }
    }
    // Caret and selection stay on their characters.
    auto place = [&](const std::optional<vorn::doc::Cursor>& c, std::size_t fallback) {
        // Without a cursor, or when the document cannot place it, the old byte offset is kept,
        // clamped to the new text.
        if (c) {
            if (auto idx = doc.cursor_position(obj, *c)) {
                if (auto byte = doc.byte_offset(obj, *idx)) return m.clamp_index(*byte);
            }
        }
        return m.clamp_index(std::min(fallback, m.text.size()));
    };
    m.caret = place(m.caret_anchor, old_caret);
    m.anchor = place(m.sel_anchor, old_anchor);
    m.restart_blink = true;
    m.remember_anchors();
    m.brackets_stale = true;
}

void CodeEditor::pull(vorn::doc::Document& doc) { impl_->pull_from(doc); }

// Reports whether the text changed since the last call, and clears the flag.
bool CodeEditor::take_dirty() { return std::exchange(impl_->dirty, false); }

// ---- geometry ----

void CodeEditor::set_rect(const Rect& rect) {
    Impl& m = *impl_;
    m.rect = rect;
    bounds_ = rect;
    // Clamps the scroll to the new size, so a taller widget does not stay scrolled past the end.
    m.scroll_y = std::clamp(m.scroll_y, 0.0, m.max_scroll_y());
}
Rect CodeEditor::rect() const { return impl_->rect; }
Rect CodeEditor::bounds() const { return impl_->rect; }
double CodeEditor::line_height() const { return impl_->lh; }
double CodeEditor::font_size() const { return impl_->font.px; }
double CodeEditor::content_height() const { return impl_->content_height(); }
double CodeEditor::scroll_y() const { return impl_->scroll_y; }
double CodeEditor::scroll_x() const { return impl_->scroll_x; }
std::size_t CodeEditor::lines_laid_out() const { return impl_->laid_out; }
std::size_t CodeEditor::lines_scanned() const { return impl_->scanned; }

// Asks for the full content height unless a height is given. The width comes from the request, or
// 400 when the request has none.
Size CodeEditor::measure(const MeasureRequest& req) {
    const double h = impl_->content_height() + 2 * kPad;
    return {req.known_width.value_or(req.available_width.value_or(400)), req.known_height.value_or(h)};
}

void CodeEditor::apply_layout(const Rect& rect) { set_rect(rect); }

// ---- selection API ----

std::size_t CodeEditor::caret() const { return impl_->caret; }
std::size_t CodeEditor::anchor() const { return impl_->anchor; }
bool CodeEditor::has_selection() const { return impl_->caret != impl_->anchor; }
std::string CodeEditor::selected_text() const { return impl_->selected(); }
void CodeEditor::set_selection(std::size_t anchor, std::size_t caret) {
    Impl& m = *impl_;
    m.anchor = m.clamp_index(anchor);
    m.caret = m.clamp_index(caret);
    m.coalesce = false;
    m.after_caret_move();
}
void CodeEditor::select_all() { set_selection(0, impl_->text.size()); }
bool CodeEditor::undo() { return impl_->step_history(true); }
bool CodeEditor::redo() { return impl_->step_history(false); }

// ---- find API ----

void CodeEditor::open_find(std::string_view query) {
    // The query is, in order of preference: the argument, a single-line selection, then the
    // previous query.
    Impl& m = *impl_;
    m.find_open = true;
    m.find_focus = true;
    std::string q(query);
    if (q.empty() && m.caret != m.anchor && m.selected().find('\n') == std::string::npos) q = m.selected();
    if (q.empty()) q = m.query;
    m.find_field.set_text(q);
    m.find_field.select_all();
    m.find_field.set_focused(true);
    set_find_query(q);
    m.damage_all();
}
void CodeEditor::close_find() {
    Impl& m = *impl_;
    m.find_open = false;
    m.find_focus = false;
    m.find_field.set_focused(false);
    m.current_match.reset();
    m.damage_all();
}
bool CodeEditor::find_open() const { return impl_->find_open; }
// Selects the first match at or after the selection start, wrapping to the first match. With no
// match, the selection is left as it was.
void CodeEditor::set_find_query(std::string_view query) {
    Impl& m = *impl_;
    m.query = std::string(query);
    m.matches_stale = true;
    m.refresh_matches();
    m.current_match.reset();
    if (!m.matches.empty()) {
        // From where the search started: the selection's start.
        const std::size_t from = std::min(m.caret, m.anchor);
        auto it = std::lower_bound(m.matches.begin(), m.matches.end(), from);
        const std::size_t k = it == m.matches.end() ? 0 : static_cast<std::size_t>(it - m.matches.begin());
        m.current_match = k;
        m.anchor = m.matches[k];
        m.caret = m.matches[k] + m.query.size();
        m.after_caret_move();
    }
    m.damage_all();
}
bool CodeEditor::find_next() { return impl_->jump_match(true); }
bool CodeEditor::find_previous() { return impl_->jump_match(false); }
std::size_t CodeEditor::match_count() const {
    impl_->refresh_matches();
    return impl_->matches.size();
}

// ---- drawing ----

void CodeEditor::draw(PaintContext& cx) { draw_embedded(cx); }

void CodeEditor::draw_embedded(PaintContext& cx) {
    Impl& m = *impl_;
    // A new theme (different darkness or primary colour) drops every layout, because SQL colours
    // are baked into them.
    if (!m.have_theme || m.theme_dark != cx.theme.dark || !(m.theme.primary == cx.theme.primary)) {
        m.theme = cx.theme;
        m.theme_dark = cx.theme.dark;
        m.have_theme = true;
        m.invalidate_all_views();
    }
    // The blink epoch is the frame time of the first draw after a caret move, so the caret is
    // visible in the frames right after.
    if (m.restart_blink) {
        m.blink_epoch = cx.now;
        m.restart_blink = false;
    }
    const Theme& th = cx.theme;
    const Rect r = m.rect;
    if (r.is_empty()) return;
    Scene& sc = cx.scene;
    auto clip = ScopedLayer::clip(sc, r);
    sc.fill_rect(r, th.code_background);
    const double gw = m.gutter_width();
    const Rect gutter{r.x0, r.y0, r.x0 + gw, r.y1};
    sc.fill_rect(gutter, mix(th.code_background, th.dark ? kBlack : kWhite, th.dark ? 0.18 : 0.45));
    sc.fill_rect({gutter.x1 - 1, r.y0, gutter.x1, r.y1}, th.border);

    const std::size_t n = m.line_count();
    // Visible rows run from the scroll position to one row past the bottom edge, clamped to the
    // text's lines. Scroll 100 with lh 20 starts at floor(96 / 20) = 4.
    const double first_f = std::floor((m.scroll_y - kPad) / m.lh);
    const std::size_t first = static_cast<std::size_t>(std::clamp(first_f, 0.0, static_cast<double>(n - 1)));
    const std::size_t last = std::min(n - 1, static_cast<std::size_t>(std::max(0.0, std::ceil((m.scroll_y + r.height()) / m.lh))));
    const std::size_t caret_line = m.line_of(m.caret);
    const auto [sel_a, sel_b] = std::minmax(m.caret, m.anchor);
    const double tx = m.text_x0() - m.scroll_x;
    const double text_dy = (m.lh - m.text_h) / 2;
    m.refresh_brackets();
    if (m.find_open) m.refresh_matches();

    // Gutter: line numbers, the current one in the text colour.
    for (std::size_t i = first; i <= last; ++i) {
        const double top = m.row_top(i);
        const std::string num = std::to_string(i + 1);
        const double w = static_cast<double>(num.size()) * m.adv;
        cx.text.draw_text(sc, num, gutter.x1 - 10 - w, top + text_dy, m.font,
                          i == caret_line ? th.text : th.muted_text);
    }

    std::optional<ScopedLayer> text_clip;
    text_clip.emplace(ScopedLayer::clip(sc, {gutter.x1, r.y0, r.x1, r.y1}));
    // The current line is tinted only when the editor is focused and there is no selection.
    if (sel_a == sel_b && m.focused) {
        sc.fill_rect({gutter.x1, m.row_top(caret_line), r.x1, m.row_top(caret_line) + m.lh}, th.highlight.with_alpha(th.dark ? 22 : 16));
    }
    // Highlights over [a, b) of the text on the lines in view.
    auto paint_range = [&](std::size_t a, std::size_t b, Color c) {
        if (a >= b) return;
        const std::size_t la = m.line_of(a), lb = m.line_of(b);
        for (std::size_t i = std::max(la, first); i <= std::min(lb, last); ++i) {
            // Each line takes the part of [a, b) it holds. x comes from the layouts, so tabs and
            // wide characters are covered correctly.
            const std::size_t ls = m.line_start(i), le = m.line_end(i);
            const std::size_t s = std::max(a, ls), e = std::min(b, le);
            double x0 = m.x_of(s), x1 = m.x_of(e);
            if (b > le && i < lb) x1 += m.adv / 2;  // the selected line break
            if (x1 <= x0) continue;
            sc.fill_rect({tx + x0, m.row_top(i), tx + x1, m.row_top(i) + m.lh}, c);
        }
    };
    if (m.find_open && !m.query.empty()) {
        const std::size_t lo = m.line_start(first), hi = m.line_end(last);
        // Starts one query length before the first visible line, so a match that begins above the
        // view and runs into it is still painted.
        auto it = std::lower_bound(m.matches.begin(), m.matches.end(), lo >= m.query.size() ? lo - m.query.size() : 0);
        for (; it != m.matches.end() && *it <= hi; ++it) {
            // The current match is found by its offset and drawn stronger than the others.
            const bool current = m.current_match && m.matches[*m.current_match] == *it;
            paint_range(*it, *it + m.query.size(), th.warning.with_alpha(current ? 150 : 70));
        }
    }
    if (sel_a != sel_b) paint_range(sel_a, sel_b, th.primary.with_alpha(m.focused ? 90 : 50));
    if (m.brackets) {
        for (std::size_t at : {m.brackets->first, m.brackets->second}) {
            const std::size_t i = m.line_of(at);
            if (i < first || i > last) continue;
            // The box spans one character, from the bracket to the next grapheme boundary.
            const double x0 = m.x_of(at), x1 = m.x_of(m.next_char(at));
            sc.stroke_rect({tx + x0, m.row_top(i) + 1, tx + x1, m.row_top(i) + m.lh - 1}, th.accent(), Stroke{1.0});
        }
    }
    // Text: only the lines and pieces in view.
    const double view_x0 = m.scroll_x - 8, view_x1 = m.scroll_x + r.width();
    for (std::size_t i = first; i <= last; ++i) {
        m.ensure_view(i);
        const double top = m.row_top(i) + text_dy;
        for (std::size_t k = 0; k < m.views[i].segs.size(); ++k) {
            const Segment& seg = m.views[i].segs[k];
            // The last piece runs right without limit. Pieces wholly left of the view (with 8 px
            // slack) or right of it are skipped and never laid out.
            const double seg_x1 = k + 1 < m.views[i].segs.size() ? m.views[i].segs[k + 1].x : 1e18;
            if (seg_x1 < view_x0 || seg.x > view_x1) continue;
            TextLayout& lay = m.seg_layout(i, k);
            lay.draw(sc, {tx + m.views[i].segs[k].x, top}, th.text);
        }
    }
    // Caret, and the input method's composition at it.
    const double cxp = tx + m.x_of(m.caret);
    const double ctop = m.row_top(caret_line);
    double caret_x = cxp;
    // The composition is drawn over the text at the caret with an underline, and covers the
    // following text rather than moving it. The caret sits at the input method's cursor inside it.
    if (!m.preedit.empty()) {
        const TextSize ps = cx.text.measure(m.preedit, m.font);
        sc.fill_rect({cxp, ctop, cxp + ps.width, ctop + m.lh}, th.code_background);
        cx.text.draw_text(sc, m.preedit, cxp, ctop + text_dy, m.font, th.text);
        sc.fill_rect({cxp, ctop + m.lh - 2, cxp + ps.width, ctop + m.lh - 1}, th.text);
        caret_x = cxp + cx.text.caret_x(m.preedit, m.font, static_cast<std::size_t>(std::max(0, m.preedit_cursor)));
    }
    // Kept for ime_cursor_rect even when the caret is not drawn.
    m.caret_rect = Rect{caret_x, ctop + 1, caret_x + 1.5, ctop + m.lh - 1};
    if (m.focused && !m.find_focus && cx.window_active) {
        // Elapsed time is clamped at zero, and even phases draw the caret. A wake-up is requested
        // for the next phase change, for the caret's area only: 1200 ms in is phase 2, which draws
        // and wakes at 1590 ms.
        const auto elapsed = std::max(cx.now - m.blink_epoch, Clock::duration::zero());
        const auto phase = elapsed / kBlink;
        if (phase % 2 == 0) sc.fill_rect(*m.caret_rect, th.text);
        cx.wake_at(m.blink_epoch + (phase + 1) * kBlink, m.caret_rect->inflate(1, 1));
    }
    text_clip.reset();

    if (m.find_open) {
        // At most 300 px wide, placed top-right; handle_event uses the same rectangle for hit
        // tests.
        const double w = std::min(300.0, r.width() - 16);
        const Rect bar{r.x1 - w - 8, r.y0 + 6, r.x1 - 8, r.y0 + 6 + 30};
        sc.fill_rounded_rect(bar, 6, th.raised_surface);
        sc.stroke_rounded_rect(bar, 6, m.find_focus ? th.primary : th.border, Stroke{1.0});
        // The counter is empty for an empty query and "No results" in the error colour when
        // nothing matches. Otherwise it reads like "3 of 12", with the current match 1-based and 0
        // when none is current.
        std::string count;
        if (m.query.empty()) count = "";
        else if (m.matches.empty()) count = "No results";
        else count = std::to_string(m.current_match ? *m.current_match + 1 : 0) + " of " + std::to_string(m.matches.size());
        const TextSize cs = cx.text.measure(count, 12);
        cx.text.draw_text(sc, count, bar.x1 - 8 - cs.width, bar.y0 + (bar.height() - cs.height) / 2, 12,
                          m.matches.empty() && !m.query.empty() ? th.error : th.muted_text);
        m.find_field.apply_layout_external({bar.x0 + 8, bar.y0 + 4, bar.x1 - 16 - cs.width, bar.y1 - 4});
        m.find_field.draw(cx);
    }
}

// ---- input ----

void CodeEditor::handle_event(EventContext& cx, const Event& event) {
    Impl& m = *impl_;
    m.damage.reset();
    m.damage_everything = false;
    // Whatever arrived since the last pull comes first, so positions below are current.
    if (m.doc) m.pull_from(*m.doc);
    const std::size_t caret_before = m.caret, anchor_before = m.anchor;
    const Modifiers& mods = cx.modifiers();

    auto consume = [&] { cx.consume(); };

    if (auto* p = std::get_if<PointerPress>(&event)) {
        // Presses outside the widget are left to others, unconsumed.
        if (!m.rect.contains(p->position)) return;
        if (m.find_open) {
            const double w = std::min(300.0, m.rect.width() - 16);
            const Rect bar{m.rect.x1 - w - 8, m.rect.y0 + 6, m.rect.x1 - 8, m.rect.y0 + 36};
            if (bar.contains(p->position)) {
                // A click in the find bar goes to the find field, and the field takes keyboard
                // focus.
                if (!m.focused) cx.request_focus(this);
                m.find_focus = true;
                m.find_field.set_focused(true);
                m.find_field.handle_event(cx, event);
                cx.consume();
                cx.damage(m.rect);
                return;
            }
        }
        if (m.find_focus) {
            m.find_focus = false;
            m.find_field.set_focused(false);
            m.damage_all();
        }
        if (!m.focused) cx.request_focus(this);
        // A secondary press only takes focus: the caret and selection stay, and the event is not
        // consumed.
        if (p->button == PointerButton::Secondary) return;
        if (p->position.x < m.rect.x0 + m.gutter_width()) {
            // A click in the gutter selects the line.
            const std::size_t at = m.hit(p->position);
            const std::size_t i = m.line_of(at);
            m.anchor = m.line_start(i);
            // Selects the whole line including its break; the last line ends at the text end.
            m.caret = i + 1 < m.line_count() ? m.line_start(i + 1) : m.line_end(i);
            m.after_caret_move();
            m.damage_all();
            m.dragging = true;
            consume();
        } else {
            const std::size_t at = m.hit(p->position);
            // A middle press pastes the primary selection at the point as one Other step.
            if (p->button == PointerButton::Middle) {
                m.set_caret(at, false);
                const std::string t = clean_input(cx.clipboard().primary_text());
                if (!t.empty()) m.replace_selection(t, UndoStep::Kind::Other);
            } else if (p->click_count >= 3) {
                const std::size_t i = m.line_of(at);
                m.anchor = m.line_start(i);
                m.caret = i + 1 < m.line_count() ? m.line_start(i + 1) : m.line_end(i);
                m.after_caret_move();
                m.damage_all();
            } else if (p->click_count == 2) {
                std::size_t a = at, b = at;
                // Selects the word under the point, or the word ending right at it. Elsewhere it
                // leaves an empty selection at the point.
                if (at < m.text.size() && word_char(m.text, at)) {
                    while (a > 0 && word_char(m.text, a - 1)) --a;
                    while (b < m.text.size() && word_char(m.text, b)) ++b;
                } else if (at > 0 && word_char(m.text, at - 1)) {
                    a = m.prev_word(at);
                }
                m.anchor = a;
                m.caret = b;
                m.after_caret_move();
                m.damage_all();
            } else {
                m.set_caret(at, mods.shift);
                m.dragging = true;
            }
            m.goal_x.reset();
            consume();
        }
    } else if (auto* mv = std::get_if<PointerMove>(&event)) {
        if (!m.dragging) {
            cx.damage_nothing();
            return;
        }
        // Dragging past the edges scrolls.
        if (mv->position.y < m.rect.y0) m.scroll_by(0, -m.lh);
        // Each move event past an edge scrolls one row, so a pointer held still outside the widget
        // does not keep scrolling.
        if (mv->position.y > m.rect.y1) m.scroll_by(0, m.lh);
        m.set_caret(m.hit(mv->position), true);
        consume();
    } else if (std::get_if<PointerRelease>(&event)) {
        if (!m.dragging) {
            cx.damage_nothing();
            return;
        }
        m.dragging = false;
        // A drag that ends with a selection copies it to the primary selection.
        if (m.caret != m.anchor) cx.clipboard().set_primary_text(m.selected());
        consume();
        cx.damage_nothing();
        return;
    } else if (auto* w = std::get_if<Wheel>(&event)) {
        if (!m.rect.contains(w->position)) return;
        // A line unit scrolls three rows, and pixels are used as given; positive dy scrolls up.
        // With shift and purely vertical movement, scrolling turns sideways.
        const double unit = w->unit == WheelUnit::Lines ? 3 * m.lh : 1.0;
        double dx = w->dx * unit, dy = -w->dy * unit;
        if (mods.shift && dx == 0) std::swap(dx, dy);
        m.scroll_by(dx, dy);
        consume();
    } else if (auto* tc = std::get_if<TextCommit>(&event)) {
        if (!m.focused) return;
        // With the find field focused, committed text edits the query and reruns the search.
        if (m.find_focus) {
            m.find_field.handle_event(cx, event);
            if (m.find_field.take_changed()) set_find_query(m.find_field.text());
            consume();
            m.damage_all();
        } else {
            // Committing ends any composition, and the typed text merges into the previous typing
            // step where it can.
            m.preedit.clear();
            const std::string t = clean_input(tc->text);
            if (!t.empty()) m.replace_selection(t, UndoStep::Kind::Typing);
            consume();
        }
    } else if (auto* pe = std::get_if<TextPreedit>(&event)) {
        if (!m.focused) return;
        if (m.find_focus) {
            m.find_field.handle_event(cx, event);
        } else {
            m.preedit = clean_input(pe->text);
            // The composition is kept to one line.
            std::erase(m.preedit, '\n');
            // The input method counts characters; the caret is drawn at a byte.
            const glong chars = g_utf8_strlen(m.preedit.c_str(), static_cast<gssize>(m.preedit.size()));
            const glong at = std::clamp<glong>(pe->cursor, 0, chars);
            // Example: character cursor 2 in "éa" is byte 3.
            m.preedit_cursor = static_cast<int>(g_utf8_offset_to_pointer(m.preedit.c_str(), at) - m.preedit.c_str());
            m.damage_rows(m.line_of(m.caret), m.line_of(m.caret));
        }
        consume();
    } else if (auto* kp = std::get_if<KeyPress>(&event)) {
        if (!m.focused) return;
        const Key& key = kp->key;
        const bool cmd = mods.command();
        // Command+F opens find even while the find field has focus.
        if (cmd && !mods.shift && key.is("f")) {
            open_find();
            consume();
        } else if (m.find_open && (key.is(NamedKey::F3) || (m.find_focus && key.is(NamedKey::Enter)))) {
            // F3, or Enter in the find field, goes to the next match; with shift it goes to the
            // previous one.
            m.jump_match(!mods.shift);
            consume();
        } else if (m.find_open && key.is(NamedKey::Escape)) {
            close_find();
            consume();
        } else if (m.find_focus) {
            m.find_field.handle_event(cx, event);
            if (m.find_field.take_changed()) set_find_query(m.find_field.text());
            if (cx.consumed()) m.damage_all();
        } else {
            const bool extend = mods.shift;
            const bool word = mods.ctrl || mods.alt;
            // Every caret move clears goal_x unless a vertical move asks to keep it.
            auto move = [&](std::size_t to, bool keep_goal = false) {
                const std::optional<double> goal = m.goal_x;
                m.set_caret(to, extend);
                if (keep_goal) m.goal_x = goal;
                else m.goal_x.reset();
                consume();
            };
            // Moves by whole rows at the remembered x, so passing through a short line and beyond
            // brings the caret back to the same x. Going past the first or last line moves to the
            // text's start or end.
            auto vertical = [&](long lines) {
                const std::size_t line = m.line_of(m.caret);
                if (!m.goal_x) m.goal_x = m.x_of(m.caret);
                const long target = static_cast<long>(line) + lines;
                if (target < 0) return move(0, true);
                if (target >= static_cast<long>(m.line_count())) return move(m.text.size(), true);
                move(m.index_at(static_cast<std::size_t>(target), *m.goal_x), true);
            };
            const auto [sa, sb] = std::minmax(m.caret, m.anchor);
            // One page is the number of rows that fit, minus one, and at least 1: a 400 px widget
            // with lh 20 gives 19 − 1 = 18.
            const long page = std::max(1L, static_cast<long>((m.rect.height() - 2 * kPad) / m.lh) - 1);
            if (key.is(NamedKey::ArrowLeft)) {
                // With a selection and no shift, the arrow collapses the selection to that side
                // instead of moving.
                if (sa != sb && !extend) move(sa);
                else move(word ? m.prev_word(m.caret) : m.prev_char(m.caret));
            } else if (key.is(NamedKey::ArrowRight)) {
                if (sa != sb && !extend) move(sb);
                else move(word ? m.next_word(m.caret) : m.next_char(m.caret));
            } else if (key.is(NamedKey::ArrowUp)) {
                // Ctrl+Up and Ctrl+Down scroll one row without moving the caret.
                if (mods.ctrl) {
                    m.scroll_by(0, -m.lh);
                    consume();
                } else vertical(-1);
            } else if (key.is(NamedKey::ArrowDown)) {
                if (mods.ctrl) {
                    m.scroll_by(0, m.lh);
                    consume();
                } else vertical(1);
            } else if (key.is(NamedKey::PageUp)) {
                // Page keys scroll the view and move the caret by the same number of rows.
                m.scroll_by(0, -static_cast<double>(page) * m.lh);
                vertical(-page);
            } else if (key.is(NamedKey::PageDown)) {
                m.scroll_by(0, static_cast<double>(page) * m.lh);
                vertical(page);
            } else if (key.is(NamedKey::Home)) {
                if (mods.ctrl) move(0);
                else {
                    // First the indentation's end, then the line's start.
                    const std::size_t i = m.line_of(m.caret);
                    std::size_t s = m.line_start(i);
                    while (s < m.line_end(i) && (m.text[s] == ' ' || m.text[s] == '\t')) ++s;
                    move(m.caret == s ? m.line_start(i) : s);
                }
            } else if (key.is(NamedKey::End)) {
                move(mods.ctrl ? m.text.size() : m.line_end(m.line_of(m.caret)));
            } else if (key.is(NamedKey::Backspace)) {
                // With a selection, Backspace deletes it as its own step. Otherwise it deletes one
                // grapheme before the caret, or one word with ctrl or alt, as a merging deletion.
                if (sa != sb) m.replace_selection("", UndoStep::Kind::Other);
                else if (m.caret > 0) {
                    const std::size_t from = word ? m.prev_word(m.caret) : m.backspace_from(m.caret);
                    m.edit(from, m.caret, "", UndoStep::Kind::Deleting);
                }
                consume();
            } else if (key.is(NamedKey::Delete)) {
                if (sa != sb) m.replace_selection("", UndoStep::Kind::Other);
                else if (m.caret < m.text.size()) {
                    const std::size_t to = word ? m.next_word(m.caret) : m.next_char(m.caret);
                    m.edit(m.caret, to, "", UndoStep::Kind::Deleting);
                }
                consume();
            } else if (key.is(NamedKey::Enter) && !cmd) {
                // Keep the indentation of the line.
                const std::size_t i = m.line_of(sa);
                // Copies the blanks at the start of the line, up to the selection start only:
                // Enter before "x" in "    x" inserts "\n    ".
                std::size_t s = m.line_start(i);
                std::string ins = "\n";
                while (s < sa && (m.text[s] == ' ' || m.text[s] == '\t')) ins += m.text[s++];
                m.coalesce = false;
                m.replace_selection(ins, UndoStep::Kind::Other);
                consume();
            } else if (key.is(NamedKey::Tab) && !cmd) {
                // A selection ending at a line start does not include that line. With shift, or
                // across several lines, Tab indents or outdents every line; otherwise it inserts
                // spaces up to the next tab stop.
                const std::size_t la = m.line_of(sa), lb = m.line_of(sb > sa && sb == m.line_start(m.line_of(sb)) ? sb - 1 : sb);
                if (mods.shift || la != lb) {
                    // Indent or outdent every selected line, as one step.
                    const std::size_t from = m.line_start(la), to = m.line_end(lb);
                    std::string out;
                    std::size_t caret_shift = 0;
                    for (std::size_t i = la; i <= lb; ++i) {
                        std::string_view l = m.line_text(i);
                        if (mods.shift) {
                            // Outdenting removes up to kTabWidth leading spaces, or else a single
                            // leading tab.
                            std::size_t k = 0;
                            while (k < l.size() && k < static_cast<std::size_t>(kTabWidth) && l[k] == ' ') ++k;
                            if (k == 0 && !l.empty() && l[0] == '\t') k = 1;
                            out += l.substr(k);
                        } else {
                            out += std::string(kTabWidth, ' ');
                            out += l;
                            caret_shift += kTabWidth;
                        }
                        if (i < lb) out += '\n';
                    }
                    m.coalesce = false;
                    // The caret that edit set is overwritten so the whole changed block stays
                    // selected, and the undo step records that selection for redo.
                    m.edit(from, to, out, UndoStep::Kind::Other);
                    m.anchor = from;
                    m.caret = from + out.size();
                    if (!m.undo.empty()) {
                        m.undo.back().caret_after = m.caret;
                        m.undo.back().anchor_after = m.anchor;
                    }
                    (void)caret_shift;
                    m.after_caret_move();
                    m.damage_all();
                } else {
                    const std::size_t i = m.line_of(sa);
                    // Spaces up to the next multiple of kTabWidth: at column 6, 4 − 6 % 4 = 2
                    // spaces.
                    const int col = columns_of(std::string_view(m.text).substr(m.line_start(i), sa - m.line_start(i)), 0);
                    m.coalesce = false;
                    m.replace_selection(std::string(static_cast<std::size_t>(kTabWidth - col % kTabWidth), ' '),
                                        UndoStep::Kind::Other);
                }
                consume();
            } else if (cmd && key.is("a")) {
                m.anchor = 0;
                m.caret = m.text.size();
                m.after_caret_move();
                m.damage_all();
                consume();
            } else if (cmd && (key.is("c") || key.is("x"))) {
                // Without a selection, copy and cut do nothing, but the key is still consumed.
                if (sa != sb) {
                    cx.clipboard().set_text(m.selected());
                    if (key.is("x")) m.replace_selection("", UndoStep::Kind::Other);
                }
                consume();
            } else if (cmd && key.is("v")) {
                const std::string t = clean_input(cx.clipboard().text());
                m.coalesce = false;
                if (!t.empty()) m.replace_selection(t, UndoStep::Kind::Other);
                consume();
            } else if (cmd && (key.is("z") || key.is("Z"))) {
                // Command+Z undoes and Shift+Command+Z redoes; the "Z" test catches the shifted
                // letter.
                m.step_history(!mods.shift);
                m.damage_all();
                consume();
            } else if (cmd && key.is("y")) {
                m.step_history(false);
                m.damage_all();
                consume();
            } else if (key.is(NamedKey::Escape) && sa != sb) {
                // Escape collapses a selection to the caret.
                move(m.caret);
            }
        }
    } else if (std::get_if<FocusLost>(&event)) {
        m.dragging = false;
        return;
    } else {
        return;
    }

    // Unconsumed events report nothing. An event that moved the caret or anchor renews the
    // document cursors once more.
    if (!cx.consumed()) return;
    if (m.caret != caret_before || m.anchor != anchor_before) m.remember_anchors();
    // Reports either the whole widget plus a 2 px margin, the collected rectangle, or no damage at
    // all.
    if (m.damage_everything) cx.damage(m.rect.inflate(2, 2));
    else if (m.damage) cx.damage(*m.damage);
    else cx.damage_nothing();
}

bool CodeEditor::is_focused() const { return impl_->focused; }

// Losing focus collapses the selection to the caret, ends dragging, composition and typing merges,
// and takes focus from the find field.
void CodeEditor::set_focused(bool focused) {
    Impl& m = *impl_;
    if (focused == m.focused) return;
    m.focused = focused;
    if (focused) {
        m.restart_blink = true;
    } else {
        // Losing focus drops the selection.
        m.anchor = m.caret;
        m.dragging = false;
        m.preedit.clear();
        m.coalesce = false;
        m.find_focus = false;
        m.find_field.set_focused(false);
        m.remember_anchors();
    }
}

bool CodeEditor::has_pointer_capture() const { return impl_->dragging; }

std::optional<CursorShape> CodeEditor::cursor_shape(Point p) const {
    if (!impl_->rect.contains(p)) return std::nullopt;
    return p.x >= impl_->rect.x0 + impl_->gutter_width() ? CursorShape::Text : CursorShape::Default;
}

// Before the first draw there is no caret rectangle, so a one-row rectangle at the widget's
// top-left corner stands in.
std::optional<Rect> CodeEditor::ime_cursor_rect() const {
    if (impl_->caret_rect) return impl_->caret_rect;
    return Rect{impl_->rect.x0, impl_->rect.y0, impl_->rect.x0 + 1.5, impl_->rect.y0 + impl_->lh};
}

// Exposes the whole text as the value, with set-value as the only action; perform_action routes
// that to set_text.
std::optional<AccessNode> CodeEditor::accessibility() const {
    const Impl& m = *impl_;
    AccessNode node(Role::TextEditor, m.language == EditorLanguage::Sql ? "SQL editor" : "Code editor", m.id);
    node.value = m.text;
    node.states.focusable = true;
    node.states.focused = m.focused;
    node.rect = m.rect;
    node.actions = {"set-value"};
    return node;
}

bool CodeEditor::perform_action(const SemanticAction& action) {
    if (action.kind == ActionKind::SetValue && action.value) {
        set_text(*action.value);
        return true;
    }
    if (action.kind == ActionKind::ScrollIntoView) {
        impl_->reveal_caret();
        return true;
    }
    return false;
}

// An empty id matches no request.
bool CodeEditor::perform_semantic_action(std::string_view id, const SemanticAction& action) {
    return !impl_->id.empty() && id == impl_->id && perform_action(action);
}

// Example: "caret=12;anchor=4;scroll_x=0;scroll_y=40", with scroll offsets rounded to whole
// pixels.
std::optional<std::string> CodeEditor::get_state() const {
    const Impl& m = *impl_;
    return "caret=" + std::to_string(m.caret) + ";anchor=" + std::to_string(m.anchor) +
           ";scroll_x=" + std::to_string(static_cast<long>(std::lround(m.scroll_x))) +
           ";scroll_y=" + std::to_string(static_cast<long>(std::lround(m.scroll_y)));
}

// Skips parts without '=', values that are not whole non-negative numbers, and unknown keys. A
// missing anchor collapses the selection to the caret. scroll_y is clamped to the current content
// and scroll_x is taken as given.
void CodeEditor::set_state(std::string_view state) {
    Impl& m = *impl_;
    std::optional<std::size_t> caret, anchor;
    std::optional<double> sx, sy;
    while (!state.empty()) {
        const auto semi = state.find(';');
        const std::string_view part = state.substr(0, semi);
        state = semi == std::string_view::npos ? std::string_view{} : state.substr(semi + 1);
        const auto eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = part.substr(0, eq), val = part.substr(eq + 1);
        long v = 0;
        const auto [ptr, ec] = std::from_chars(val.data(), val.data() + val.size(), v);
        if (ec != std::errc{} || ptr != val.data() + val.size() || v < 0) continue;
        if (key == "caret") caret = static_cast<std::size_t>(v);
        else if (key == "anchor") anchor = static_cast<std::size_t>(v);
        else if (key == "scroll_x") sx = static_cast<double>(v);
        else if (key == "scroll_y") sy = static_cast<double>(v);
    }
    if (caret) m.caret = m.clamp_index(*caret);
    m.anchor = anchor ? m.clamp_index(*anchor) : m.caret;
    if (sx) m.scroll_x = *sx;
    if (sy) m.scroll_y = std::clamp(*sy, 0.0, m.max_scroll_y());
    m.restart_blink = true;
    m.brackets_stale = true;
    m.remember_anchors();
}

std::optional<std::string> CodeEditor::text_review() const { return impl_->text; }

}  // namespace vorn::ui
