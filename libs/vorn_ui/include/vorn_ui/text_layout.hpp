#pragma once
// The text engine: paragraphs laid out by Pango with styles per byte range,
// line metrics, hit-testing, caret and selection rectangles that honour
// direction, and grapheme and word boundaries. Indices are byte offsets into
// the UTF-8 text, always moved to character boundaries.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ui/color.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/text.hpp"

namespace vorn::ui {

class Scene;

// Cursor stops and word edges of a text, from Pango's log attributes.
class TextBoundaries {
public:
    TextBoundaries() = default;
    explicit TextBoundaries(std::string_view utf8);

    std::size_t size() const { return flags_.empty() ? 0 : flags_.size() - 1; }
    // Whole user-perceived characters (grapheme clusters).
    bool is_grapheme_boundary(std::size_t i) const;
    std::size_t next_grapheme(std::size_t i) const;
    std::size_t prev_grapheme(std::size_t i) const;
    // Backspace at `i` removes this much: one grapheme, or one character where
    // the script edits clusters character by character.
    std::size_t backspace_from(std::size_t i) const;
    // Ctrl+arrows: the next word end / the previous word start.
    std::size_t next_word(std::size_t i) const;
    std::size_t prev_word(std::size_t i) const;
    // The word around `i` (for double clicks); empty when `i` is not in a word.
    std::pair<std::size_t, std::size_t> word_at(std::size_t i) const;
    std::size_t grapheme_count() const;

private:
    friend class TextLayout;  // builds them from its layouts' attributes
    std::vector<std::uint8_t> flags_;  // per byte, plus one for the end
};

enum class Underline : std::uint8_t { None, Single, Squiggle };

struct TextStyle {
    std::optional<Color> colour;
    std::optional<FontWeight> weight;
    std::optional<Color> background;
    Underline underline = Underline::None;
    std::optional<Color> underline_colour;
};

// A style over the bytes [start, end).
struct TextSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    TextStyle style;
};

struct LineInfo {
    std::size_t start = 0;  // byte range of the line, without its line break
    std::size_t end = 0;
    double top = 0;         // relative to the layout's origin
    double height = 0;
    double baseline = 0;    // from the layout's origin
    double left = 0;        // ink-independent extent of the line's text
    double width = 0;
    bool right_to_left = false;
};

// Where the caret is drawn at an index. `weak` differs from `strong` at a
// boundary between left-to-right and right-to-left text.
struct CaretRects {
    Rect strong;
    Rect weak;
};

class TextLayout {
public:
    TextLayout();
    ~TextLayout();
    TextLayout(TextLayout&&) noexcept;
    TextLayout& operator=(TextLayout&&) noexcept;

    // Invalid UTF-8 is replaced by U+FFFD before layout.
    void set_text(std::string_view text);
    // Replaces the bytes [from, to) and lays out again only the paragraphs it touched.
    void splice(std::size_t from, std::size_t to, std::string_view with);
    const std::string& text() const;

    void set_font(const Font& font);
    // Wrap lines at this width (none: one line per paragraph).
    void set_wrap_width(std::optional<double> width);
    // Distance between lines as a multiple of the font size (the theme's
    // line_spacing); 0 keeps the font's own line height.
    void set_line_spacing(double multiple_of_font_size);
    void set_spans(std::vector<TextSpan> spans);

    Size size() const;
    std::size_t line_count() const;
    LineInfo line(std::size_t i) const;
    // The line holding byte index `i`.
    std::size_t line_of(std::size_t i) const;

    // The nearest caret position to a point (relative to the layout's origin).
    std::size_t index_at(Point p) const;
    CaretRects caret(std::size_t index) const;
    // The visual pieces of [a, b): one per line and direction run.
    std::vector<Rect> selection_rects(std::size_t a, std::size_t b) const;
    // One grapheme to the left (-1) or right (+1) on screen, honouring direction.
    std::size_t move_visually(std::size_t index, int direction) const;
    const TextBoundaries& boundaries() const;

    // Draws at `origin`, text in `colour` unless a span says otherwise.
    void draw(Scene& scene, Point origin, Color colour) const;

    // Paragraph layouts made so far (tests check that edits stay local).
    std::size_t paragraphs_laid_out() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::ui
