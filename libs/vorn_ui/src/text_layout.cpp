/*
 * Wraps Pango to shape and measure UI text and to answer caret, selection and hit-test queries.
 * TextLayout splits its text at newline characters into paragraphs. Each paragraph has its own
 * PangoLayout and a vertical offset, so splice relayouts only the paragraphs an edit touches.
 * TextBoundaries holds one flag byte per UTF-8 byte offset, plus one for the end, marking
 * grapheme, word and character starts. It is built either from pango_get_log_attrs or, in
 * boundaries(), from attributes the paragraph layouts already computed. All layouts use a
 * thread-local Pango context with fixed font options.
 */
#include "vorn_ui/text_layout.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "cairo_handles.hpp"
#include "utf8_repair.hpp"

namespace vorn::ui {
namespace {

// Flags per byte offset. kCursor marks grapheme boundaries and kWordStart/kWordEnd mark word
// edges. kBackspaceChar marks where Backspace deletes one code point rather than a cluster, and
// kCharStart marks the first byte of each code point.
enum : std::uint8_t { kCursor = 1, kWordStart = 2, kWordEnd = 4, kBackspaceChar = 8, kCharStart = 16 };

// Deleters that let std::unique_ptr release GLib and Pango objects; GObjectUnref ignores null.
struct GObjectUnref {
    void operator()(void* p) const { if (p) g_object_unref(p); }
};
struct FontDescFree {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct AttrListUnref {
    void operator()(PangoAttrList* l) const { pango_attr_list_unref(l); }
};
struct LayoutIterFree {
    void operator()(PangoLayoutIter* i) const { pango_layout_iter_free(i); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;

// Same font options as the renderer, so measurements agree with what it draws.
PangoContext* shared_context() {
    struct Holder {
        // map is declared before context, so it exists when the context is created from it and is
        // destroyed after it, since members are destroyed in reverse order.
        std::unique_ptr<PangoFontMap, GObjectUnref> map{pango_cairo_font_map_new()};
        std::unique_ptr<PangoContext, GObjectUnref> context{pango_font_map_create_context(map.get())};
        Holder() {
            cairo_font_options_t* opts = cairo_font_options_create();
            cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
            cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
            cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
            pango_cairo_context_set_font_options(context.get(), opts);
            cairo_font_options_destroy(opts);
        }
    };
    // thread_local gives each thread its own font map and context, created on that thread's first
    // call and released when the thread exits.
    thread_local Holder holder;
    return holder.context.get();
}

// Converts Pango units to pixels: PANGO_SCALE is 1024, so 2048 becomes 2.0.
double pu(int v) { return static_cast<double>(v) / PANGO_SCALE; }

// Widens an 8-bit channel to Pango's 16-bit range: 255 * 257 = 65535, and 0 stays 0.
guint16 c16(std::uint8_t v) { return static_cast<guint16>(v * 257); }

}  // namespace

// ---- boundaries ----

TextBoundaries::TextBoundaries(std::string_view utf8) {
    // One flag per byte offset plus one for the end position, so every offset from 0 to the text
    // length is a valid index.
    flags_.assign(utf8.size() + 1, 0);
    const int chars = static_cast<int>(g_utf8_strlen(utf8.data(), static_cast<gssize>(utf8.size())));
    // Pango fills one attribute per character plus one for the end position, hence chars + 1.
    std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
    pango_get_log_attrs(utf8.data(), static_cast<int>(utf8.size()), -1, pango_language_get_default(), attrs.data(),
                        chars + 1);
    const char* p = utf8.data();
    // Walks characters and bytes together: attribute c lands on the byte offset where character c
    // starts, so continuation bytes keep flag 0 and are never boundaries.
    for (int c = 0; c <= chars; ++c) {
        const std::size_t at = static_cast<std::size_t>(p - utf8.data());
        const PangoLogAttr& a = attrs[static_cast<std::size_t>(c)];
        std::uint8_t f = kCharStart;
        if (a.is_cursor_position) f |= kCursor;
        if (a.is_word_start) f |= kWordStart;
        if (a.is_word_end) f |= kWordEnd;
        if (a.backspace_deletes_character) f |= kBackspaceChar;
        if (at < flags_.size()) flags_[at] = f;
        if (c < chars) p = g_utf8_next_char(p);
    }
    // Start and end are grapheme boundaries whatever Pango reports, and the end also counts as a
    // character start.
    flags_.front() |= kCursor;
    flags_.back() |= kCursor | kCharStart;
}

// Out-of-range offsets are not boundaries.
bool TextBoundaries::is_grapheme_boundary(std::size_t i) const { return i < flags_.size() && (flags_[i] & kCursor); }

// Steps at least one byte forward to the next kCursor offset, or returns size() when already at or
// past the end.
std::size_t TextBoundaries::next_grapheme(std::size_t i) const {
    const std::size_t n = size();
    if (i >= n) return n;
    ++i;
    while (i < n && !(flags_[i] & kCursor)) ++i;
    return i;
}

// Clamps to size(), then steps at least one byte back to the previous kCursor offset; offset 0
// stays 0.
std::size_t TextBoundaries::prev_grapheme(std::size_t i) const {
    i = std::min(i, size());
    if (i == 0) return 0;
    --i;
    while (i > 0 && !(flags_[i] & kCursor)) --i;
    return i;
}

// When the offset is flagged kBackspaceChar, it steps back only to the previous kCharStart byte,
// so one Backspace removes the last code point and leaves the rest of the cluster. Otherwise it
// deletes back across the whole previous grapheme.
std::size_t TextBoundaries::backspace_from(std::size_t i) const {
    i = std::min(i, size());
    if (i == 0) return 0;
    if (flags_[i] & kBackspaceChar) {
        std::size_t j = i - 1;
        while (j > 0 && !(flags_[j] & kCharStart)) --j;
        return j;
    }
    return prev_grapheme(i);
}

// Moves at least one byte, then stops at the next word end; if none follows, it returns size().
std::size_t TextBoundaries::next_word(std::size_t i) const {
    const std::size_t n = size();
    while (i < n) {
        ++i;
        if (flags_[i] & kWordEnd) return i;
    }
    return n;
}

// Moves at least one byte back to the nearest word start, or to 0.
std::size_t TextBoundaries::prev_word(std::size_t i) const {
    i = std::min(i, size());
    while (i > 0) {
        --i;
        if (flags_[i] & kWordStart) return i;
    }
    return 0;
}

// Finds the nearest word start at or before i, then the first word end after it. If there is no
// start, or that word ends before i (i lies in the gap after it), it returns the empty pair {i,
// i}, and TextInput then selects one character instead.
std::pair<std::size_t, std::size_t> TextBoundaries::word_at(std::size_t i) const {
    const std::size_t n = size();
    i = std::min(i, n);
    std::size_t s = i;
    while (s > 0 && !(flags_[s] & kWordStart)) --s;
    if (!(flags_[s] & kWordStart)) return {i, i};
    std::size_t e = s + 1;
    while (e < n && !(flags_[e] & kWordEnd)) ++e;
    if (e > n || !(flags_[e] & kWordEnd) || e < i) return {i, i};
    return {s, e};
}

// Counts boundaries after offset 0, so an empty text has zero graphemes and "ab" has two.
std::size_t TextBoundaries::grapheme_count() const {
    std::size_t n = 0;
    for (std::size_t i = 1; i < flags_.size(); ++i) {
        if (flags_[i] & kCursor) ++n;
    }
    return n;
}

// ---- layout ----

struct TextLayout::Impl {
    // One newline-free run of text with its own Pango layout; stack sets top to the sum of the
    // heights of earlier paragraphs.
    struct Para {
        std::size_t start = 0;
        std::size_t length = 0;  // without the line break
        LayoutPtr layout;
        double top = 0;
        double height = 0;
        double width = 0;
    };

