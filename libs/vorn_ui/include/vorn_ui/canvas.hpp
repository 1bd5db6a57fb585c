#pragma once
// An offscreen image in device pixels with a Scene drawing into it: the window
// presents it, the headless host screenshots it, tests read its pixels.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "vorn_ui/color.hpp"
#include "vorn_ui/scene.hpp"

namespace vorn::ui {

// A rectangle of whole device pixels, x1 and y1 exclusive.
struct PixelArea {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    long area() const { return empty() ? 0 : static_cast<long>(width()) * height(); }
    bool operator==(const PixelArea&) const = default;
};

class Canvas {
public:
    // Sizes in device pixels; at least 1×1.
    Canvas(int width_px, int height_px);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void resize(int width_px, int height_px);
    int width() const;
    int height() const;

    // Clears to `background` and returns the scene, its transform set to `scale`
    // device pixels per logical pixel. Valid until end_frame() or the next begin_frame().
    Scene& begin_frame(double scale, Color background);
    // The same, limited to `region`: only it is cleared and drawn; the pixels
    // outside keep the previous frame.
    Scene& begin_frame(double scale, Color background, const PixelArea& region);
    void end_frame();

    // Plain shapes and text are written straight into the image where the scene's state
    // allows it (the default), else drawn by cairo; off, cairo draws everything. Takes
    // effect at the next begin_frame().
    void set_direct_drawing(bool enabled);

    // Straight RGBA of one device pixel (transparent outside the image).
    Color pixel(int x, int y) const;
    // Premultiplied native-endian ARGB32 rows, `stride` bytes apart.
    const std::uint8_t* data() const;
    int stride() const;

    std::expected<void, std::string> save_png(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::ui
