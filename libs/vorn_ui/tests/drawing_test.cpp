// Scene, canvas and text rendering, checked on the pixels they produce.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/temp_dir.hpp"
#include "vorn_ui/canvas.hpp"
#include "vorn_ui/colors.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"

using namespace vorn::ui;

namespace {

// The background's red channel of 10 sits well under the threshold of 80 that lit_pixels uses, and
// kInk's 240 sits well over it, so ink and background never get mixed up.
constexpr Color kBg = Color::rgb(10, 10, 10);
constexpr Color kInk = Color::rgb(240, 240, 240);

// Every channel, alpha included, may differ by up to tol; the default of 3 absorbs rounding from
// blending.
bool near(Color a, Color b, int tol = 3) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
           std::abs(a.a - b.a) <= tol;
}

// Number of pixels in a region brighter than the background.
int lit_pixels(const Canvas& c, Rect r) {
    // Only the red channel is tested, so pure green or blue pixels never count as lit; the bounds
    // are truncated to int and x1/y1 are exclusive.
    int n = 0;
    for (int y = int(r.y0); y < int(r.y1); ++y)
        for (int x = int(r.x0); x < int(r.x1); ++x)
            if (c.pixel(x, y).r > 80) ++n;
    return n;
}

// Rect is {x0, y0, x1, y1}. The pixel (126, 16) lies 14 px off the circle's centre on both axes,
// about 19.8 px away, so it is outside the radius of 15. The pixel (61, 11) lies in the corner
// that the radius of 12 cuts away.
TEST(Scene, ShapesLandWhereDrawn) {
    Canvas canvas(200, 100);
    Scene& s = canvas.begin_frame(1.0, kBg);
    s.fill_rect({10, 10, 50, 50}, Color::rgb(255, 0, 0));
    s.fill_rounded_rect({60, 10, 100, 50}, 12, Color::rgb(0, 255, 0));
    s.fill_circle({140, 30}, 15, Color::rgb(0, 0, 255));
    s.line({0, 80}, {200, 80}, Color::rgb(255, 255, 0), Stroke{2});
    Path tri;
    tri.move_to({160, 60}).line_to({190, 60}).line_to({175, 95}).close();
    s.fill_path(tri, Color::rgb(255, 0, 255));
    canvas.end_frame();

    EXPECT_EQ(canvas.pixel(30, 30), Color::rgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(80, 30), Color::rgb(0, 255, 0));
    EXPECT_EQ(canvas.pixel(61, 11), kBg) << "the rounded corner is cut";
    EXPECT_EQ(canvas.pixel(140, 30), Color::rgb(0, 0, 255));
    EXPECT_EQ(canvas.pixel(126, 16), kBg) << "outside the circle";
    EXPECT_EQ(canvas.pixel(100, 80), Color::rgb(255, 255, 0));
    EXPECT_EQ(canvas.pixel(175, 70), Color::rgb(255, 0, 255));
    EXPECT_EQ(canvas.pixel(5, 5), kBg);
}

// The clip keeps only x < 50 of the red band. The white at opacity 0.5 over kBg gives (255 + 10) /
// 2 = 132.5, hence 133 within tolerance. The translate moves the 10 px square to 30..40 × 60..70,
// so (35, 65) is green and (5, 65), where it would be untranslated, stays background. Each
// ScopedLayer pops when its block ends, which is why the depth is back to 0.
TEST(Scene, ClipOpacityAndTranslateLayersNest) {
    Canvas canvas(100, 100);
    Scene& s = canvas.begin_frame(1.0, kBg);
    s.push_clip({0, 0, 50, 100});
    s.fill_rect({0, 0, 100, 20}, Color::rgb(255, 0, 0));
    s.pop_clip();
    {
        auto layer = ScopedLayer::opacity(s, 0.5);
        s.fill_rect({0, 30, 100, 50}, Color::rgb(255, 255, 255));
    }
    {
        auto t = ScopedLayer::translate(s, 30, 60);
        s.fill_rect({0, 0, 10, 10}, Color::rgb(0, 255, 0));
    }
    EXPECT_EQ(s.depth(), 0);
    s.pop();  // an unbalanced pop is ignored
    canvas.end_frame();

    EXPECT_EQ(canvas.pixel(25, 10), Color::rgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(75, 10), kBg) << "clipped away";
    EXPECT_TRUE(near(canvas.pixel(50, 40), Color::rgb(133, 133, 133))) << "half of white over the background";
    EXPECT_EQ(canvas.pixel(35, 65), Color::rgb(0, 255, 0));
    EXPECT_EQ(canvas.pixel(5, 65), kBg);
}