    std::string text;
    Font font;
    std::optional<double> wrap;
    double spacing = 0;  // line height as a multiple of the font size; 0: the font's own
    std::vector<TextSpan> spans;
    std::vector<Para> paras;
    // Made on first use: a second pass over the text that most owners never need.
    mutable std::optional<TextBoundaries> bounds;
    // Counts paragraph layouts built so far, as reported by paragraphs_laid_out.
    std::size_t laid_out = 0;
    // Height of a probe line in the current font; it sets the width of the sliver drawn for a
    // selected line break.
    double line_height = 0;

    // Family lists give fallbacks. A non-finite size becomes 13 px, and other sizes are clamped to
    // 1..1000 px.
    std::unique_ptr<PangoFontDescription, FontDescFree> description() const {
        std::unique_ptr<PangoFontDescription, FontDescFree> d(pango_font_description_new());
        pango_font_description_set_family(d.get(), font.family == FontFamily::Mono
                                                       ? "DejaVu Sans Mono, Noto Sans Mono, monospace"
                                                       : "DejaVu Sans, Noto Sans, Noto Sans Symbols, Noto Sans Symbols 2, sans-serif");
        pango_font_description_set_weight(d.get(), font.weight == FontWeight::Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        const double px = std::isfinite(font.px) ? std::clamp(font.px, 1.0, 1000.0) : 13.0;
        pango_font_description_set_absolute_size(d.get(), px * PANGO_SCALE);
        return d;
    }

    // Builds attributes for one paragraph. Each span is intersected with [start, start + length)
    // and shifted to paragraph-relative byte offsets, so a span crossing a newline is split across
    // paragraphs. Alpha attributes are added only for colours that are not fully opaque.
    PangoAttrList* attributes_for(std::size_t start, std::size_t length) const {
        PangoAttrList* list = pango_attr_list_new();
        for (const auto& s : spans) {
            const std::size_t a = std::max(s.start, start), b = std::min(s.end, start + length);
            if (a >= b) continue;
            const auto si = static_cast<guint>(a - start), ei = static_cast<guint>(b - start);
            auto add = [&](PangoAttribute* attr) {
                attr->start_index = si;
                attr->end_index = ei;
                pango_attr_list_insert(list, attr);
            };
            const TextStyle& st = s.style;
            if (st.colour) {
                add(pango_attr_foreground_new(c16(st.colour->r), c16(st.colour->g), c16(st.colour->b)));
                if (st.colour->a != 255) add(pango_attr_foreground_alpha_new(c16(st.colour->a)));
            }
            if (st.weight) add(pango_attr_weight_new(*st.weight == FontWeight::Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL));
            if (st.background) {
                add(pango_attr_background_new(c16(st.background->r), c16(st.background->g), c16(st.background->b)));
                if (st.background->a != 255) add(pango_attr_background_alpha_new(c16(st.background->a)));
            }
            if (st.underline != Underline::None) {
                add(pango_attr_underline_new(st.underline == Underline::Squiggle ? PANGO_UNDERLINE_ERROR : PANGO_UNDERLINE_SINGLE));
                if (st.underline_colour) {
                    add(pango_attr_underline_color_new(c16(st.underline_colour->r), c16(st.underline_colour->g),
                                                       c16(st.underline_colour->b)));
                }
            }
        }
        return list;
    }

    // Recreates the paragraph's layout from scratch and measures it; width runs from 0 to the
    // logical right edge, including any x offset.
    void layout_para(Para& p) {
        p.layout.reset(pango_layout_new(shared_context()));
        auto desc = description();
        pango_layout_set_font_description(p.layout.get(), desc.get());
        pango_layout_set_text(p.layout.get(), text.data() + p.start, static_cast<int>(p.length));
        if (wrap) {
            // The wrap width is at least 1 px, and PANGO_WRAP_WORD_CHAR breaks inside a word when
            // it does not fit on a line.
            pango_layout_set_width(p.layout.get(), static_cast<int>(std::max(1.0, *wrap) * PANGO_SCALE));
            pango_layout_set_wrap(p.layout.get(), PANGO_WRAP_WORD_CHAR);
        }
        std::unique_ptr<PangoAttrList, AttrListUnref> attrs(attributes_for(p.start, p.length));
        if (spacing > 0) {
            const double px = std::isfinite(font.px) ? std::clamp(font.px, 1.0, 1000.0) : 13.0;
            // Spacing sets an absolute line height of font size times multiple: 13 px at 1.5 gives
            // 19.5 px, or 19968 in Pango units.
            pango_attr_list_insert_before(attrs.get(), pango_attr_line_height_new_absolute(static_cast<int>(px * spacing * PANGO_SCALE)));
        }
        pango_layout_set_attributes(p.layout.get(), attrs.get());
        PangoRectangle logical;
        pango_layout_get_extents(p.layout.get(), nullptr, &logical);
        p.height = pu(logical.height);
        p.width = pu(logical.x + logical.width);
        ++laid_out;
    }

    // Measures a two-glyph probe in the current font, so line_height is defined even for empty
    // text.
    void measure_line_height() {
        LayoutPtr probe(pango_layout_new(shared_context()));
        auto desc = description();
        pango_layout_set_font_description(probe.get(), desc.get());
        pango_layout_set_text(probe.get(), "Ag", 2);
        PangoRectangle logical;
        pango_layout_get_extents(probe.get(), nullptr, &logical);
        line_height = pu(logical.height);
    }

    // Paragraphs of text[from, to) starting at `from`.
    std::vector<Para> split(std::size_t from, std::size_t to) {
        std::vector<Para> out;
        std::size_t s = from;
        for (;;) {
            const std::size_t nl = text.find('\n', s);
            // The last paragraph runs to `to`. Text "ab\ncd" from 0 to 5 gives {0,2} and {3,2},
            // and an empty range gives one empty paragraph, so the result always holds at least
            // one paragraph.
            if (nl == std::string::npos || nl >= to) {
                out.push_back({s, to - s, nullptr, 0, 0, 0});
                break;
            }
            out.push_back({s, nl - s, nullptr, 0, 0, 0});
            s = nl + 1;
        }
        for (auto& p : out) layout_para(p);
        return out;
    }

    void stack() {
        double y = 0;
        for (auto& p : paras) {
            p.top = y;
            y += p.height;
        }
    }

    // Full rebuild of line height, paragraphs and positions; cached boundaries are dropped because
    // offsets may have moved.
    void relayout_all() {
        measure_line_height();
        paras = split(0, text.size());
        stack();
        bounds.reset();
    }

    std::size_t para_of(std::size_t i) const {
        // The paragraph whose range (line break included) holds i.
        auto it = std::upper_bound(paras.begin(), paras.end(), i, [](std::size_t v, const Para& p) { return v < p.start; });
        return it == paras.begin() ? 0 : static_cast<std::size_t>(it - paras.begin()) - 1;
    }

    // Pulls an offset back off UTF-8 continuation bytes (10xxxxxx) to the start of its character;
    // offsets at or past the end become text.size().
    std::size_t clamp_index(std::size_t i) const {
        i = std::min(i, text.size());
        while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
        return i;
    }
};

// Lays out the empty text at once, so paras holds one paragraph before any query.
TextLayout::TextLayout() : impl_(std::make_unique<Impl>()) { impl_->relayout_all(); }
TextLayout::~TextLayout() = default;
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;

void TextLayout::set_text(std::string_view text) {
    impl_->text = valid_utf8(text);
    impl_->relayout_all();
}

// Replaces [from, to) and relayouts only the paragraphs from the one holding from through the one
// holding to. For "ab\ncd" and splice(1, 4, "X"): first is 0, last is 1 and the region is 0..5.
// The text becomes "aXd" and delta is -2, so the region ends at 3 and one paragraph {0,3} replaces
// the two.
void TextLayout::splice(std::size_t from, std::size_t to, std::string_view with) {
    Impl& m = *impl_;
    from = m.clamp_index(from);
    to = m.clamp_index(std::max(from, to));
    const std::string clean = valid_utf8(with);
    const std::size_t first = m.para_of(from);
    const std::size_t last = m.para_of(to);
    const std::size_t region_start = m.paras[first].start;
    const std::size_t old_end = m.paras[last].start + m.paras[last].length;
    m.text.replace(from, to - from, clean);
    const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(clean.size()) - static_cast<std::ptrdiff_t>(to - from);
    const std::size_t new_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old_end) + delta);
    std::vector<Impl::Para> fresh = m.split(region_start, new_end);
    // Later paragraphs keep their layouts; only their starts shift by delta.
    for (std::size_t k = last + 1; k < m.paras.size(); ++k) {
        m.paras[k].start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m.paras[k].start) + delta);
    }
    m.paras.erase(m.paras.begin() + static_cast<std::ptrdiff_t>(first), m.paras.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    m.paras.insert(m.paras.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(fresh.begin()),
                   std::make_move_iterator(fresh.end()));
    // Tops are recomputed because the new paragraphs may differ in count and height.
    m.stack();
    m.bounds.reset();
}

const std::string& TextLayout::text() const { return impl_->text; }

void TextLayout::set_font(const Font& font) {
    const Font& f = impl_->font;
    // Only size, family and weight are compared, and an equal font keeps the existing layouts.
    if (f.px == font.px && f.family == font.family && f.weight == font.weight) return;
    impl_->font = font;
    impl_->relayout_all();
}

void TextLayout::set_wrap_width(std::optional<double> width) {
    // Non-finite or non-positive widths mean no wrapping.
    if (width && !(std::isfinite(*width) && *width > 0)) width.reset();
    impl_->wrap = width;
    impl_->relayout_all();
}

void TextLayout::set_line_spacing(double multiple_of_font_size) {
    // Clamped to 0..4, and a non-finite value becomes 0, which means the font's own line height.
    impl_->spacing = std::isfinite(multiple_of_font_size) ? std::clamp(multiple_of_font_size, 0.0, 4.0) : 0.0;
    impl_->relayout_all();
}

void TextLayout::set_spans(std::vector<TextSpan> spans) {
    // Skipped when both the old and new span lists are empty. Otherwise every paragraph is relaid
    // out and restacked, while line height and cached boundaries are kept because the text is
    // unchanged.
    if (spans.empty() && impl_->spans.empty()) return;
    impl_->spans = std::move(spans);
    for (auto& p : impl_->paras) impl_->layout_para(p);
    impl_->stack();
}

Size TextLayout::size() const {
    double w = 0;
    for (const auto& p : impl_->paras) w = std::max(w, p.width);
    // paras always holds at least one paragraph, so back() is valid; the height is the bottom of
    // the last paragraph.
    const auto& last = impl_->paras.back();
    return {w, last.top + last.height};
}

std::size_t TextLayout::line_count() const {
    std::size_t n = 0;
    for (const auto& p : impl_->paras) n += static_cast<std::size_t>(pango_layout_get_line_count(p.layout.get()));
    return n;
}

LineInfo TextLayout::line(std::size_t i) const {
    for (const auto& p : impl_->paras) {
        const auto count = static_cast<std::size_t>(pango_layout_get_line_count(p.layout.get()));
        if (i >= count) {
            i -= count;
            continue;
        }
        std::unique_ptr<PangoLayoutIter, LayoutIterFree> it(pango_layout_get_iter(p.layout.get()));
        for (std::size_t k = 0; k < i; ++k) pango_layout_iter_next_line(it.get());
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it.get());
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it.get(), &y0, &y1);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it.get(), nullptr, &logical);
        LineInfo info;
        info.start = p.start + static_cast<std::size_t>(line->start_index);
        info.end = info.start + static_cast<std::size_t>(line->length);
        info.top = p.top + pu(y0);
        info.height = pu(y1 - y0);
        info.baseline = p.top + pu(pango_layout_iter_get_baseline(it.get()));
        info.left = pu(logical.x);
        info.width = pu(logical.width);
        info.right_to_left = pango_layout_line_get_resolved_direction(line) == PANGO_DIRECTION_RTL;
        return info;
    }
    return {};
}

