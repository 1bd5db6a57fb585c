/*
 * Blends solid colours into a premultiplied ARGB32 target by hand, rounding the way cairo and
 * pixman do. scale4 and over do per-channel arithmetic on whole 32-bit words. blend and blend_span
 * apply one coverage value to a single pixel or to a run. fill_box and fill_rounded split a shape
 * into edge pixels with partial coverage and interior runs, and both cut their work to the
 * Target's clip first. blend_mask hands masked painting to pixman on the same pixels.
 */
#include "direct_pixels.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::ui::direct {
namespace {

// x·a/255 for each of the four channels, rounded like pixman's UN8x4_MUL_UN8.
inline std::uint32_t scale4(std::uint32_t x, std::uint32_t a) {
    // Red and blue sit 16 bits apart, so one multiply scales both, and the 0x80 bias in each lane
    // rounds. With channel 255 and a = 128: 32640 + 128 = 32768.
    std::uint32_t rb = (x & 0xff00ffu) * a + 0x800080u;
    // Adding t >> 8 and then shifting by 8 divides each lane by 255: 32768 + 128 = 32896, and
    // 32896 >> 8 = 128.
    rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
    std::uint32_t ag = ((x >> 8) & 0xff00ffu) * a + 0x800080u;
    // Alpha and green were shifted down by 8, so keeping the high byte of each lane puts them back
    // in place without a shift.
    ag = (ag + ((ag >> 8) & 0xff00ffu)) & 0xff00ff00u;
    return rb | ag;
}

// Premultiplied OVER. Both sides are valid premultiplied pixels, so no channel overflows.
inline std::uint32_t over(std::uint32_t src, std::uint32_t dst) { return src + scale4(dst, 255 - (src >> 24)); }

inline void blend(std::uint32_t& dst, std::uint32_t src, std::uint32_t coverage) {
    if (coverage == 0) return;
    if (coverage == 255) {
        // Full coverage of an opaque source replaces the pixel outright. Otherwise the source is
        // first weighted by coverage, then composited.
        dst = (src >> 24) == 255 ? src : over(src, dst);
    } else {
        dst = over(scale4(src, coverage), dst);
    }
}

inline std::uint32_t* row_at(const Target& t, int y) {
    // The row offset is widened before multiplying so that a large y times stride cannot overflow
    // int.
    return reinterpret_cast<std::uint32_t*>(t.data + static_cast<std::ptrdiff_t>(y) * t.stride);
}

// n pixels from `row` at one coverage.
void blend_span(std::uint32_t* row, int n, std::uint32_t src, std::uint32_t coverage) {
    if (n <= 0 || coverage == 0) return;
    if (coverage == 255 && (src >> 24) == 255) {
        std::fill_n(row, n, src);
        return;
    }
    // The weighted source and its inverse alpha are the same across the whole run, so they are
    // computed once.
    const std::uint32_t s = coverage == 255 ? src : scale4(src, coverage);
    const std::uint32_t inv = 255 - (s >> 24);
    for (int i = 0; i < n; ++i) row[i] = s + scale4(row[i], inv);
}

// Premultiplied 16-bit channels, rounded as cairo rounds a source colour.
pixman_color_t pixman_colour(Color c) {
    const double a = c.a / 255.0;
    // Rounds to the nearest 16-bit step: alpha 128 gives 128/255 × 65535 + 0.5, truncated to
    // 32896.
    auto chan = [](double v) { return static_cast<std::uint16_t>(v * 65535.0 + 0.5); };
    return {chan(c.r / 255.0 * a), chan(c.g / 255.0 * a), chan(c.b / 255.0 * a), chan(a)};
}

}  // namespace

