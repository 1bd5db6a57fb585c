#include "vorn_ui/text_input.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "vorn_ui/scene.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn::ui {
namespace {

constexpr std::size_t kUndoLimit = 200;
constexpr std::string_view kBullet = "•";  // three bytes in UTF-8
constexpr double kBlinkSeconds = 0.53;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool is_word_byte(unsigned char c) {
    // Letters, digits, underscore and every non-ASCII character count as word characters.
    return c >= 0x80 || std::isalnum(c) || c == '_';
}

// Single-line text: line breaks become spaces, other control characters are dropped.
std::string single_line(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r' || c == '\t') out.push_back(' ');
        else if (c < 0x20 || c == 0x7f) continue;
        else out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace

TextInput::TextInput(std::string id, std::string text) : id_(std::move(id)), text_(single_line(text)) {
    caret_ = anchor_ = text_.size();
}

void TextInput::set_text(std::string text) {
    text_ = single_line(text);
    caret_ = anchor_ = text_.size();
    undo_.clear();
    redo_.clear();
    last_edit_ = EditKind::None;
    preedit_.clear();
    changed_ = true;
}

bool TextInput::take_changed() {
    const bool c = changed_;
    changed_ = false;
    return c;
}

std::string TextInput::selected_text() const {
    const auto [a, b] = std::minmax(caret_, anchor_);
    return text_.substr(a, b - a);
}

void TextInput::select_all() {
    anchor_ = 0;
    caret_ = text_.size();
    last_edit_ = EditKind::None;
}

void TextInput::set_caret(std::size_t index, bool extend) {
    index = std::min(index, text_.size());
    while (index > 0 && index < text_.size() && is_continuation(static_cast<unsigned char>(text_[index]))) --index;
    caret_ = index;
    if (!extend) anchor_ = index;
    last_edit_ = EditKind::None;
    restart_blink_ = true;
}

std::size_t TextInput::prev_char(std::size_t i) const {
    if (i == 0) return 0;
    --i;
    while (i > 0 && is_continuation(static_cast<unsigned char>(text_[i]))) --i;
    return i;
}

std::size_t TextInput::next_char(std::size_t i) const {
    if (i >= text_.size()) return text_.size();
    ++i;
    while (i < text_.size() && is_continuation(static_cast<unsigned char>(text_[i]))) ++i;
    return i;
}

// Word jumps in a password field go to the ends: word boundaries would leak its shape.
std::size_t TextInput::prev_word(std::size_t i) const {
    if (password_) return 0;
    while (i > 0 && !is_word_byte(static_cast<unsigned char>(text_[i - 1]))) --i;
    while (i > 0 && is_word_byte(static_cast<unsigned char>(text_[i - 1]))) --i;
    return i;
}

std::size_t TextInput::next_word(std::size_t i) const {
    if (password_) return text_.size();
    const std::size_t n = text_.size();
    while (i < n && !is_word_byte(static_cast<unsigned char>(text_[i]))) ++i;
    while (i < n && is_word_byte(static_cast<unsigned char>(text_[i]))) ++i;
    return i;
}

void TextInput::remember(EditKind kind) {
    // Consecutive typing (or deleting) is one undo step.
    if (kind == EditKind::Other || kind != last_edit_ || undo_.empty()) {
        undo_.push_back({text_, caret_, anchor_});
        if (undo_.size() > kUndoLimit) undo_.erase(undo_.begin());
    }
    redo_.clear();
    last_edit_ = kind;
}

void TextInput::replace_selection(std::string_view with, EditKind kind) {
    const std::string clean = single_line(with);
    const auto [a, b] = std::minmax(caret_, anchor_);
    if (clean.empty() && a == b) return;
    remember(a != b && kind == EditKind::Typing ? EditKind::Other : kind);
    text_.replace(a, b - a, clean);
    caret_ = anchor_ = a + clean.size();
    changed_ = true;
    restart_blink_ = true;
}

bool TextInput::delete_range(std::size_t from, std::size_t to, EditKind kind) {
    if (from > to) std::swap(from, to);
    if (from == to) return false;
    remember(kind);
    text_.erase(from, to - from);
    caret_ = anchor_ = from;
    changed_ = true;
    restart_blink_ = true;
    return true;
}

bool TextInput::step_history(std::vector<Snapshot>& from, std::vector<Snapshot>& to) {
    if (from.empty()) return false;
    to.push_back({text_, caret_, anchor_});
    Snapshot s = std::move(from.back());
    from.pop_back();
    text_ = std::move(s.text);
    caret_ = s.caret;
    anchor_ = s.anchor;
    last_edit_ = EditKind::None;
    changed_ = true;
    return true;
}

bool TextInput::undo() { return step_history(undo_, redo_); }

bool TextInput::redo() { return step_history(redo_, undo_); }

std::string TextInput::display_text() const {
    if (!password_) return text_;
    std::string out;
    for (std::size_t i = 0; i < text_.size(); i = next_char(i)) out += kBullet;
    return out;
}

std::size_t TextInput::to_display(std::size_t index) const {
    if (!password_) return index;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < index && i < text_.size(); i = next_char(i)) ++chars;
    return chars * kBullet.size();
}

std::size_t TextInput::from_display(std::size_t index) const {
    if (!password_) return index;
    std::size_t chars = index / kBullet.size();
    std::size_t i = 0;
    while (chars-- > 0 && i < text_.size()) i = next_char(i);
    return i;
}

void TextInput::set_focused(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    if (focused) {
        restart_blink_ = true;
    } else {
        anchor_ = caret_;  // losing focus drops the selection
        preedit_.clear();
        dragging_ = false;
        last_edit_ = EditKind::None;
    }
}

Size TextInput::measure(const MeasureRequest& req) {
    return {req.known_width.value_or(req.available_width.value_or(200)), req.known_height.value_or(28)};
}

void TextInput::apply_layout(const Rect& rect) { bounds_ = rect; }

void TextInput::draw(PaintContext& cx) {
    const Theme& th = cx.theme;
    if (restart_blink_) {
        caret_epoch_ = cx.now;
        restart_blink_ = false;
    }
    const Rect b = bounds_;
    const std::string shown = display_text();
    const double line_h = cx.text.line_height(font_);
    const double y = b.y0 + (b.height() - line_h) / 2;

    // Caret stops of the shown text, for pointer hits until the next draw.
    stops_.clear();
    for (std::size_t i = 0;; i = next_char(i)) {
        stops_.push_back({i, cx.text.caret_x(shown, font_, to_display(i))});
        if (i >= text_.size()) break;
    }
    auto x_of = [this](std::size_t index) {
        for (const auto& [i, x] : stops_) {
            if (i >= index) return x;
        }
        return stops_.back().second;
    };

    const double preedit_w = preedit_.empty() ? 0 : cx.text.measure(preedit_, font_).width;
    const double caret_px = x_of(caret_) + preedit_w;
    // Keep the caret inside the box.
    if (caret_px - scroll_x_ > b.width() - 2) scroll_x_ = caret_px - b.width() + 2;
    if (caret_px - scroll_x_ < 0) scroll_x_ = caret_px;
    const double full_w = cx.text.measure(shown, font_).width + preedit_w;
    scroll_x_ = std::clamp(scroll_x_, 0.0, std::max(0.0, full_w - b.width() + 2));
    const double x0 = b.x0 - scroll_x_;

    auto clip = ScopedLayer::clip(cx.scene, b.inflate(2, 0));
    if (has_selection()) {
        const auto [a, z] = std::minmax(caret_, anchor_);
        cx.scene.fill_rect({x0 + x_of(a), y, x0 + x_of(z), y + line_h}, th.primary.with_alpha(focused_ ? 90 : 45));
    }
    if (text_.empty() && preedit_.empty()) {
        cx.text.draw_text(cx.scene, placeholder_, b.x0, y, font_, th.muted_text);
    } else if (preedit_.empty()) {
        cx.text.draw_text(cx.scene, shown, x0, y, font_, th.text);
    } else {
        // The composition sits at the caret, underlined, between the two halves.
        const std::size_t split = to_display(caret_);
        const std::string before = shown.substr(0, split);
        const double bx = x0 + x_of(caret_);
        cx.text.draw_text(cx.scene, before, x0, y, font_, th.text);
        cx.text.draw_text(cx.scene, preedit_, bx, y, font_, th.text);
        cx.scene.fill_rect({bx, y + line_h - 1, bx + preedit_w, y + line_h}, th.text);
        cx.text.draw_text(cx.scene, shown.substr(split), bx + preedit_w, y, font_, th.text);
    }
    const double cxp = x0 + caret_px;
    caret_rect_ = Rect{cxp, y, cxp + 1.5, y + line_h};
    if (focused_) {
        const double t = seconds_between(caret_epoch_, cx.now);
        const bool on = !(t >= 0) || std::fmod(t, 2 * kBlinkSeconds) < kBlinkSeconds;
        if (on) cx.scene.fill_rect(*caret_rect_, th.text);
    }
}

void TextInput::handle_key(EventContext& cx, const KeyPress& kp) {
    const Modifiers& m = cx.modifiers();
    const Key& key = kp.key;
    const bool word = m.ctrl || m.alt;
    const bool extend = m.shift;
    auto move_to = [&](std::size_t target) {
        set_caret(target, extend);
        cx.consume();
    };
    const auto [sel_a, sel_b] = std::minmax(caret_, anchor_);
    switch (key.named) {
        case NamedKey::ArrowLeft:
            if (has_selection() && !extend && !word) return move_to(sel_a);
            return move_to(word ? prev_word(caret_) : prev_char(caret_));
        case NamedKey::ArrowRight:
            if (has_selection() && !extend && !word) return move_to(sel_b);
            return move_to(word ? next_word(caret_) : next_char(caret_));
        case NamedKey::Home: return move_to(0);
        case NamedKey::End: return move_to(text_.size());
        case NamedKey::Backspace:
            if (has_selection()) replace_selection("", EditKind::Other);
            else delete_range(word ? prev_word(caret_) : prev_char(caret_), caret_, EditKind::Deleting);
            cx.consume();
            return;
        case NamedKey::Delete:
            if (has_selection()) replace_selection("", EditKind::Other);
            else delete_range(caret_, word ? next_word(caret_) : next_char(caret_), EditKind::Deleting);
            cx.consume();
            return;
        case NamedKey::None: break;
        default: return;  // Enter, Escape, Tab and the rest belong to the owner
    }
    if (m.command()) {
        const std::string& ch = key.character;
        if (ch == "a" || ch == "A") {
            select_all();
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

void TextInput::handle_event(EventContext& cx, const Event& event) {
    if (auto* p = std::get_if<PointerPress>(&event)) {
        if (p->button != PointerButton::Primary || !bounds_.inflate(10, 0).contains(p->position)) return;
        if (!focused_) cx.request_focus(this);
        const std::size_t at = index_at_x(p->position.x);
        if (p->click_count >= 3) {
            select_all();
        } else if (p->click_count == 2) {
            anchor_ = prev_word(at < text_.size() && is_word_byte(static_cast<unsigned char>(text_[at])) ? next_char(at) : at);
            caret_ = next_word(anchor_);
            if (password_) { anchor_ = 0; caret_ = text_.size(); }
        } else {
            set_caret(at, cx.modifiers().shift);
            dragging_ = true;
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
            cx.consume();
        }
        return;
    }
    if (!focused_) return;
    if (auto* k = std::get_if<KeyPress>(&event)) {
        handle_key(cx, *k);
    } else if (auto* t = std::get_if<TextCommit>(&event)) {
        preedit_.clear();
        replace_selection(t->text, EditKind::Typing);
        cx.consume();
    } else if (auto* pe = std::get_if<TextPreedit>(&event)) {
        preedit_ = single_line(pe->text);
        cx.consume();
    } else if (std::holds_alternative<FocusLost>(event)) {
        dragging_ = false;
    }
}

std::size_t TextInput::index_at_x(double x) const {
    if (stops_.empty()) return text_.size();
    const double local = x - bounds_.x0 + scroll_x_;
    std::size_t best = stops_.front().first;
    double best_d = std::abs(stops_.front().second - local);
    for (const auto& [i, sx] : stops_) {
        const double d = std::abs(sx - local);
        if (d < best_d) { best = i; best_d = d; }
    }
    return best;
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
    node.actions = {id_};
    node.states.focusable = true;
    node.states.focused = focused_;
    node.states.protected_text = password_;
    if (!password_) node.text_caret = AccessNode::TextCaret{caret_, anchor_};
    node.rect = bounds_;
    return node;
}

bool TextInput::perform_action(const SemanticAction& action) {
    switch (action.kind) {
        case ActionKind::Focus: return true;  // the owner moves focus
        case ActionKind::SetValue:
            if (!action.value) return false;
            remember(EditKind::Other);
            text_ = single_line(*action.value);
            caret_ = anchor_ = text_.size();
            changed_ = true;
            return true;
        default: return false;
    }
}

std::optional<std::string> TextInput::text_review() const {
    if (password_) return std::nullopt;
    return text_;
}

}  // namespace vorn::ui
