#pragma once
// Drawing straight into a premultiplied ARGB32 image. For the small, simple shapes
// that make up most of a frame, cairo's per-call setup costs more than the pixels;
// these routines blend the same way (OVER through pixman, cairo's own pixel library).
#include <pixman.h>

#include <array>
#include <cstdint>
#include <memory>

#include "vorn_ui/color.hpp"

namespace vorn::ui::direct {

// Half-open rectangle of device pixels.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    PixelRect intersect(const PixelRect& o) const;
};

struct PixmanImageDeleter {
    void operator()(pixman_image_t* i) const { pixman_image_unref(i); }
};
using PixmanImagePtr = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;

// A pixman view of an image's pixels (which it does not own).
PixmanImagePtr wrap(pixman_format_code_t format, int width, int height, std::uint8_t* data, int stride);

// The writable image, limited to the pixels the current clip allows.
struct Target {
    std::uint8_t* data = nullptr;
    int stride = 0;
    PixelRect clip;
    pixman_image_t* image = nullptr;  // the same pixels
};

// Straight RGBA to the premultiplied native ARGB32 word cairo would paint.
std::uint32_t premultiply(Color c);

// Solid pixman sources of the colours recently drawn with.
class SolidSources {
public:
    pixman_image_t* get(Color c);

private:
    struct Slot {
        Color colour;
        PixmanImagePtr image;
    };
    std::array<Slot, 8> slots_;
    std::size_t next_ = 0;
};

// Fills the box [x0, x1) × [y0, y1) (device pixels, fractional edges get their
// area coverage).
void fill_box(const Target& t, double x0, double y0, double x1, double y1, std::uint32_t src);

// Fills the pixel-aligned rectangle `r` whose corners are rounded by the coverage in
// `corners`: a 2n×2n A8 image of a rounded square, whose quadrants are the four corners.
// `r` must be at least 2n wide and high.
void fill_rounded(const Target& t, const PixelRect& r, const std::uint8_t* corners, int corners_stride, int n,
                  std::uint32_t src);

// Paints `src` through the part `part` of the A8 image `mask`, whose origin is placed at
// device pixel (x, y).
void blend_mask(const Target& t, int x, int y, pixman_image_t* mask, const PixelRect& part, pixman_image_t* src);

}  // namespace vorn::ui::direct
