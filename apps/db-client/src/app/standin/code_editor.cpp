#include "app/standin/code_editor.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include <vorn_doc/document.hpp>
#include <vorn_ui/scene.hpp>
#include <vorn_ui/text.hpp>
#include <vorn_ui/theme.hpp>

#include "doc/document_schema.hpp"

namespace dbc::standin {

using namespace vorn::ui;

namespace {

// Inner padding on every side, shared by drawing, hit testing, scrolling and measuring.
constexpr double kPad = 10;

// One static Font reassigned on each call; the returned reference always reflects the most recent
// size asked for.
const Font& mono(double px) {
    static Font f;
    f = Font{px, FontFamily::Mono, FontWeight::Regular};
    return f;
}

// UTF-8 continuation bytes have the form 10xxxxxx; in "é" (0xC3 0xA9) only the second byte is one.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Steps back one code point: in "aé" (bytes a, C3, A9), prev_boundary(s, 3) goes to 2, sees a
// continuation, and returns 1.
std::size_t prev_boundary(const std::string& s, std::size_t i) {
    if (i == 0) return 0;
    --i;
    while (i > 0 && is_continuation(static_cast<unsigned char>(s[i]))) --i;
    return i;
}

// Steps forward one code point: next_boundary(s, 1) on "aé" skips the continuation at 2 and
// returns 3; at or past the end it returns the size.
std::size_t next_boundary(const std::string& s, std::size_t i) {
    if (i >= s.size()) return s.size();
    ++i;
    while (i < s.size() && is_continuation(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Case-insensitive, because a lowercased copy is compared, so "SELECT" and "Select" both match.
bool is_keyword(std::string_view w) {
    static constexpr std::array<std::string_view, 44> kw = {
        "select", "from",   "where", "join",   "left",   "right",  "inner",  "outer",  "on",
        "group",  "by",     "order", "having", "limit",  "offset", "insert", "into",   "values",
        "update", "set",    "delete", "create", "table", "drop",   "alter",  "as",     "and",
        "or",     "not",    "null",  "is",     "in",     "with",   "union",  "all",    "distinct",
        "asc",    "desc",   "count", "sum",    "case",   "when",   "then",   "end"};
    std::string lower(w);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(kw.begin(), kw.end(), lower) != kw.end();
}

}  // namespace

// Starts unbound and not dirty, with the caret and anchor both at the end, so there is no
// selection.
CodeEditor CodeEditor::local(std::string text) {
    CodeEditor e;
    e.text_ = std::move(text);
    e.caret_ = e.anchor_ = e.text_.size();
    return e;
}

CodeEditor CodeEditor::with_language(Language language) && {
    language_ = language;
    return std::move(*this);
}

CodeEditor CodeEditor::with_id(std::string id) && {
    id_ = std::move(id);
    return std::move(*this);
}

// Identical text is a no-op: not dirty, no document write, and the caret stays put.
void CodeEditor::set_text(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    caret_ = anchor_ = text_.size();
    dirty_ = true;
    commit_edit();
}

// Only stores the pointer and id; the document is neither read nor written until pull or the next
// edit.
void CodeEditor::bind_text(vorn::doc::Document& doc, const vorn::doc::ObjId& text) {
    doc_ = &doc;
    bound_ = text;
}

// Without a binding, or when the document already holds the same text, nothing changes.
void CodeEditor::pull() {
    if (!doc_ || !bound_) return;
    std::string remote = doc_->text(*bound_);
    if (remote == text_) return;
    // Keep the caret on the same character: edits before it shift it by the length change.
    const std::size_t prefix = static_cast<std::size_t>(
        std::mismatch(text_.begin(), text_.end(), remote.begin(), remote.end()).first - text_.begin());
    auto shift = [&](std::size_t at) {
        if (at <= prefix) return std::min(at, remote.size());
        const auto moved = static_cast<std::ptrdiff_t>(at) + static_cast<std::ptrdiff_t>(remote.size()) -
                           static_cast<std::ptrdiff_t>(text_.size());
        return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(moved, 0, std::ptrdiff_t(remote.size())));
    };
    caret_ = shift(caret_);
    anchor_ = shift(anchor_);
    text_ = std::move(remote);
    while (caret_ < text_.size() && is_continuation(static_cast<unsigned char>(text_[caret_]))) ++caret_;
    while (anchor_ < text_.size() && is_continuation(static_cast<unsigned char>(text_[anchor_]))) ++anchor_;
    // Marked dirty but not written back, since the text came from the document.
    dirty_ = true;
}

// Read-and-clear: a second call without an intervening change returns false.
bool CodeEditor::take_dirty() {
    const bool d = dirty_;
    dirty_ = false;
    return d;
}

void CodeEditor::commit_edit() {
    if (doc_ && bound_) (void)write_editor_text(*doc_, text_);
}

// Counts newlines plus one, so empty text is still one line; at 13 px with no measurement, "a\nb"
// gives 2 × 16.25 = 32.5.
double CodeEditor::content_height() const {
    const double line = line_height_.value_or(font_px_ * 1.25);
    const auto lines = 1 + std::count(text_.begin(), text_.end(), '\n');
    return static_cast<double>(lines) * line;
}

std::size_t CodeEditor::line_start(std::size_t at) const {
    const auto p = text_.rfind('\n', at == 0 ? std::string::npos : at - 1);
    return at == 0 || p == std::string::npos ? 0 : p + 1;
}

std::size_t CodeEditor::line_end(std::size_t at) const {
    const auto p = text_.find('\n', at);
    return p == std::string::npos ? text_.size() : p;
}

// The range is ordered because the anchor may lie after the caret; afterwards the caret sits just
// past the inserted text with no selection.
void CodeEditor::replace_selection(std::string_view with) {
    const auto from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
    text_.replace(from, to - from, with);
    caret_ = anchor_ = from + with.size();
    dirty_ = true;
    commit_edit();
}

// Skips floor(y / line) lines, stopping at the last one, then steps one code point per char_width_
// while the pointer is past half a cell. With width 8 and the pointer 13 px inside the padding, it
// passes 4 and 12 but not 20, so it returns 2.
std::size_t CodeEditor::index_at(Point p) const {
    const double line = line_height_.value_or(font_px_ * 1.25);
    const double y = p.y - rect_.y0 - kPad + scroll_y_;
    std::size_t start = 0;
    for (int row = 0; row < int(y / line) && start < text_.size(); ++row) {
        const auto e = line_end(start);
        if (e >= text_.size()) break;
        start = e + 1;
    }
    const auto end = line_end(start);
    std::size_t i = start;
    double x = rect_.x0 + kPad;
    while (i < end && x + char_width_ / 2 < p.x) {
        i = next_boundary(text_, i);
        x += char_width_;
    }
    return i;
}

// Only the sign of lines is used. The column is counted in code points, and the target is the
// previous or next line's start.
void CodeEditor::move_vertically(int lines, bool extend) {
    const auto start = line_start(caret_);
    std::size_t column = 0;
    for (std::size_t i = start; i < caret_; i = next_boundary(text_, i)) ++column;
    std::size_t target = start;
    if (lines < 0) {
        if (start == 0) target = 0;
        else target = line_start(start - 1);
    } else {
        const auto e = line_end(caret_);
        if (e >= text_.size()) target = text_.size();
        else target = e + 1;
    }
    // Moving up from the first line or down from the last one skips column restoration, leaving
    // the caret at offset 0 or at the end of the text.
    if (!(lines < 0 && start == 0) && !(lines > 0 && target == text_.size() && line_end(caret_) >= text_.size())) {
        const auto e = line_end(target);
        for (std::size_t c = 0; c < column && target < e; ++c) target = next_boundary(text_, target);
    }
    caret_ = target;
    if (!extend) anchor_ = caret_;
}

// Width comes from the request or else the last rect; height is the content plus padding on both
// sides.
Size CodeEditor::measure(const MeasureRequest& req) {
    return {req.known_width.value_or(rect_.width()), req.known_height.value_or(content_height() + 2 * kPad)};
}

void CodeEditor::handle_event(EventContext& cx, const Event& event) {
    // Presses and wheel scrolling work without focus; text commits and keys below are only handled
    // while focused.
    if (const auto* press = std::get_if<PointerPress>(&event)) {
        if (!rect_.contains(press->position) || press->button != PointerButton::Primary) return;
        caret_ = index_at(press->position);
        // With Shift held the anchor stays where it was, so the click extends the selection.
        if (!cx.modifiers().shift) anchor_ = caret_;
        caret_shown_at_ = cx.now();
        cx.consume();
        return;
    }
    if (const auto* wheel = std::get_if<Wheel>(&event)) {
        if (!rect_.contains(wheel->position)) return;
        const double line = line_height_.value_or(font_px_ * 1.25);
        // Line-unit wheels scroll three lines per step. The result is clamped between 0 and the
        // content height plus padding minus the visible height.
        const double dy = wheel->unit == WheelUnit::Lines ? wheel->dy * line * 3 : wheel->dy;
        const double max = std::max(0.0, content_height() + 2 * kPad - rect_.height());
        scroll_y_ = std::clamp(scroll_y_ - dy, 0.0, max);
        cx.consume();
        return;
    }
    if (!focused_) return;
    if (const auto* commit = std::get_if<TextCommit>(&event)) {
        replace_selection(commit->text);
        caret_shown_at_ = cx.now();
        cx.consume();
        return;
    }
    const auto* key = std::get_if<KeyPress>(&event);
    if (!key) return;
    const auto& m = cx.modifiers();
    const bool extend = m.shift;
    bool handled = true;
    // Shortcuts apply only to character keys, and each one accepts either letter case.
    if (m.command() && key->key.named == NamedKey::None) {
        const auto& ch = key->key.character;
        const auto from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
        if (ch == "a" || ch == "A") {
            anchor_ = 0;
            caret_ = text_.size();
        } else if (ch == "c" || ch == "C") {
            if (to > from) cx.clipboard().set_text(text_.substr(from, to - from));
        } else if (ch == "x" || ch == "X") {
            if (to > from) {
                cx.clipboard().set_text(text_.substr(from, to - from));
                replace_selection("");
            }
        } else if (ch == "v" || ch == "V") {
            replace_selection(cx.clipboard().text());
        } else {
            handled = false;
        }
    } else {
        switch (key->key.named) {
            case NamedKey::Enter: replace_selection("\n"); break;
            case NamedKey::Tab: replace_selection("  "); break;
            case NamedKey::Backspace:
                // With no selection, the previous code point is selected and then removed; at
                // offset 0 the range is empty and the text stays the same.
                if (!has_selection()) anchor_ = prev_boundary(text_, caret_);
                replace_selection("");
                break;
            case NamedKey::Delete:
                if (!has_selection()) anchor_ = next_boundary(text_, caret_);
                replace_selection("");
                break;
            case NamedKey::ArrowLeft:
                caret_ = prev_boundary(text_, caret_);
                if (!extend) anchor_ = caret_;
                break;
            case NamedKey::ArrowRight:
                caret_ = next_boundary(text_, caret_);
                if (!extend) anchor_ = caret_;
                break;
            case NamedKey::ArrowUp: move_vertically(-1, extend); break;
            case NamedKey::ArrowDown: move_vertically(1, extend); break;
            case NamedKey::Home:
                // With command, Home and End jump to the start or end of the whole text instead of
                // the line.
                caret_ = m.command() ? 0 : line_start(caret_);
                if (!extend) anchor_ = caret_;
                break;
            case NamedKey::End:
                caret_ = m.command() ? text_.size() : line_end(caret_);
                if (!extend) anchor_ = caret_;
                break;
            default: handled = false;
        }
    }
    // Restarting the blink clock makes the caret visible right after any handled key.
    if (handled) {
        caret_shown_at_ = cx.now();
        cx.consume();
    }
}

void CodeEditor::draw_embedded(PaintContext& cx) {
    auto& scene = cx.scene;
    const auto& theme = cx.theme;
    const Font& font = mono(font_px_);
    // Measured before the empty-rect check, so the values are recorded even when nothing is drawn.
    line_height_ = cx.text.line_height(font);
    char_width_ = std::max(1.0, cx.text.measure("M", font).width);
    const double line = *line_height_;
    if (rect_.is_empty()) return;
    scene.fill_rounded_rect(rect_, rect_.radius_capped(6), theme.code_background);
    auto clip = ScopedLayer::clip(scene, rect_);
    const auto sel_from = std::min(caret_, anchor_), sel_to = std::max(caret_, anchor_);
    std::size_t start = 0;
    double y = rect_.y0 + kPad - scroll_y_;
    caret_rect_.reset();
    for (;;) {
        const auto end = line_end(start);
        const std::string_view row(text_.data() + start, end - start);
        // Every line is walked so that y advances, but only lines overlapping the rect are
        // painted.
        if (y + line >= rect_.y0 && y <= rect_.y1) {
            auto x_of = [&](std::size_t i) { return rect_.x0 + kPad + cx.text.measure(row.substr(0, i - start), font).width; };
            if (sel_to > sel_from && sel_to >= start && sel_from <= end) {
                const double a = x_of(std::max(sel_from, start));
                // A selection running past this line's end extends half a cell to show that the
                // newline is selected.
                const double b = sel_to > end ? x_of(end) + char_width_ / 2 : x_of(sel_to);
                scene.fill_rect({a, y, b, y + line}, theme.primary.with_alpha(70));
            }
            // Words, strings and comments in their colours.
            std::size_t i = 0;
            // Each line is tokenised on its own. A "--" comment runs to the line end, and a quoted
            // string runs to the next quote or the line end. A word is coloured as a keyword only
            // in Sql mode, or as a number when it starts with a digit. Any other run stops before
            // a word character, a quote or "--".
            while (i < row.size()) {
                std::size_t j = i;
                Color colour = theme.text;
                if (row.substr(i, 2) == "--") {
                    j = row.size();
                    colour = theme.muted_text;
                } else if (row[i] == '\'') {
                    j = row.find('\'', i + 1);
                    j = j == std::string_view::npos ? row.size() : j + 1;
                    colour = theme.success;
                } else if (is_word(row[i])) {
                    while (j < row.size() && is_word(row[j])) ++j;
                    const auto w = row.substr(i, j - i);
                    if (language_ == Language::Sql && is_keyword(w)) colour = theme.primary;
                    else if (std::isdigit(static_cast<unsigned char>(w[0]))) colour = theme.category_d;
                } else {
                    while (j < row.size() && !is_word(row[j]) && row[j] != '\'' && row.substr(j, 2) != "--") ++j;
                }
                const double x = rect_.x0 + kPad + cx.text.measure(row.substr(0, i), font).width;
                cx.text.draw_text(scene, row.substr(i, j - i), x, y, font, colour);
                i = j;
            }
            // The caret rect is only recorded on a visible line, so a caret scrolled out of view
            // leaves ime_cursor_rect empty.
            if (caret_ >= start && caret_ <= end) {
                const double x = x_of(caret_);
                caret_rect_ = Rect{x, y, x + 1.5, y + line};
            }
        }
        if (end >= text_.size()) break;
        start = end + 1;
        y += line;
    }
    if (focused_ && caret_rect_) {
        // Blink: on for half a second from the last change, then alternate.
        const double since = seconds_between(caret_shown_at_, cx.now);
        // The caret stays lit while the window is inactive, and whenever the clock reads earlier
        // than the last change.
        const bool on = !cx.window_active || since < 0 || std::fmod(since, 1.0) < 0.5;
        if (on) scene.fill_rect(*caret_rect_, theme.text);
        if (cx.window_active) {
            // The next half-second boundary: at since = 0.7 this gives floor(2.4)/2 = 1.0, when
            // the caret turns on again.
            const double next = std::floor(std::max(since, 0.0) * 2 + 1) / 2;
            cx.wake_at(caret_shown_at_ + std::chrono::duration_cast<Clock::duration>(Seconds(next)),
                       caret_rect_->inflate(2, 2));
        }
    }
}

std::optional<CursorShape> CodeEditor::cursor_shape(Point p) const {
    if (rect_.contains(p)) return CursorShape::Text;
    return std::nullopt;
}

std::optional<Rect> CodeEditor::ime_cursor_rect() const { return focused_ ? caret_rect_ : std::nullopt; }

// The label is always "SQL query", whatever the language, and the value is the whole text.
std::optional<AccessNode> CodeEditor::accessibility() const {
    AccessNode n(Role::TextEditor, "SQL query", id_);
    n.value = text_;
    n.states.focusable = true;
    n.states.focused = focused_;
    n.rect = rect_;
    return n;
}

// SetValue goes through set_text, so an identical value leaves the caret alone.
bool CodeEditor::perform_action(const SemanticAction& action) {
    if (action.kind == ActionKind::Focus || action.kind == ActionKind::Activate) {
        set_focused(true);
        return true;
    }
    if (action.kind == ActionKind::SetValue && action.value) {
        set_text(*action.value);
        return true;
    }
    return false;
}

// Only the caret's byte offset is saved; selection and scroll are not.
std::optional<std::string> CodeEditor::get_state() const { return std::to_string(caret_); }

// Accepted only if the whole string parses as an unsigned number, so "12abc" is ignored; larger
// values clamp to the text size.
void CodeEditor::set_state(std::string_view state) {
    std::size_t v = 0;
    auto [p, ec] = std::from_chars(state.data(), state.data() + state.size(), v);
    if (ec == std::errc() && p == state.data() + state.size()) caret_ = anchor_ = std::min(v, text_.size());
}

// Gaining focus restarts the blink, and losing it collapses the selection onto the caret.
void CodeEditor::set_focused(bool focused) {
    if (focused && !focused_) caret_shown_at_ = Clock::now();
    if (!focused) anchor_ = caret_;
    focused_ = focused;
}

}  // namespace dbc::standin
