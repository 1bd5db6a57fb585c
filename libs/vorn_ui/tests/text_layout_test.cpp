// The text engine: boundaries, carets in both directions, hit-testing,
// selection pieces, styles and local relayout.
#include <gtest/gtest.h>

#include <string>

#include "vorn_ui/canvas.hpp"
#include "vorn_ui/text_layout.hpp"
#include "vorn_ui/theme.hpp"

using namespace vorn::ui;

namespace {

struct GraphemeCase {
    const char* name;
    std::string text;
    std::size_t from;          // byte index
    std::size_t prev;          // one grapheme back
    std::size_t backspace_to;  // where Backspace at `from` deletes to
};

// The rows check both directions from the same boundary pair, so prev_grapheme and next_grapheme
// must agree. Only the CRLF row has backspace_to differ from prev: Backspace there removes one
// byte (3 to 2), while caret motion steps over both.
TEST(TextBoundaries, GraphemesAndBackspaceTable) {
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";    // 👍🏽 (8 bytes)
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";      // 🇩🇪 (8 bytes)
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 👩‍👧 (11 bytes)
    const std::string e_acute = "e\xCC\x81";                            // e + combining acute
    // Each row gives `from` as the text's end and `prev` as the boundary before its last grapheme,
    // and claims every byte strictly between them lies inside one cluster.
    const GraphemeCase cases[] = {
        {"ascii", "abc", 3, 2, 2},
        {"skin tone emoji", "a" + thumbs, 9, 1, 1},
        {"flag", flag, 8, 0, 0},
        {"zwj sequence", family, 11, 0, 0},
        {"combining mark", e_acute, 3, 0, 0},
        {"hangul syllable", "\xED\x95\x9C", 3, 0, 0},
        {"crlf is one grapheme; Backspace takes the line feed", "a\r\n", 3, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextBoundaries b(c.text);
        EXPECT_EQ(b.prev_grapheme(c.from), c.prev);
        // Round trip: stepping forward from `prev` must land exactly on `from`, never on an inner
        // byte.
        EXPECT_EQ(b.next_grapheme(c.prev), c.from);
        EXPECT_EQ(b.backspace_from(c.from), c.backspace_to);
        // For "ascii" the range 3..2 is empty; for the 8-byte flag it checks bytes 1 to 7.
        for (std::size_t i = c.prev + 1; i < c.from; ++i) EXPECT_FALSE(b.is_grapheme_boundary(i)) << i;
    }
}

TEST(TextBoundaries, WordsAndEdges) {
    // "select" spans bytes 0..6, the two spaces 6..8 and "foobar" 8..14. So next_word stops at
    // word ends and prev_word at word starts, skipping the space run either way.
    const TextBoundaries b("select  foobar, 42");
    EXPECT_EQ(b.next_word(0), 6u);
    EXPECT_EQ(b.next_word(6), 14u);
    EXPECT_EQ(b.prev_word(14), 8u);
    EXPECT_EQ(b.prev_word(8), 0u);
    EXPECT_EQ(b.word_at(10), (std::pair<std::size_t, std::size_t>{8, 14}));
    // Byte 7 lies between the two spaces, so word_at gives an empty range there, not a
    // neighbouring word.
    EXPECT_EQ(b.word_at(7), (std::pair<std::size_t, std::size_t>{7, 7}));
    const TextBoundaries empty("");
    // On empty text every query gives 0, including prev_grapheme from 5, an index past the end.
    EXPECT_EQ(empty.next_grapheme(0), 0u);
    EXPECT_EQ(empty.prev_grapheme(5), 0u);
    EXPECT_EQ(empty.backspace_from(0), 0u);
    EXPECT_EQ(empty.word_at(0), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST(TextLayout, RightToLeftCaretAndVisualMotion) {
    TextLayout l;
    l.set_font(Font{16});
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // שלום, 4 letters
    l.set_text(hebrew);
    ASSERT_TRUE(l.line(0).right_to_left);
    const double width = l.size().width;
    // Logical start is the right edge, logical end the left edge.
    EXPECT_NEAR(l.caret(0).strong.x0, width, 1.0);
    EXPECT_NEAR(l.caret(hebrew.size()).strong.x0, 0.0, 1.0);
    // Left arrow moves forward in the text.
    EXPECT_EQ(l.move_visually(0, -1), 2u);
    EXPECT_EQ(l.move_visually(2, +1), 0u);
    // A click near the right edge is the start.
    EXPECT_EQ(l.index_at({width - 1, 5}), 0u);
    // A click half a pixel from the left edge maps to the logical end, byte 8.
    EXPECT_EQ(l.index_at({0.5, 5}), hebrew.size());
}

TEST(TextLayout, MixedDirectionSelectionIsSeveralPieces) {
    TextLayout l;
    l.set_font(Font{16});
    // "abc " occupies bytes 0..4, the Hebrew run 4..12 and " def" the rest.
    const std::string text = "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D def";
    l.set_text(text);
    // From inside the Latin run into the Hebrew run: visually two separate pieces.
    const auto rects = l.selection_rects(1, 8);
    // Bytes 1..4 end the Latin run on its right. Bytes 4..8 are the first two Hebrew letters,
    // drawn at the right end of the Hebrew run, so the last two letters sit between the pieces;
    // the 0.01 tolerance lets the pieces touch.
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_LT(rects[0].x1, rects[1].x0 + 0.01);
    // An empty range yields no rectangles.
    EXPECT_TRUE(l.selection_rects(3, 3).empty());
}

TEST(TextLayout, LinesHitTestAndLocalRelayout) {
    TextLayout l;
    l.set_font(Font{14});
    l.set_text("first\nsecond line\nthird");
    ASSERT_EQ(l.line_count(), 3u);
    EXPECT_EQ(l.line(1).start, 6u);
    EXPECT_EQ(l.line(1).end, 17u);
    EXPECT_GT(l.line(2).top, l.line(1).top);
    EXPECT_EQ(l.line_of(7), 1u);
    EXPECT_EQ(l.index_at({0, l.line(1).top + 2}), 6u);
    EXPECT_EQ(l.index_at({1e9, l.line(2).top + 2}), l.text().size());
    EXPECT_EQ(l.index_at({-50, -50}), 0u);

    // paragraphs_laid_out counts paragraph layouts, so its growth shows how much each splice
    // redid.
    const std::size_t before = l.paragraphs_laid_out();
    l.splice(6, 12, "2nd");  // "second" → "2nd": one paragraph
    EXPECT_EQ(l.text(), "first\n2nd line\nthird");
    EXPECT_EQ(l.paragraphs_laid_out(), before + 1);
    // Inserting a newline at byte 3 of "first" makes "fir" and "st" two paragraphs, giving two
    // more layouts and four lines.
    l.splice(3, 3, "\n");  // splitting a paragraph lays out the two halves
    EXPECT_EQ(l.line_count(), 4u);
    EXPECT_EQ(l.paragraphs_laid_out(), before + 3);
    // Emptying the text still leaves one empty line, and a caret index far past the end sits at
    // the left edge.
    l.splice(0, l.text().size(), "");
    EXPECT_EQ(l.line_count(), 1u);
    EXPECT_EQ(l.caret(99).strong.x0, 0.0);
}

TEST(TextLayout, InvalidUtf8IsReplacedAndSpacingSpreadsLines) {
    TextLayout l;
    // Two invalid bytes in six. Each becomes its own replacement sequence, which gives the
    // ten-byte text below.
    l.set_text(std::string("ok\xFF\xFEok", 6));
    EXPECT_EQ(l.text(), "ok\xEF\xBF\xBD\xEF\xBF\xBDok");
    l.set_text("a\nb");
    l.set_font(Font{16});
    l.set_line_spacing(1.5);  // lines 1.5 × the font size apart
    // 16 × 1.5 = 24 for the top of the second line.
    EXPECT_NEAR(l.line(1).top, 24.0, 0.5);
    TextRenderer renderer;
    renderer.set_line_spacing(1.25);
    EXPECT_NEAR(renderer.measure_wrapped("a\nb", Font{16}, 200).height, 40.0, 0.5);
}

TEST(TextLayout, StylesDrawColourBackgroundAndColourEmoji) {
    TextLayout l;
    l.set_font(Font{20});
    l.set_text("ab \xF0\x9F\x98\x80");  // ab 😀
    // `red` covers byte 0 ("a"); `ground` covers byte 1 ("b") with a blue background and a
    // squiggle underline.
    TextSpan red{0, 1, {}};
    red.style.colour = Color::rgb(255, 0, 0);
    TextSpan ground{1, 2, {}};
    ground.style.background = Color::rgb(0, 0, 255);
    ground.style.underline = Underline::Squiggle;
    l.set_spans({red, ground});
    Canvas canvas(120, 40);
    Scene& scene = canvas.begin_frame(1.0, Color::rgb(255, 255, 255));
    // Unstyled text uses the black passed here, so neither the red nor the blue check can be met
    // by it.
    l.draw(scene, {0, 0}, Color::rgb(0, 0, 0));
    canvas.end_frame();
    bool saw_red = false, saw_blue = false, saw_emoji_colour = false;
    // Byte 3 is where the emoji starts after "ab ", so the yellow check ignores pixels left of it.
    const double emoji_x = l.caret(3).strong.x0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 120; ++x) {
            const Color c = canvas.pixel(x, y);
            if (c.r > 200 && c.g < 60 && c.b < 60) saw_red = true;
            if (c.b > 200 && c.r < 60 && c.g < 60) saw_blue = true;
            // The emoji's own colour (yellow face), not a one-colour mask.
            if (x > emoji_x && c.r > 180 && c.g > 120 && c.b < 90) saw_emoji_colour = true;
        }
    }
    EXPECT_TRUE(saw_red);
    EXPECT_TRUE(saw_blue);
    EXPECT_TRUE(saw_emoji_colour) << "is a colour emoji font installed (fonts-noto-color-emoji)?";
}

}  // namespace