// Sums the line counts of earlier paragraphs, then asks Pango for the line within the paragraph;
// an offset on the newline is clamped to the paragraph length.
std::size_t TextLayout::line_of(std::size_t i) const {
    i = impl_->clamp_index(i);
    const std::size_t pi = impl_->para_of(i);
    std::size_t before = 0;
    for (std::size_t k = 0; k < pi; ++k) before += static_cast<std::size_t>(pango_layout_get_line_count(impl_->paras[k].layout.get()));
    const auto& p = impl_->paras[pi];
    int line = 0, x = 0;
    pango_layout_index_to_line_x(p.layout.get(), static_cast<int>(std::min(i - p.start, p.length)), FALSE, &line, &x);
    return before + static_cast<std::size_t>(std::max(0, line));
}

// Picks the last paragraph whose top is at or above pt.y, so points above the text hit the first
// paragraph and points below hit the last. y is clamped just inside that paragraph so Pango always
// resolves a line.
std::size_t TextLayout::index_at(Point pt) const {
    const Impl& m = *impl_;
    std::size_t pi = 0;
    for (std::size_t k = 0; k < m.paras.size(); ++k) {
        if (pt.y >= m.paras[k].top) pi = k;
    }
    const auto& p = m.paras[pi];
    const double x = std::isfinite(pt.x) ? std::clamp(pt.x, -1e6, 1e6) : 0.0;
    const double y = std::clamp(std::isfinite(pt.y) ? pt.y - p.top : 0.0, 0.0, std::max(0.0, p.height - 0.01));
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(p.layout.get(), static_cast<int>(x * PANGO_SCALE), static_cast<int>(y * PANGO_SCALE), &index,
                             &trailing);
    std::size_t at = p.start + static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(p.length)));
    // A positive trailing means the point lies on the latter part of a grapheme, so the offset
    // moves past it, but never beyond the paragraph's end.
    if (trailing > 0) at = std::min(boundaries().next_grapheme(at), p.start + p.length);
    return at;
}

