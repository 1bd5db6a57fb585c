// Rectangles, rounded rectangles and text drawn straight into the image must match
// what cairo draws for the same calls, to within antialiasing noise.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "vorn_ui/canvas.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text.hpp"

using namespace vorn::ui;

namespace {

// Both canvases use this size in pixels. Setups with scale above 1 draw more per logical unit into
// the same image.
constexpr int kW = 240;
constexpr int kH = 160;

// How the frame is set up around the drawing.
struct FrameSetup {
    const char* name;
    double scale;
    Color background;
    Point translate;
    // The clip is in frame coordinates: render pushes it before the translation, so the
    // translation does not move it.
    std::optional<Rect> clip;
    double clip_radius = 0;
};

// Every shape the direct paths take, plus ones they hand to cairo, with opaque and
// partially transparent colours, fractional and whole-pixel geometry, some off the edge.
void draw_shapes(Scene& s, TextRenderer& text) {
    const Color red = Color::rgb(220, 40, 30), see_through = Color::rgba(40, 200, 120, 90),
                faint = Color::rgba(255, 255, 255, 18), ink = Color::rgb(235, 235, 235);
    // A rectangle far past the image on three sides with a 3000 radius, so only a small part of it
    // falls inside the canvas.
    s.fill_rounded_rect({-3000, 110, 3000, 6110}, 3000, faint);  // a corner too big to keep
    s.fill_rect({4, 4, 60, 20}, red);
    s.fill_rect({10, 10, 70, 30}, see_through);
    s.fill_rect({2.25, 34.5, 40.75, 39.3}, red);
    s.fill_rect({50.4, 34.2, 50.9, 34.7}, ink);  // inside one pixel
    s.fill_rect({-20, 44, 30, 400}, faint);        // off the edges
    s.fill_rounded_rect({80, 4, 150, 24}, 3, red);
    s.fill_rounded_rect({82, 8, 146, 14}, 3, see_through);  // corners meet
    s.fill_rounded_rect({80, 30, 120, 70}, 8.5, see_through);
    s.fill_rounded_rect({124, 30, 164, 70}, 30, faint);  // radius capped to a circle
    s.fill_rounded_rect({170, 30, 200, 50}, 0, red);
    s.fill_rounded_rect({170.5, 54.25, 210, 70}, 4, red);  // off the pixel grid
    s.fill_rounded_rect({200, 120, 300, 200}, 6, see_through);
    // Six labels step 37.3 px across, and their y shifts by 0, 0.4 or 0.8 to land between pixel
    // rows. Colours alternate between opaque and see-through.
    for (int i = 0; i < 6; ++i) {
        const double x = 4 + i * 37.3, y = 80 + (i % 3) * 0.4;
        text.draw_text(s, fmt::format("row {} · {}", i, i * 37), x, y, 12, i % 2 ? ink : see_through, 34.0);
    }
    // The same string goes through draw_text and draw_wrapped at width 70, so both text paths are
    // compared.
    text.draw_text(s, "Wrapped text that runs over two lines", 6, 100, Font{13}, red, 70);
    text.draw_wrapped(s, "Wrapped text that runs over two lines", 90, 100, Font{13}, ink, 70);
    text.draw_text(s, "edge", 225, 150, 14, ink);
    s.stroke_rounded_rect({150.5, 100.5, 190.5, 130.5}, 4, red);
    {
        // Each layer lives in its own block, so its clip, opacity or translation ends before the
        // next shape.
        auto inner = ScopedLayer::clip(s, {20, 120, 70, 150});
        s.fill_rounded_rect({10, 125, 80, 160}, 5, red);
        text.draw_text(s, "clipped text", 15, 128, 14, ink);
    }
    {
        auto odd_clip = ScopedLayer::clip(s, {90.5, 120.5, 130.5, 150.5});
        s.fill_rect({80, 118, 140, 152}, see_through);
    }
    {
        auto half = ScopedLayer::opacity(s, 0.5);
        s.fill_rounded_rect({140, 135, 180, 155}, 4, red);
    }
    {
        auto moved = ScopedLayer::translate(s, 3, 2);
        s.fill_rounded_rect({190, 4, 230, 24}, 5, see_through);
        text.draw_text(s, "moved", 192, 6, 11, ink);
    }
}

// Draws the same frame with the direct path on or off. The optional clip, rounded when clip_radius
// is above 0, is pushed before the setup's translation. Neither is popped before end_frame.
void render(Canvas& canvas, TextRenderer& text, const FrameSetup& setup, bool direct) {
    canvas.set_direct_drawing(direct);
    Scene& s = canvas.begin_frame(setup.scale, setup.background);
    if (setup.clip && setup.clip_radius > 0) s.push_clip_rounded(*setup.clip, setup.clip_radius);
    else if (setup.clip) s.push_clip(*setup.clip);
    s.push_translate(setup.translate.x, setup.translate.y);
    draw_shapes(s, text);
    canvas.end_frame();
}

// Each setup renders into two fresh canvases, one per path, sharing one TextRenderer, and compares
// them byte by byte.
TEST(DirectDrawing, MatchesCairoPixelForPixel) {
    const FrameSetup setups[] = {
        {"plain", 1.0, Color::rgb(24, 26, 30), {0, 0}, std::nullopt},
        {"light background", 1.0, Color::rgb(250, 250, 250), {0, 0}, std::nullopt},
        {"transparent background", 1.0, kTransparent, {0, 0}, std::nullopt},
        {"translated", 1.0, Color::rgb(24, 26, 30), {7, -5}, std::nullopt},
        {"fractional translation", 1.0, Color::rgb(24, 26, 30), {2.5, 0.25}, std::nullopt},
        {"clipped", 1.0, Color::rgb(24, 26, 30), {0, 0}, Rect{15, 12, 190, 128}},
        {"clipped and translated", 1.0, Color::rgb(24, 26, 30), {-4, 9}, Rect{30, 0, 240, 90}},
        {"unaligned clip", 1.0, Color::rgb(24, 26, 30), {0, 0}, Rect{15.5, 12.5, 190.25, 128}},
        {"rounded clip", 1.0, Color::rgb(24, 26, 30), {0, 0}, Rect{10, 10, 200, 150}, 12},
        {"double scale", 2.0, Color::rgb(24, 26, 30), {1, 1}, Rect{0, 0, 100, 70}},
        {"fractional scale", 1.5, Color::rgb(24, 26, 30), {0, 0}, std::nullopt},
    };
    TextRenderer text;
    for (const FrameSetup& setup : setups) {
        SCOPED_TRACE(setup.name);
        // Fresh canvases for each setup, so nothing from an earlier frame can hide a difference.
        Canvas direct(kW, kH), cairo(kW, kH);
        render(direct, text, setup, true);
        render(cairo, text, setup, false);
        // Premultiplied bytes: straight colour would magnify noise in faint pixels.
        int worst = 0, differing = 0, lit = 0;
        std::string first;
        for (int y = 0; y < kH; ++y) {
            const std::uint8_t* a = direct.data() + y * direct.stride();
            const std::uint8_t* b = cairo.data() + y * cairo.stride();
            for (int x = 0; x < kW; ++x) {
                int diff = 0;
                // A pixel's difference is its worst channel. It counts as differing only above 2,
                // which absorbs antialiasing noise.
                for (int c = 0; c < 4; ++c) diff = std::max(diff, std::abs(a[4 * x + c] - b[4 * x + c]));
                // first records only the first differing pixel, for the failure message.
                if (diff > 2 && first.empty()) first = fmt::format("({}, {})", x, y);
                if (diff > 2) ++differing;
                worst = std::max(worst, diff);
                // lit counts pixels that differ from the background. More than 2000 shows the
                // shapes really reached the image, so an all-blank match cannot pass.
                if (direct.pixel(x, y) != setup.background) ++lit;
            }
        }
        EXPECT_EQ(differing, 0) << "worst channel difference " << worst << ", first at " << first;
        EXPECT_GT(lit, 2000) << "the shapes were drawn";
    }
}

}  // namespace
