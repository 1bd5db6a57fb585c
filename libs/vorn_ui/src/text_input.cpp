/*
 * Implements a single-line editable text field that keeps the logical text, a caret and an anchor
 * as byte offsets, plus an input-method composition that is shown at the caret but is not yet part
 * of the text. Edits go through replace_selection or delete_range. These record undo snapshots via
 * remember and then call text_changed, which marks the cached display layout stale and signals the
 * owner. shown() lazily builds the display string: the text with the composition spliced in, or
 * bullets in password mode. to_display and from_display translate between text offsets and display
 * offsets for drawing and hit-testing. handle_event routes pointer, key, commit and composition
 * events, and damages the box whenever one is consumed.
 */
#include "vorn_ui/text_input.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vorn_ui/scene.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn::ui {
namespace {

// Once the undo stack grows past this many snapshots, the oldest is dropped.
constexpr std::size_t kUndoLimit = 200;
// Each displayed grapheme of a password field becomes one bullet, so display offsets there advance
// in steps of kBullet.size().
constexpr std::string_view kBullet = "•";  // three bytes in UTF-8
// Half period of the caret blink: the caret is visible for one interval and hidden for the next.
constexpr auto kBlink = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(530));

// Single-line text: line breaks become spaces, other control characters are dropped.
std::string single_line(std::string_view raw) {
    // Clipboards and input methods may hand over invalid UTF-8.
    gchar* fixed = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
    // g_utf8_make_valid returns a newly allocated NUL-terminated copy, so it is copied into a
    // std::string and released with g_free right away.
    const std::string in(fixed, std::strlen(fixed));
    g_free(fixed);
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        // A CRLF pair collapses to one space: the CR is skipped here and the LF becomes the space,
        // so "a\r\nb" gives "a b" rather than "a  b".
        if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
        // Only ASCII control bytes are touched; bytes from 0x80 up pass through unchanged, so
        // multi-byte characters stay whole.
        if (c == '\n' || c == '\r' || c == '\t') out.push_back(' ');
        else if (c < 0x20 || c == 0x7f) continue;
        else out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace

TextInput::TextInput(std::string id, std::string text) : id_(std::move(id)), text_(single_line(text)) {
    // The field starts with the caret at the end of the sanitised text and no selection.
    caret_ = anchor_ = text_.size();
    own_breaks_.reset();
}

// Returns boundaries of text_ itself. With no composition and no password, the display string
// equals text_, so the shown layout's boundaries are reused. Otherwise those would index bullets
// or composition bytes, so a separate TextBoundaries over text_ is built on demand and cached
// until text_changed clears it.
const TextBoundaries& TextInput::breaks() const {
    if (!password_ && preedit_.empty()) return shown().boundaries();
    if (!own_breaks_) own_breaks_.emplace(text_);
    return *own_breaks_;
}

// Called after every change to text_. It drops the cached boundaries, marks the display layout
// stale, raises the flag that take_changed reports and makes the next draw restart the blink.
void TextInput::text_changed() {
    own_breaks_.reset();
    shown_dirty_ = true;
    changed_ = true;
    restart_blink_ = true;
}

// Replaces the content programmatically and discards history and composition, so the old text
// cannot be undone back to; perform_action's SetValue instead records an undo step.
void TextInput::set_text(std::string text) {
    text_ = single_line(text);
    caret_ = anchor_ = text_.size();
    undo_.clear();
    redo_.clear();
    last_edit_ = EditKind::None;
    preedit_.clear();
    text_changed();
}

// Reports whether the text changed since the previous call and clears the flag, so each change is
// reported to one poll only.
bool TextInput::take_changed() {
    const bool c = changed_;
    changed_ = false;
    return c;
}

std::string TextInput::selected_text() const {
    // The caret may sit before or after the anchor; minmax orders them so the substring is the
    // same either way.
    const auto [a, b] = std::minmax(caret_, anchor_);
    return text_.substr(a, b - a);
}

void TextInput::select_all() {
    anchor_ = 0;
    caret_ = text_.size();
    last_edit_ = EditKind::None;
    // The composition is drawn at the caret, so moving the caret to the end forces a display
    // rebuild when one is present.
    shown_dirty_ = shown_dirty_ || !preedit_.empty();
}

void TextInput::set_caret(std::size_t index, bool extend) {
    // The index is clamped to the text and then walked down to a grapheme boundary. For "e"
    // followed by a combining acute (bytes 1..2), index 1 becomes 0, so the caret never splits a
    // cluster.
    index = std::min(index, text_.size());
    while (index > 0 && !breaks().is_grapheme_boundary(index)) --index;
    caret_ = index;
    if (!extend) anchor_ = index;
    // Any caret move ends the current run of typing, so the next keystroke starts a new undo step.
    last_edit_ = EditKind::None;
    restart_blink_ = true;
    // The composition sits at the caret.
    if (!preedit_.empty()) shown_dirty_ = true;
}

// Word jumps in a password field go to the ends: word boundaries would leak its shape.
std::size_t TextInput::prev_word(std::size_t i) const {
    if (password_) return 0;
    return breaks().prev_word(i);
}

std::size_t TextInput::next_word(std::size_t i) const {
    if (password_) return text_.size();
    return breaks().next_word(i);
}

// Saves the state from before an edit. Other always opens a new step; Typing or Deleting opens one
// only when the previous edit was of another kind or the stack is empty. Typing "abc" in a row
// therefore leaves one snapshot, and one undo restores the text from before "a". Every edit
// invalidates redo.
void TextInput::remember(EditKind kind) {
    // Consecutive typing (or deleting) is one undo step.
    if (kind == EditKind::Other || kind != last_edit_ || undo_.empty()) {
        undo_.push_back({text_, caret_, anchor_});
        // Caps the stack at kUndoLimit by erasing the front entry, which shifts the vector but is
        // bounded by the limit.
        if (undo_.size() > kUndoLimit) undo_.erase(undo_.begin());
    }
    redo_.clear();
    last_edit_ = kind;
}

// Inserts sanitised text over the selection, or at the caret, and leaves the caret after it. When
// nothing is removed and nothing inserted it returns before remember, so no empty undo step
// appears.
void TextInput::replace_selection(std::string_view with, EditKind kind) {
    const std::string clean = single_line(with);
    const auto [a, b] = std::minmax(caret_, anchor_);
    if (clean.empty() && a == b) return;
    // Typing over a selection is recorded as Other, so it never merges with neighbouring typing
    // and one undo brings the selected text back.
    remember(a != b && kind == EditKind::Typing ? EditKind::Other : kind);
    text_.replace(a, b - a, clean);
    caret_ = anchor_ = a + clean.size();
    text_changed();
}

// Removes [from, to) given in either order and collapses the caret to the start. An empty range,
// such as Backspace at offset 0, returns false and records nothing.
bool TextInput::delete_range(std::size_t from, std::size_t to, EditKind kind) {
    if (from > to) std::swap(from, to);
    if (from == to) return false;
    remember(kind);
    text_.erase(from, to - from);
    caret_ = anchor_ = from;
    text_changed();
    return true;
}

// Shared by undo and redo: the current state goes onto the opposite stack before the top of from
// is restored, so undo followed by redo returns to the same text, caret and anchor.
bool TextInput::step_history(std::vector<Snapshot>& from, std::vector<Snapshot>& to) {
    if (from.empty()) return false;
    to.push_back({text_, caret_, anchor_});
    Snapshot s = std::move(from.back());
    from.pop_back();
    text_ = std::move(s.text);
    caret_ = s.caret;
    anchor_ = s.anchor;
    // Clearing last_edit_ makes the next keystroke start a fresh undo step instead of merging into
    // the restored state.
    last_edit_ = EditKind::None;
    text_changed();
    return true;
}

bool TextInput::undo() { return step_history(undo_, redo_); }

bool TextInput::redo() { return step_history(redo_, undo_); }

// Rebuilds only when shown_dirty_ is set. preedit_at_ records the byte offset where the
// composition starts in the display string; to_display, from_display and the underline span all
// depend on it.
const TextLayout& TextInput::shown() const {
    if (!shown_dirty_) return shown_;
    std::string out;
    std::vector<TextSpan> spans;
    if (!password_) {
        out.reserve(text_.size() + preedit_.size());
        out.append(text_, 0, caret_);
        preedit_at_ = out.size();
        out += preedit_;
        out.append(text_, caret_);
    } else {
        // One bullet per character, the composition too: nothing shows in clear.
        const std::size_t before = TextBoundaries(text_.substr(0, caret_)).grapheme_count();
        const std::size_t after = breaks().grapheme_count() - before;
        const std::size_t composing = preedit_.empty() ? 0 : TextBoundaries(preedit_).grapheme_count();
        out.reserve((before + after + composing) * kBullet.size());
        for (std::size_t i = 0; i < before; ++i) out += kBullet;
        preedit_at_ = out.size();
        for (std::size_t i = 0; i < composing; ++i) out += kBullet;
        for (std::size_t i = 0; i < after; ++i) out += kBullet;
    }
    if (!preedit_.empty()) {
        // The underline covers the composition bytes. In password mode its end is recomputed as
        // composed graphemes times bullet size, giving 3..6 in the example above.
        TextSpan underline{preedit_at_, preedit_at_ + (password_ ? 0 : preedit_.size()), {}};
        if (password_) underline.end = preedit_at_ + TextBoundaries(preedit_).grapheme_count() * kBullet.size();
        underline.style.underline = Underline::Single;
        spans.push_back(underline);
    }
    // On the layout side, set_font relayouts only when the font differs, while set_text rebuilds
    // every paragraph.
    shown_.set_font(font_);
    shown_.set_spans(std::move(spans));
    shown_.set_text(out);
    shown_dirty_ = false;
    return shown_;
}

// Maps a text offset to a display offset. Without a password, offsets past the caret shift by the
// composition length: text "abcd", caret 2 and composition "xy" map 3 to 5. With a password, each
// next_char step becomes one bullet. Offsets past the caret also skip the composed bullets, whose
// byte size is the display length minus the bullets for text_.
std::size_t TextInput::to_display(std::size_t index) const {
    // Called for its side effect: shown_ and preedit_at_ must be current before they are read.
    shown();
    index = std::min(index, text_.size());
    if (!password_) return index <= caret_ ? index : index + preedit_.size();
    std::size_t graphemes = 0;
    for (std::size_t i = 0; i < index; i = next_char(i)) ++graphemes;
    std::size_t d = graphemes * kBullet.size();
    if (index > caret_) d += shown_.text().size() - breaks().grapheme_count() * kBullet.size();
    return d;
}

// Inverse of to_display. Any offset strictly inside the composition maps to the caret, and offsets
// after it first lose the composition length. In password mode, the remaining offset divided by
// the bullet size gives a grapheme count, which is walked forward with next_char from the start of
// text_.
std::size_t TextInput::from_display(std::size_t d) const {
    shown();
    // Composition size in display bytes: the display length minus what text_ alone contributes.
    const std::size_t composing = shown_.text().size() - (password_ ? breaks().grapheme_count() * kBullet.size() : text_.size());
    if (d <= preedit_at_) {
        if (!password_) return d;
    } else if (d < preedit_at_ + composing) {
        return caret_;
    } else {
        d -= composing;
        if (!password_) return std::min(d, text_.size());
    }
    std::size_t i = 0;
    for (std::size_t k = d / kBullet.size(); k > 0 && i < text_.size(); --k) i = next_char(i);
    return i;
}

// Losing focus ends the drag, the selection, the composition and the typing run; gaining focus
// only restarts the blink.
void TextInput::set_focused(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    if (focused) {
        restart_blink_ = true;
    } else {
        anchor_ = caret_;  // losing focus drops the selection
        preedit_.clear();
        shown_dirty_ = true;
        dragging_ = false;
        last_edit_ = EditKind::None;
    }
}

Size TextInput::measure(const MeasureRequest& req) {
    // Takes the known or available width (200 px if neither is given) and is 28 px tall unless a
    // height is imposed.
    return {req.known_width.value_or(req.available_width.value_or(200)), req.known_height.value_or(28)};
}

void TextInput::apply_layout(const Rect& rect) { bounds_ = rect; }

void TextInput::draw(PaintContext& cx) {
    const Theme& th = cx.theme;
    // The blink epoch is taken from the paint clock, so the caret is solid on the first frame
    // after any move or edit.
    if (restart_blink_) {
        caret_epoch_ = cx.now;
        restart_blink_ = false;
    }
    const Rect b = bounds_;
    const TextLayout& layout = shown();
    const double line_h = layout.line(0).height;
    // Text is centred vertically using the first line's height.
    const double y = b.y0 + (b.height() - line_h) / 2;

    // Caret position in display bytes: the text caret plus the composition's own cursor while
    // composing.
    const std::size_t caret_at = to_display(caret_) + (preedit_.empty() ? 0 : preedit_display_cursor());
    const CaretRects carets = layout.caret(caret_at);
    const double caret_px = carets.strong.x0;
    const double full_w = layout.size().width;
    // Keep the caret inside the box.
    if (caret_px - scroll_x_ > b.width() - 2) scroll_x_ = caret_px - b.width() + 2;
    if (caret_px - scroll_x_ < 0) scroll_x_ = caret_px;
    scroll_x_ = std::clamp(scroll_x_, 0.0, std::max(0.0, full_w - b.width() + 2));
    const double x0 = b.x0 - scroll_x_;

    // The clip is widened 2 px on each side so that a caret at either edge stays visible.
    auto clip = ScopedLayer::clip(cx.scene, b.inflate(2, 0));
    if (has_selection()) {
        const auto [a, z] = std::minmax(caret_, anchor_);
        for (const Rect& r : layout.selection_rects(to_display(a), to_display(z))) {
            cx.scene.fill_rect(r.translated(x0, y), th.primary.with_alpha(focused_ ? 90 : 45));
        }
    }
    if (text_.empty() && preedit_.empty()) {
        // The placeholder ignores scroll_x_ and starts at the box's left edge.
        cx.text.draw_text(cx.scene, placeholder_, b.x0, y, font_, th.muted_text);
    } else {
        layout.draw(cx.scene, {x0, y}, th.text);
    }
    const double cxp = x0 + caret_px;
    caret_rect_ = Rect{cxp, y, cxp + 1.5, y + line_h};
    if (focused_ && cx.window_active) {
        // Whole clock ticks, so each wake lands exactly on a toggle.
        const auto elapsed = std::max(cx.now - caret_epoch_, Clock::duration::zero());
        // phase counts whole blink intervals since the epoch, and even phases draw the caret. At
        // 1200 ms elapsed, phase is 2 (visible) and the next wake is at epoch + 1590 ms.
        const auto phase = elapsed / kBlink;
        if (phase % 2 == 0) cx.scene.fill_rect(*caret_rect_, th.text);
        // The next blink repaints the caret alone.
        cx.wake_at(caret_epoch_ + (phase + 1) * kBlink, caret_rect_->inflate(1, 1));
    }
}

// Composition cursor in display bytes: the raw byte offset normally, or bullet bytes before it in
// password mode.
std::size_t TextInput::preedit_display_cursor() const {
    if (!password_) return preedit_cursor_;
    return TextBoundaries(preedit_.substr(0, preedit_cursor_)).grapheme_count() * kBullet.size();
}

void TextInput::handle_key(EventContext& cx, const KeyPress& kp) {
    const Modifiers& m = cx.modifiers();
    const Key& key = kp.key;
    // Ctrl or Alt turns character moves into word moves. Shift extends the selection and, after
    // each such move, publishes it as the primary selection.
    const bool word = m.ctrl || m.alt;
    const bool extend = m.shift;
    auto move_to = [&](std::size_t target) {
        set_caret(target, extend);
        if (extend) publish_primary(cx);
        cx.consume();
    };
    // Selection ends are taken before any move, for collapsing on Left or Right.
    const auto [sel_a, sel_b] = std::minmax(caret_, anchor_);
    // Left and Right move on screen: in right-to-left text Left goes forward.
    auto visual = [&](int dir) -> std::size_t {
        // Password fields step by prev_char or next_char in text order without consulting the
        // layout.
        if (password_) return dir < 0 ? prev_char(caret_) : next_char(caret_);
        return from_display(shown().move_visually(to_display(caret_), dir));
    };
    switch (key.named) {
        case NamedKey::ArrowLeft:
            // Left or Right without Shift or a word modifier collapses an existing selection to
            // its start or end instead of moving.
            if (has_selection() && !extend && !word) return move_to(sel_a);
            return move_to(word ? prev_word(caret_) : visual(-1));
        case NamedKey::ArrowRight:
            if (has_selection() && !extend && !word) return move_to(sel_b);
            return move_to(word ? next_word(caret_) : visual(+1));
        case NamedKey::Home: return move_to(0);
        case NamedKey::End: return move_to(text_.size());
        case NamedKey::Backspace:
            // Deletes the selection if there is one. Otherwise it deletes back to the previous
            // word start, or back from the caret via backspace_from, which can remove one code
            // point of a cluster rather than the whole grapheme.
            if (has_selection()) replace_selection("", EditKind::Other);
            else delete_range(word ? prev_word(caret_) : breaks().backspace_from(caret_), caret_, EditKind::Deleting);
            cx.consume();
            return;
        case NamedKey::Delete:
            if (m.shift && !m.ctrl) {  // Shift+Delete cuts
                // Password text never goes to the clipboard, so Shift+Delete does nothing in a
                // password field.
                if (!password_ && has_selection()) {
                    cx.clipboard().set_text(selected_text());
                    replace_selection("", EditKind::Other);
                }
            } else if (has_selection()) {
                replace_selection("", EditKind::Other);
            } else {
                delete_range(caret_, word ? next_word(caret_) : next_char(caret_), EditKind::Deleting);
            }
            cx.consume();
            return;
        case NamedKey::Insert:
            // Shift+Insert pastes and Ctrl+Insert copies; any other Insert combination is left
            // unconsumed.
            if (m.shift && !m.ctrl) replace_selection(cx.clipboard().text(), EditKind::Other);
            else if (m.ctrl && !m.shift && !password_ && has_selection()) cx.clipboard().set_text(selected_text());
            else return;
            cx.consume();
            return;
        case NamedKey::None: break;
        default: return;  // Enter, Escape, Tab and the rest belong to the owner
    }
    // Shortcuts match both letter cases because the reported character follows Shift. Plain z
    // undoes, while Shift with Z or z, or Y, redoes. Unknown shortcuts stay unconsumed.
    if (m.command()) {
        const std::string& ch = key.character;
        if (ch == "a" || ch == "A") {
            select_all();
            publish_primary(cx);
        } else if (ch == "c" || ch == "C") {
            if (!password_ && has_selection()) cx.clipboard().set_text(selected_text());
        } else if (ch == "x" || ch == "X") {
            if (!password_ && has_selection()) {
                cx.clipboard().set_text(selected_text());
                replace_selection("", EditKind::Other);
            }
        } else if (ch == "v" || ch == "V") {
            replace_selection(cx.clipboard().text(), EditKind::Other);
        } else if (ch == "z" && !m.shift) {
            undo();
        } else if ((ch == "Z" || ch == "z") && m.shift) {
            redo();
        } else if (ch == "y" || ch == "Y") {
            redo();
        } else {
            return;
        }
        cx.consume();
        return;
    }
    // Plain characters arrive again as committed text; the key press itself is ours.
    if (!m.alt && !key.character.empty()) cx.consume();
}

// The damage rectangle is inflated by 3, which covers the 1.5 px caret drawn at the text's end and
// the clip that reaches 2 px outside the box.
void TextInput::handle_event(EventContext& cx, const Event& event) {
    handle_event_inner(cx, event);
    // Whatever the field did shows inside its box.
    if (cx.consumed()) cx.damage(bounds_.inflate(3, 3));
}

// Pointer events are handled whether or not the field is focused; key, commit and composition
// events only when it is focused.
void TextInput::handle_event_inner(EventContext& cx, const Event& event) {
    if (auto* p = std::get_if<PointerPress>(&event)) {
        // The hit area extends 10 px left and right of the box, matching cursor_shape;
        // right-button presses are left to the owner.
        if (p->button == PointerButton::Secondary || !bounds_.inflate(10, 0).contains(p->position)) return;
        if (!focused_) cx.request_focus(this);
        const std::size_t at = index_at_x(p->position.x);
        if (p->button == PointerButton::Middle) {
            // The primary selection goes where the pointer is, as on every X desktop.
            set_caret(at);
            replace_selection(cx.clipboard().primary_text(), EditKind::Other);
        } else if (p->click_count >= 3 || (p->click_count == 2 && password_)) {
            select_all();
            publish_primary(cx);
        } else if (p->click_count == 2) {
            auto [a, z] = breaks().word_at(at);
            if (a == z) z = next_char(a);  // between words: the character under the pointer
            anchor_ = a;
            caret_ = z;
            publish_primary(cx);
        } else {
            set_caret(at, cx.modifiers().shift);
            // Starts a drag: PointerMove extends from the anchor set here, and releasing the
            // primary button publishes the result.
            dragging_ = true;
            if (cx.modifiers().shift) publish_primary(cx);
        }
        cx.consume();
        return;
    }
    if (auto* m = std::get_if<PointerMove>(&event)) {
        if (dragging_) {
            set_caret(index_at_x(m->position.x), true);
            cx.consume();
        }
        return;
    }
    if (auto* r = std::get_if<PointerRelease>(&event)) {
        if (dragging_ && r->button == PointerButton::Primary) {
            dragging_ = false;
            publish_primary(cx);
            cx.consume();
        }
        return;
    }
    if (!focused_) return;
    if (auto* k = std::get_if<KeyPress>(&event)) {
        handle_key(cx, *k);
    } else if (auto* t = std::get_if<TextCommit>(&event)) {
        // The composition is cleared first, then the committed text is typed over the selection,
        // so consecutive commits merge into one undo step.
        preedit_.clear();
        shown_dirty_ = true;
        replace_selection(t->text, EditKind::Typing);
        cx.consume();
    } else if (auto* pe = std::get_if<TextPreedit>(&event)) {
        preedit_ = single_line(pe->text);
        // The input method counts its cursor in characters.
        const glong chars = g_utf8_strlen(preedit_.c_str(), static_cast<gssize>(preedit_.size()));
        // The cursor is clamped to [0, characters] and converted to a byte offset: composition
        // "añb" with cursor 2 gives byte 3.
        const glong at = std::clamp<glong>(pe->cursor, 0, chars);
        preedit_cursor_ = static_cast<std::size_t>(g_utf8_offset_to_pointer(preedit_.c_str(), at) - preedit_.c_str());
        shown_dirty_ = true;
        cx.consume();
    } else if (std::holds_alternative<FocusLost>(event)) {
        // Only the drag state is reset here.
        dragging_ = false;
    }
}

// Converts a window x to a text offset: removes the box origin and the scroll, probes the layout
// at y 1 inside the single line, then maps the display offset back to text.
std::size_t TextInput::index_at_x(double x) const {
    const double local = x - bounds_.x0 + scroll_x_;
    return from_display(shown().index_at({local, 1}));
}

void TextInput::publish_primary(EventContext& cx) const {
    // Password text never reaches the primary selection.
    if (!password_ && has_selection()) cx.clipboard().set_primary_text(selected_text());
}

std::optional<CursorShape> TextInput::cursor_shape(Point p) const {
    if (bounds_.inflate(10, 0).contains(p)) return CursorShape::Text;
    return std::nullopt;
}

std::optional<AccessNode> TextInput::accessibility() const {
    AccessNode node(Role::TextInput, label_, id_);
    // A password field reports neither its characters nor their number.
    node.value = password_ ? std::string() : text_;
    node.description = placeholder_;
    // The field's id is its only listed action.
    node.actions = {id_};
    node.states.focusable = true;
    node.states.focused = focused_;
    node.states.protected_text = password_;
    node.rect = bounds_;
    return node;
}

// SetValue replaces the text like set_text but records an undo step and keeps the history; a
// request with no value is refused.
bool TextInput::perform_action(const SemanticAction& action) {
    switch (action.kind) {
        case ActionKind::Focus: return true;  // the owner moves focus
        case ActionKind::SetValue:
            if (!action.value) return false;
            remember(EditKind::Other);
            text_ = single_line(*action.value);
            caret_ = anchor_ = text_.size();
            text_changed();
            return true;
        default: return false;
    }
}

std::optional<std::string> TextInput::text_review() const {
    // Password fields offer no text for review; other fields return it verbatim.
    if (password_) return std::nullopt;
    return text_;
}

}  // namespace vorn::ui