// Returns zero-width rectangles for Pango's strong and weak caret positions, offset by the
// paragraph top.
CaretRects TextLayout::caret(std::size_t index) const {
    const Impl& m = *impl_;
    index = m.clamp_index(index);
    const auto& p = m.paras[m.para_of(index)];
    PangoRectangle strong, weak;
    pango_layout_get_cursor_pos(p.layout.get(), static_cast<int>(std::min(index - p.start, p.length)), &strong, &weak);
    auto rect = [&](const PangoRectangle& r) {
        return Rect{pu(r.x), p.top + pu(r.y), pu(r.x), p.top + pu(r.y + r.height)};
    };
    return {rect(strong), rect(weak)};
}

// For each line overlapping [a, b), each x range Pango reports becomes one rectangle, and a line
// can yield several in mixed-direction text.
std::vector<Rect> TextLayout::selection_rects(std::size_t a, std::size_t b) const {
    const Impl& m = *impl_;
    a = m.clamp_index(a);
    b = m.clamp_index(b);
    if (a > b) std::swap(a, b);
    std::vector<Rect> out;
    if (a == b) return out;
    for (std::size_t pi = m.para_of(a); pi < m.paras.size(); ++pi) {
        const auto& p = m.paras[pi];
        // Paragraphs starting after b lie outside the selection; one starting exactly at b is
        // still visited.
        if (p.start > b) break;
        std::unique_ptr<PangoLayoutIter, LayoutIterFree> it(pango_layout_get_iter(p.layout.get()));
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it.get());
            const std::size_t ls = p.start + static_cast<std::size_t>(line->start_index);
            const std::size_t le = ls + static_cast<std::size_t>(line->length);
            const std::size_t s = std::max(a, ls), e = std::min(b, le);
            int y0 = 0, y1 = 0;
            pango_layout_iter_get_line_yrange(it.get(), &y0, &y1);
            if (s < e) {
                int* ranges = nullptr;
                int n = 0;
                pango_layout_line_get_x_ranges(line, static_cast<int>(s - p.start), static_cast<int>(e - p.start), &ranges, &n);
                for (int k = 0; k < n; ++k) {
                    out.push_back({pu(ranges[2 * k]), p.top + pu(y0), pu(ranges[2 * k + 1]), p.top + pu(y1)});
                }
                g_free(ranges);
            }
            // A selected line break shows as a sliver at the line's end.
            if (e == le && b > le && le == p.start + p.length) {
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(it.get(), nullptr, &logical);
                const double x = pu(logical.x + logical.width);
                // The sliver is a third of the probe line height wide.
                out.push_back({x, p.top + pu(y0), x + m.line_height / 3, p.top + pu(y1)});
            }
        } while (pango_layout_iter_next_line(it.get()));
    }
    return out;
}