PixelRect PixelRect::intersect(const PixelRect& o) const {
    // The result may be empty (x1 <= x0); callers test empty() before using it.
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

PixmanImagePtr wrap(pixman_format_code_t format, int width, int height, std::uint8_t* data, int stride) {
    return PixmanImagePtr(
        pixman_image_create_bits(format, width, height, reinterpret_cast<std::uint32_t*>(data), stride));
}

std::uint32_t premultiply(Color c) {
    const pixman_color_t p = pixman_colour(c);
    // Keeps the top byte of each 16-bit channel, so the word shares the solid pixman source's
    // rounding: 32896 >> 8 = 128.
    return (std::uint32_t{p.alpha} >> 8 << 24) | (std::uint32_t{p.red} >> 8 << 16) | (std::uint32_t{p.green} >> 8 << 8) |
           (std::uint32_t{p.blue} >> 8);
}

pixman_image_t* SolidSources::get(Color c) {
    for (auto& s : slots_) {
        // Only filled slots can match, so a default-constructed slot is never returned.
        if (s.image && s.colour == c) return s.image.get();
    }
    // On a miss, slots are reused round-robin. Assigning a slot releases its reference to the
    // image it held before.
    Slot& s = slots_[next_];
    next_ = (next_ + 1) % slots_.size();
    const pixman_color_t p = pixman_colour(c);
    s = {c, PixmanImagePtr(pixman_image_create_solid_fill(&p))};
    return s.image.get();
}

void fill_box(const Target& t, double x0, double y0, double x1, double y1, std::uint32_t src) {
    // Clamp first: coordinates far off the image must not overflow an int.
    const PixelRect clip = t.clip;
    if (clip.empty()) return;
    // 24.8 fixed point and per-axis coverage out of 256, multiplied, as cairo does for boxes.
    auto fixed = [](double v, int lo, int hi) { return static_cast<int>(std::lround(std::clamp(v, double(lo), double(hi)) * 256)); };
    // Clamping in fixed point bounds the pixel range: even px1 = (fx1 + 255) >> 8 cannot pass
    // clip.x1.
    const int fx0 = fixed(x0, clip.x0, clip.x1), fx1 = fixed(x1, clip.x0, clip.x1);
    const int fy0 = fixed(y0, clip.y0, clip.y1), fy1 = fixed(y1, clip.y0, clip.y1);
    if (fx1 <= fx0 || fy1 <= fy0) return;
    // Counts how many 1/256ths of pixel p lie inside [lo, hi).
    auto cover = [](int p, int lo, int hi) { return std::max(0, std::min(hi, (p + 1) * 256) - std::max(lo, p * 256)); };
    // With x0 = 10.25 and x1 = 12.5: fx0 = 2624 and fx1 = 3200, so columns 10 to 12. Column 10
    // gets left = 192, column 11 gets 256, and column 12 gets right = 128.
    const int px0 = fx0 >> 8, px1 = (fx1 + 255) >> 8, py0 = fy0 >> 8, py1 = (fy1 + 255) >> 8;
    const int left = cover(px0, fx0, fx1), right = cover(px1 - 1, fx0, fx1);
    // Columns strictly between the first and last have full width.
    for (int y = py0; y < py1; ++y) {
        const int cy = cover(y, fy0, fy1);
        // A fully covered pixel gives 256 × 256 >> 8 = 256. That is capped to 255 so blend takes
        // its full-coverage path.
        auto coverage = [cy](int cx) { return static_cast<std::uint32_t>(std::min(255, cx * cy >> 8)); };
        std::uint32_t* row = row_at(t, y);
        blend(row[px0], src, coverage(left));
        // In a one-column box, left already counts both edges; blending a right edge as well would
        // paint the pixel twice.
        if (px1 - px0 == 1) continue;
        blend_span(row + px0 + 1, px1 - px0 - 2, src, coverage(256));
        blend(row[px1 - 1], src, coverage(right));
    }
}

void fill_rounded(const Target& t, const PixelRect& r, const std::uint8_t* corners, int corners_stride, int n,
                  std::uint32_t src) {
    const PixelRect vis = r.intersect(t.clip);
    if (vis.empty()) return;
    const int h = r.y1 - r.y0;
    for (int y = vis.y0; y < vis.y1; ++y) {
        std::uint32_t* row = row_at(t, y);
        const int local = y - r.y0;
        // The top n rows use corner rows 0..n-1, the bottom n rows use rows n..2n-1, and -1 marks
        // a solid row. For h = 10 and n = 3, local rows 7, 8 and 9 map to 3, 4 and 5.
        const int mask_row = local < n ? local : local >= h - n ? local - (h - 2 * n) : -1;
        if (mask_row < 0) {
            blend_span(row + vis.x0, vis.x1 - vis.x0, src, 255);
            continue;
        }
        const std::uint8_t* m = corners + static_cast<std::ptrdiff_t>(mask_row) * corners_stride;
        // Left corner, straight middle, right corner; each cut to the visible columns.
        const int left_end = std::min(vis.x1, r.x0 + n);
        for (int x = vis.x0; x < left_end; ++x) blend(row[x], src, m[x - r.x0]);
        const int mid0 = std::max(vis.x0, r.x0 + n), mid1 = std::min(vis.x1, r.x1 - n);
        blend_span(row + mid0, mid1 - mid0, src, 255);
        // Column r.x1 - n maps to mask column n, the first column of the corner image's right
        // half.
        for (int x = std::max(vis.x0, r.x1 - n); x < vis.x1; ++x) blend(row[x], src, m[x - (r.x1 - 2 * n)]);
    }
}

void blend_mask(const Target& t, int x, int y, pixman_image_t* mask, const PixelRect& part, pixman_image_t* src) {
    const PixelRect vis = PixelRect{x + part.x0, y + part.y0, x + part.x1, y + part.y1}.intersect(t.clip);
    if (vis.empty()) return;
    // Mask coordinates are the visible area relative to the mask origin, so only mask pixels
    // inside both the clip and part are read.
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, t.image, 0, 0, vis.x0 - x, vis.y0 - y, vis.x0, vis.y0,
                             vis.x1 - vis.x0, vis.y1 - vis.y0);
}

}  // namespace vorn::ui::direct