// At scale 2 the logical rect 10..20 covers device pixels 20..40, so 21 and 39 are inside and 41
// is outside.
TEST(Scene, HighDpiScaleDrawsInDevicePixels) {
    Canvas canvas(200, 200);
    Scene& s = canvas.begin_frame(2.0, kBg);
    s.fill_rect({10, 10, 20, 20}, Color::rgb(255, 0, 0));
    canvas.end_frame();
    EXPECT_EQ(canvas.pixel(21, 21), Color::rgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(39, 39), Color::rgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(41, 41), kBg);
}

// Inverted bounds (x1 < x0), a NaN coordinate, a negative radius and a NaN opacity are each
// expected to leave every pixel at the background.
TEST(Scene, DegenerateGeometryDrawsNothing) {
    Canvas canvas(50, 50);
    Scene& s = canvas.begin_frame(1.0, kBg);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    s.fill_rect({30, 30, 10, 10}, kInk);
    s.fill_rect({nan, 0, 10, 10}, kInk);
    s.fill_rounded_rect({0, 0, 50, 50}, -5, Color::rgba(0, 0, 0, 0));
    s.fill_circle({25, 25}, -1, kInk);
    s.push_opacity(nan);
    s.pop();
    canvas.end_frame();
    EXPECT_EQ(lit_pixels(canvas, {0, 0, 50, 50}), 0);
}

// Both rendering paths are run. Drawing inside a NaN translate must leave the top 25 rows dark.
// Drawing after the pop, and in the next frame, must still work, so the bad transform may not leak
// past its layer or its frame. A stroke on the 2.5 edge covers pixel column 2.
TEST(Scene, NonFiniteTranslationDrawsNothingInsideAndSparesTheRest) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct" : "through cairo");
        Canvas canvas(50, 50);
        canvas.set_direct_drawing(direct);
        Scene& s = canvas.begin_frame(1.0, kBg);
        s.push_translate(nan, 5);
        s.fill_rect({0, 0, 50, 20}, kInk);
        s.stroke_rect({2.5, 2.5, 40.5, 15.5}, kInk);
        s.pop();
        s.fill_rect({0, 30, 10, 40}, kInk);
        canvas.end_frame();
        EXPECT_EQ(lit_pixels(canvas, {0, 0, 50, 25}), 0);
        EXPECT_EQ(canvas.pixel(5, 35), kInk) << "drawing after the pop";

        Scene& next = canvas.begin_frame(1.0, kBg);
        next.stroke_rect({2.5, 2.5, 20.5, 20.5}, kInk);
        canvas.end_frame();
        EXPECT_EQ(canvas.pixel(2, 10), kInk) << "the next frame";
    }
}

// save_png returns a value or an error. Bytes 1 to 3 of every PNG file spell "PNG". The "missing"
// subdirectory is never created, so the second save must fail and report "cannot write PNG".
TEST(Canvas, SavesPngAndReportsUnwritablePaths) {
    dbc::testing::TempDir dir;
    Canvas canvas(16, 8);
    canvas.begin_frame(1.0, Color::rgb(1, 2, 3));
    canvas.end_frame();
    const std::string path = (dir.path() / "shot.png").string();
    ASSERT_TRUE(canvas.save_png(path).has_value());
    std::ifstream in(path, std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");

    auto bad = canvas.save_png((dir.path() / "missing" / "shot.png").string());
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().find("cannot write PNG"), std::string::npos);
}