std::size_t TextLayout::move_visually(std::size_t index, int direction) const {
    const Impl& m = *impl_;
    index = m.clamp_index(index);
    const std::size_t pi = m.para_of(index);
    const auto& p = m.paras[pi];
    int new_index = 0, trailing = 0;
    pango_layout_move_cursor_visually(p.layout.get(), TRUE, static_cast<int>(std::min(index - p.start, p.length)), 0,
                                      direction < 0 ? -1 : 1, &new_index, &trailing);
    // Pango reports -1 when the move leaves the paragraph's start and G_MAXINT when it leaves the
    // end. The move then continues into the neighbouring paragraph, or stays put at the edges of
    // the text.
    if (new_index < 0) return pi > 0 ? m.paras[pi - 1].start + m.paras[pi - 1].length : index;
    if (new_index == G_MAXINT) return pi + 1 < m.paras.size() ? m.paras[pi + 1].start : index;
    const char* base = pango_layout_get_text(p.layout.get());
    const char* q = base + new_index;
    // trailing counts characters past new_index, which are skipped to reach the caret's byte
    // offset.
    for (int k = 0; k < trailing && *q; ++k) q = g_utf8_next_char(q);
    return p.start + static_cast<std::size_t>(q - base);
}

const TextBoundaries& TextLayout::boundaries() const {
    if (impl_->bounds) return *impl_->bounds;
    // From the attributes the layouts computed already: no second pass over the text.
    TextBoundaries b;
    b.flags_.assign(impl_->text.size() + 1, 0);
    for (const auto& p : impl_->paras) {
        int n = 0;
        const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(p.layout.get(), &n);
        const char* base = impl_->text.data() + p.start;
        const char* q = base;
        for (int c = 0; c < n; ++c) {
            // Attribute c applies to the byte offset of character c; the loop stops after the
            // attribute at the paragraph's end, which is the newline's offset or the text end.
            const std::size_t at = p.start + static_cast<std::size_t>(q - base);
            if (at >= b.flags_.size()) break;
            const PangoLogAttr& a = attrs[c];
            std::uint8_t f = kCharStart;
            if (a.is_cursor_position) f |= kCursor;
            if (a.is_word_start) f |= kWordStart;
            if (a.is_word_end) f |= kWordEnd;
            if (a.backspace_deletes_character) f |= kBackspaceChar;
            b.flags_[at] |= f;
            if (static_cast<std::size_t>(q - base) >= p.length) break;
            q = g_utf8_next_char(q);
        }
    }
    // As in the constructor, the start and end of the text are forced to be boundaries.
    b.flags_.front() |= kCursor;
    b.flags_.back() |= kCursor | kCharStart;
    impl_->bounds.emplace(std::move(b));
    return *impl_->bounds;
}

// Paints every visible paragraph at origin plus its top in the given colour; foreground attributes
// from spans override it within their ranges.
void TextLayout::draw(Scene& scene, Point origin, Color colour) const {
    cairo_t* cr = native(scene);
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    cairo_set_source_rgba(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0);
    for (const auto& p : impl_->paras) {
        const double top = origin.y + p.top;
        if (top > cy1 || top + p.height < cy0) continue;  // outside the clip: skip the paragraph
        cairo_move_to(cr, origin.x, top);
        pango_cairo_show_layout(cr, p.layout.get());
    }
    // Drops the current point left by cairo_move_to, so later path drawing does not continue from
    // it.
    cairo_new_path(cr);
}

// Counts paragraph layouts built since construction, so callers can see how much work relayouts
// and splices did.
std::size_t TextLayout::paragraphs_laid_out() const { return impl_->laid_out; }

}  // namespace vorn::ui
