/*
 * Owns an ARGB32 cairo image surface and the context that draws on it, and hands out one Scene per
 * frame. That Scene draws either through cairo or by writing pixels directly. begin_frame clears
 * the wanted region, sets up the clip and scale, and builds a fresh Scene::Impl sharing the
 * surface; end_frame unwinds any pushed layers. Every reader of the pixels (pixel, data and
 * save_png) calls sync first, so cairo learns of direct writes and is flushed before memory is
 * read.
 */
#include "vorn_ui/canvas.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "cairo_handles.hpp"

namespace vorn::ui {

struct Canvas::Impl {
    CairoSurfacePtr surface;
    CairoPtr cr;
    std::unique_ptr<Scene> scene;
    int width = 1;
    int height = 1;
    bool direct_drawing = true;

    // Hands the image back to cairo after direct drawing, before anyone reads it.
    void sync() const {
        // native() marks the surface dirty if the scene wrote pixels directly since cairo last
        // looked.
        if (scene) native(*scene);
        cairo_surface_flush(surface.get());
    }

    // Sizes below 1 become 1, so cairo gets a real image. The scene and context are dropped before
    // the surface they point into.
    void allocate(int w, int h) {
        width = std::max(1, w);
        height = std::max(1, h);
        scene.reset();
        cr.reset();
        surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        cr.reset(cairo_create(surface.get()));
    }
};

Canvas::Canvas(int width_px, int height_px) : impl_(std::make_unique<Impl>()) {
    impl_->allocate(width_px, height_px);
}
Canvas::~Canvas() = default;

void Canvas::resize(int width_px, int height_px) {
    // Compares after the same clamping, so resizing a 0x0 canvas to -5x-5 keeps the existing 1x1
    // image and its pixels.
    if (std::max(1, width_px) == impl_->width && std::max(1, height_px) == impl_->height) return;
    impl_->allocate(width_px, height_px);
}

int Canvas::width() const { return impl_->width; }
int Canvas::height() const { return impl_->height; }

Scene& Canvas::begin_frame(double scale, Color background) {
    return begin_frame(scale, background, PixelArea{0, 0, impl_->width, impl_->height});
}

Scene& Canvas::begin_frame(double scale, Color background, const PixelArea& wanted) {
    // The region is clamped to the canvas: wanted {-10, 0, 50, 9000} on a 40x30 canvas becomes {0,
    // 0, 40, 30}.
    const PixelArea region{std::clamp(wanted.x0, 0, impl_->width), std::clamp(wanted.y0, 0, impl_->height),
                           std::clamp(wanted.x1, 0, impl_->width), std::clamp(wanted.y1, 0, impl_->height)};
    // Unwind anything a previous frame left pushed.
    if (impl_->scene) {
        while (impl_->scene->depth() > 0) impl_->scene->pop();
    }
    impl_->sync();
    cairo_t* cr = impl_->cr.get();
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    cairo_rectangle(cr, region.x0, region.y0, region.width() > 0 ? region.width() : 0,
                    region.height() > 0 ? region.height() : 0);
    cairo_clip(cr);
    // SOURCE replaces the region's pixels, alpha included, with the background instead of
    // blending; OVER is restored afterwards for drawing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, background.r / 255.0, background.g / 255.0, background.b / 255.0, background.a / 255.0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_tolerance(cr, kCurveTolerance);
    // A zero, negative or NaN scale falls back to 1.
    if (!(scale > 0)) scale = 1.0;
    cairo_scale(cr, scale, scale);
    auto impl = std::make_unique<Scene::Impl>();
    impl->cr = cr;
    impl->surface = impl_->surface.get();
    impl->image = direct::wrap(PIXMAN_a8r8g8b8, impl_->width, impl_->height,
                               cairo_image_surface_get_data(impl->surface), cairo_image_surface_get_stride(impl->surface));
    impl->scale = scale;
    // Direct drawing starts usable only if it is enabled, with no offset and the cleared region as
    // its clip.
    impl->direct_state = {impl_->direct_drawing, 0, 0, {region.x0, region.y0, region.x1, region.y1}};
    impl_->scene = std::make_unique<Scene>(std::move(impl));
    return *impl_->scene;
}

void Canvas::end_frame() {
    if (impl_->scene) {
        while (impl_->scene->depth() > 0) impl_->scene->pop();
    }
    impl_->sync();
}

void Canvas::set_direct_drawing(bool enabled) { impl_->direct_drawing = enabled; }

Color Canvas::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= impl_->width || y >= impl_->height) return kTransparent;
    impl_->sync();
    const unsigned char* row = cairo_image_surface_get_data(impl_->surface.get()) +
                               static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(impl_->surface.get());
    std::uint32_t v;
    std::memcpy(&v, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
    const std::uint8_t a = v >> 24;
    if (a == 0) return kTransparent;
    // Undoes cairo's premultiplied alpha with rounding, capped at 255: a stored red of 64 at alpha
    // 128 gives (64·255 + 64) / 128 = 128.
    auto un = [a](std::uint32_t c) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)); };
    return Color::rgba(un((v >> 16) & 0xff), un((v >> 8) & 0xff), un(v & 0xff), a);
}

const std::uint8_t* Canvas::data() const {
    impl_->sync();
    return cairo_image_surface_get_data(impl_->surface.get());
}

int Canvas::stride() const { return cairo_image_surface_get_stride(impl_->surface.get()); }

std::expected<void, std::string> Canvas::save_png(const std::string& path) const {
    impl_->sync();
    const cairo_status_t st = cairo_surface_write_to_png(impl_->surface.get(), path.c_str());
    if (st != CAIRO_STATUS_SUCCESS) {
        return std::unexpected(fmt::format("cannot write PNG {}: {}", path, cairo_status_to_string(st)));
    }
    return {};
}

}  // namespace vorn::ui