TEST(Text, DrawsGlyphPixelsInItsColourAndNowhereElse) {
    TextRenderer text;
    Canvas canvas(300, 60);
    Scene& s = canvas.begin_frame(1.0, kBg);
    const TextSize size = text.draw_text(s, "Hello ▶ ⌘↵ ▾ ▸ ▦ ◫ « » · ✕", 10, 10, 16, kInk);
    canvas.end_frame();
    EXPECT_GT(size.width, 100);
    EXPECT_GT(size.height, 14);
    EXPECT_GT(lit_pixels(canvas, {10, 10, 10 + size.width, 10 + size.height}), 100);
    EXPECT_EQ(lit_pixels(canvas, {0, 0, 300, 8}), 0) << "nothing above the text box";
    EXPECT_EQ(lit_pixels(canvas, {12 + size.width, 0, 300, 60}), 0) << "nothing right of it";
}

TEST(Text, SymbolsHaveRealGlyphs) {
    // A missing glyph renders as a hex box of the same width for every symbol;
    // real glyphs differ in ink.
    TextRenderer text;
    // Each symbol gets a fresh canvas, so ink from one symbol cannot count for the next.
    for (const char* sym : {"▶", "⌘", "↵", "▾", "▸", "▦", "◫", "«", "»", "·", "✕"}) {
        Canvas canvas(40, 40);
        Scene& s = canvas.begin_frame(1.0, kBg);
        text.draw_text(s, sym, 5, 5, 20, kInk);
        canvas.end_frame();
        EXPECT_GT(lit_pixels(canvas, {0, 0, 40, 40}), 0) << sym;
        EXPECT_LT(text.measure(sym, 20).width, 30) << sym << " is one glyph, not a fallback box";
    }
}

// Doubling the size from 12 to 24 must raise the height by more than 1.7×. "Ag" at 12 was already
// measured at the start, so the ten repeats are all expected to be cache hits with no new misses.
TEST(Text, MeasureScalesWithSizeAndLengthAndCaches) {
    TextRenderer text;
    const TextSize small = text.measure("Ag", 12);
    const TextSize big = text.measure("Ag", 24);
    EXPECT_GT(big.height, small.height * 1.7);
    EXPECT_GT(text.measure("Agg", 12).width, small.width);
    EXPECT_EQ(text.measure("", 12).width, 0);
    const auto before = text.cache_stats();
    for (int i = 0; i < 10; ++i) text.measure("Ag", 12);
    const auto after = text.cache_stats();
    EXPECT_EQ(after.misses, before.misses);
    EXPECT_EQ(after.hits, before.hits + 10);
}

// A max width of 120 forces elision. The reported width may exceed it by only half a pixel, and no
// ink may appear from x = 122 onward.
TEST(Text, EllipsisKeepsDrawingInsideMaxWidth) {
    TextRenderer text;
    const std::string long_text = "A rather long line of text that cannot fit in the column at all";
    Canvas canvas(400, 40);
    Scene& s = canvas.begin_frame(1.0, kBg);
    const TextSize drawn = text.draw_text(s, long_text, 0, 5, 14, kInk, 120.0);
    canvas.end_frame();
    EXPECT_LE(drawn.width, 120.5);
    EXPECT_EQ(lit_pixels(canvas, {122, 0, 400, 40}), 0);
    EXPECT_GT(lit_pixels(canvas, {0, 0, 120, 40}), 50);
}

// The ellipsis "…" takes 3 bytes in UTF-8, so out.size() - 3 is the length of the kept prefix.
// With a width of 0 the output may be the ellipsis alone, which is why the width check runs only
// when some text is kept.
TEST(Text, ElideToWidth) {
    TextRenderer text;
    struct Case {
        std::string in;
        double width;
        bool elided;
    } cases[] = {
        {"short", 500, false},
        {"a long sentence that needs cutting", 80, true},
        {"ÄÖÜ äöü ÉÈ multi-byte characters are never split", 60, true},
        {"", 10, false},
        {"wide", 0, true},
    };
    for (const auto& c : cases) {
        const std::string out = text.elide_to_width(c.in, 13, c.width);
        if (!c.elided) {
            EXPECT_EQ(out, c.in);
            continue;
        }
        ASSERT_GE(out.size(), 3u) << c.in;
        EXPECT_EQ(out.substr(out.size() - 3), "…") << c.in;
        EXPECT_EQ(c.in.compare(0, out.size() - 3, out, 0, out.size() - 3), 0) << "a prefix of the input: " << out;
        if (out.size() > 3) {
            EXPECT_LE(text.measure(out, 13).width, c.width) << out;
        }
    }
}

// The bytes 0xFF and 0xFE are invalid UTF-8. The text must come out wider than "okend" and survive
// elision at a generous width, so these bytes are replaced rather than dropped.
TEST(Text, InvalidUtf8IsDrawnWithReplacementsNotDropped) {
    TextRenderer text;
    const std::string bad = std::string("ok\xff\xfe") + "end";
    EXPECT_GT(text.measure(bad, 13).width, text.measure("okend", 13).width);
    EXPECT_GE(text.elide_to_width(bad, 13, 1000).size(), 5u);
}

TEST(Text, CaretAndHitIndexAgree) {
    TextRenderer text;
    const Font f{14};
    const std::string s = "héllo wörld";
    double last = -1;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a multi-byte character. Skipping them leaves 12
        // caret positions in the 13-byte "héllo wörld": 11 characters plus the end.
        if (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        const double x = text.caret_x(s, f, i);
        EXPECT_GT(x, last);
        last = x;
        // Half a pixel right of a caret must map back to the same byte index. Out-of-range x
        // values are clamped to 0 and to s.size().
        EXPECT_EQ(text.index_at(s, f, x + 0.5), i);
    }
    EXPECT_EQ(text.index_at(s, f, -50), 0u);
    EXPECT_EQ(text.index_at(s, f, 10000), s.size());
}

TEST(Colors, MixAndOnSurface) {
    // Halfway between 0 and 255 is 127.5, which must round to 128. t values of 2 and -1 are
    // clamped to 1 and 0, giving the second and the first colour.
    EXPECT_EQ(Colors::mix(Color::rgb(0, 0, 0), Color::rgb(255, 255, 255), 0.5), Color::rgb(128, 128, 128));
    EXPECT_EQ(Colors::mix(Color::rgb(10, 20, 30), Color::rgb(0, 0, 0), 2.0), Color::rgb(0, 0, 0)) << "t clamped";
    EXPECT_EQ(Colors::mix(Color::rgba(10, 20, 30, 7), Color::rgb(0, 0, 0), -1), Color::rgb(10, 20, 30));
    EXPECT_GT(Colors::on_surface(Color::rgb(30, 60, 200)).r, 200) << "light on a dark fill";
    EXPECT_LT(Colors::on_surface(Color::rgb(250, 250, 240)).r, 60) << "dark on a light fill";
}

// Theme names are matched without case, and an unknown name such as "solarized" falls back to
// dark. from_environment reads VORN_UI_THEME and is dark when it is unset.
TEST(ThemeTest, DarkByDefaultLightByName) {
    EXPECT_TRUE(Theme::named("dark").dark);
    EXPECT_FALSE(Theme::named("LIGHT").dark);
    EXPECT_TRUE(Theme::named("solarized").dark);
    setenv("VORN_UI_THEME", "light", 1);
    EXPECT_FALSE(Theme::from_environment().dark);
    unsetenv("VORN_UI_THEME");
    EXPECT_TRUE(Theme::from_environment().dark);
    for (const Theme& t : {Theme::dark_theme(), Theme::light_theme()}) {
        // Text must stand out from the surface it is drawn on.
        EXPECT_GT(std::abs(Colors::luminance(t.text) - Colors::luminance(t.surface)), 0.5);
        EXPECT_NE(t.category_a, t.category_b);
        EXPECT_NE(t.category_c, t.category_d);
        EXPECT_EQ(t.accent(), t.category_d);
    }
}

}  // namespace
