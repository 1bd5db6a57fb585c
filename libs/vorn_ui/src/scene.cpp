/*
 * Draws UI primitives through cairo, with a direct path that writes axis-aligned fills straight
 * into the target image when the current state allows it. Scene::Impl holds the device scale, a
 * stack of clip, opacity and transform layers, and a direct_state holding the device-pixel
 * translation, a whole-pixel clip box and a usable flag. Each push saves cairo state and records
 * the outer direct_state; pop restores both, so pushes and pops must pair. Only fill_rect and
 * fill_rounded_rect try the direct path; strokes, circles and paths always go through cairo.
 */
#include "vorn_ui/scene.hpp"

#include <cmath>
#include <numbers>
#include <unordered_map>

#include "cairo_handles.hpp"

namespace vorn::ui {
namespace {

// Channels run 0–255 and cairo takes 0–1, so 255 maps to 1.0 and 128 to about 0.502.
void set_colour(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

// Any cap other than Round or Square becomes butt, and any join other than Round or Bevel becomes
// miter.
void apply_stroke(cairo_t* cr, const Stroke& s) {
    cairo_set_line_width(cr, s.width);
    cairo_set_line_cap(cr, s.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                           : s.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                            : s.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, s.miter_limit);
}

// radius_capped decides how large the corner may be; a result of 0 or less draws a plain
// rectangle.
void rounded_rect_path(cairo_t* cr, const Rect& r, double radius) {
    const double rad = r.radius_capped(radius);
    if (rad <= 0) {
        cairo_rectangle(cr, r.x0, r.y0, r.width(), r.height());
        return;
    }
    // Quarter circles as single cubics: as exact as arcs at these sizes, and no trigonometry.
    const double k = rad * (1 - 0.5522847498);
    // A new sub-path keeps the outline from being joined to any current point.
    cairo_new_sub_path(cr);
    cairo_move_to(cr, r.x0 + rad, r.y0);
    cairo_line_to(cr, r.x1 - rad, r.y0);
    cairo_curve_to(cr, r.x1 - k, r.y0, r.x1, r.y0 + k, r.x1, r.y0 + rad);
    cairo_line_to(cr, r.x1, r.y1 - rad);
    cairo_curve_to(cr, r.x1, r.y1 - k, r.x1 - k, r.y1, r.x1 - rad, r.y1);
    cairo_line_to(cr, r.x0 + rad, r.y1);
    cairo_curve_to(cr, r.x0 + k, r.y1, r.x0, r.y1 - k, r.x0, r.y1 - rad);
    cairo_line_to(cr, r.x0, r.y0 + rad);
    cairo_curve_to(cr, r.x0, r.y0 + k, r.x0 + k, r.y0, r.x0 + rad, r.y0);
    cairo_close_path(cr);
}

// Starts a fresh path so segments left from a previous shape are not drawn again; each verb maps
// to one cairo call.
void build_path(cairo_t* cr, const Path& p) {
    cairo_new_path(cr);
    for (const auto& s : p.segments()) {
        switch (s.verb) {
            case Path::Verb::MoveTo: cairo_move_to(cr, s.p0.x, s.p0.y); break;
            case Path::Verb::LineTo: cairo_line_to(cr, s.p0.x, s.p0.y); break;
            case Path::Verb::CurveTo: cairo_curve_to(cr, s.p0.x, s.p0.y, s.p1.x, s.p1.y, s.p2.x, s.p2.y); break;
            case Path::Verb::Close: cairo_close_path(cr); break;
        }
    }
}

// Rejects NaN and infinite edges before they reach cairo or the pixel code, and treats empty
// rectangles as nothing to draw.
bool drawable(const Rect& r) { return std::isfinite(r.x0) && std::isfinite(r.x1) && std::isfinite(r.y0) && std::isfinite(r.y1) && !r.is_empty(); }

// A rectangle in device pixels, when it lies on whole pixels (and within int range).
std::optional<direct::PixelRect> whole_pixels(const Scene::Impl& impl, const Rect& r) {
    // Maps each edge through the scale, then the device translation. Example with scale 2 and tx
    // 0.5: x0 = 1.25 gives 3.0 and passes, while x0 = 1.3 gives 3.1 and returns nullopt; the 1e8
    // bound keeps the int cast in range.
    const auto& d = impl.direct_state;
    const double v[4] = {r.x0 * impl.scale + d.tx, r.y0 * impl.scale + d.ty, r.x1 * impl.scale + d.tx,
                         r.y1 * impl.scale + d.ty};
    int out[4];
    for (int i = 0; i < 4; ++i) {
        const double n = std::round(v[i]);
        if (std::abs(v[i] - n) > 1e-6 || std::abs(n) > 1e8) return std::nullopt;
        out[i] = static_cast<int>(n);
    }
    return direct::PixelRect{out[0], out[1], out[2], out[3]};
}

// Larger corners are rare and their masks big: cairo draws those.
constexpr int kMaxCornerPixels = 64;

// Coverage of a rounded square 2n device pixels wide (n = radius rounded up), rendered
// once per radius by cairo itself so the direct path's corners match cairo's to the pixel.
cairo_surface_t* corner_mask(double radius, int n) {
    // One cache per drawing thread, so no locking is needed, keyed by the exact device radius from
    // which n is derived; a returned pointer stays valid only until a later call clears the cache.
    thread_local std::unordered_map<double, CairoSurfacePtr> masks;
    if (auto it = masks.find(radius); it != masks.end()) return it->second.get();
    if (masks.size() >= 64) masks.clear();  // a UI uses a handful of radii; bound the odd animation
    CairoSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, 2 * n, 2 * n));
    CairoPtr cr(cairo_create(mask.get()));
    cairo_set_tolerance(cr.get(), kCurveTolerance);
    // The 2n square carries radius rad at every corner, so each n-by-n quadrant holds one corner's
    // coverage.
    rounded_rect_path(cr.get(), {0, 0, 2.0 * n, 2.0 * n}, radius);
    cairo_fill(cr.get());
    // Flushed so pending drawing is in memory before the raw data is read through
    // cairo_image_surface_get_data.
    cairo_surface_flush(mask.get());
    return masks.emplace(radius, std::move(mask)).first->second.get();
}

}  // namespace

// Control points sit k·rad from each tangent point toward the corner; with rad = 10 the first
// curve starts at (x1 − 10 + 5.52, y0).
Path& Path::rounded_rect(const Rect& r, double radius) {
    // Cubic approximation of quarter circles (kappa).
    constexpr double k = 0.5522847498;
    const double rad = r.radius_capped(radius);
    move_to({r.x0 + rad, r.y0});
    line_to({r.x1 - rad, r.y0});
    curve_to({r.x1 - rad + k * rad, r.y0}, {r.x1, r.y0 + rad - k * rad}, {r.x1, r.y0 + rad});
    line_to({r.x1, r.y1 - rad});
    curve_to({r.x1, r.y1 - rad + k * rad}, {r.x1 - rad + k * rad, r.y1}, {r.x1 - rad, r.y1});
    line_to({r.x0 + rad, r.y1});
    curve_to({r.x0 + rad - k * rad, r.y1}, {r.x0, r.y1 - rad + k * rad}, {r.x0, r.y1 - rad});
    line_to({r.x0, r.y0 + rad});
    curve_to({r.x0, r.y0 + rad - k * rad}, {r.x0 + rad - k * rad, r.y0}, {r.x0 + rad, r.y0});
    return close();
}

Path& Path::circle(Point c, double radius) {
    // A square of side 2·radius whose corner radius is its half-width; when radius_capped keeps
    // that value, the four corner cubics meet and form the circle.
    return rounded_rect({c.x - radius, c.y - radius, c.x + radius, c.y + radius}, radius);
}

Scene::Scene(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Scene::~Scene() = default;

double Scene::scale() const { return impl_->scale; }
// Counts open push_* layers; an ignored extra pop does not change it.
int Scene::depth() const { return static_cast<int>(impl_->layers.size()); }

void Scene::fill_rect(const Rect& r, Color c) {
    if (!drawable(r) || c.a == 0) return;
    // When direct_target gives a target, the edges are mapped to device pixels with the same scale
    // and translation as whole_pixels, and fractional results are passed on as they are.
    if (auto target = impl_->direct_target()) {
        const double s = impl_->scale;
        const auto& d = impl_->direct_state;
        direct::fill_box(*target, r.x0 * s + d.tx, r.y0 * s + d.ty, r.x1 * s + d.tx, r.y1 * s + d.ty,
                         direct::premultiply(c));
        return;
    }
    cairo_t* cr = impl_->cairo();
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x0, r.y0, r.width(), r.height());
    set_colour(cr, c);
    cairo_fill(cr);
}

void Scene::stroke_rect(const Rect& r, Color c, const Stroke& s) {
    if (!drawable(r) || c.a == 0) return;
    cairo_t* cr = impl_->cairo();
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x0, r.y0, r.width(), r.height());
    set_colour(cr, c);
    apply_stroke(cr, s);
    cairo_stroke(cr);
}

void Scene::fill_rounded_rect(const Rect& r, double radius, Color c) {
    if (!drawable(r) || c.a == 0) return;
    if (impl_->direct_state.usable) {
        // Whole-pixel rectangles only: elsewhere the corner coverage shifts with the phase.
        if (auto box = whole_pixels(*impl_, r)) {
            // The radius is converted to device pixels.
            const double rad = r.radius_capped(radius) * impl_->scale;
            // The 1e-9 keeps a radius a hair above a whole number at that number: 8.0000000001
            // gives 8, while 3.2 gives 4.
            const int n = static_cast<int>(std::ceil(rad - 1e-9));
            // A radius under 1e-9 device pixels has no visible corner, so the plain fill_rect path
            // is used.
            if (n == 0) {
                fill_rect(r, c);
                return;
            }
            // Both corners on each side must fit: n = 6 needs a box at least 12 pixels wide and
            // tall; larger radii or smaller boxes fall through to cairo.
            if (n <= kMaxCornerPixels && 2 * n <= box->x1 - box->x0 && 2 * n <= box->y1 - box->y0) {
                // The mask is used immediately, before any other corner_mask call can clear the
                // cache and free it.
                cairo_surface_t* corners = corner_mask(rad, n);
                auto target = impl_->direct_target();
                direct::fill_rounded(*target, *box, cairo_image_surface_get_data(corners),
                                     cairo_image_surface_get_stride(corners), n, direct::premultiply(c));
                return;
            }
        }
    }
    cairo_t* cr = impl_->cairo();
    cairo_new_path(cr);
    rounded_rect_path(cr, r, radius);
    set_colour(cr, c);
    cairo_fill(cr);
}

void Scene::stroke_rounded_rect(const Rect& r, double radius, Color c, const Stroke& s) {
    if (!drawable(r) || c.a == 0) return;
    cairo_t* cr = impl_->cairo();
    cairo_new_path(cr);
    rounded_rect_path(cr, r, radius);
    set_colour(cr, c);
    apply_stroke(cr, s);
    cairo_stroke(cr);
}

void Scene::fill_circle(Point center, double radius, Color c) {
    // Written as !(radius > 0) so NaN is rejected too.
    if (!(radius > 0) || c.a == 0) return;
    cairo_t* cr = impl_->cairo();
    cairo_new_path(cr);
    cairo_arc(cr, center.x, center.y, radius, 0, 2 * std::numbers::pi);
    set_colour(cr, c);
    cairo_fill(cr);
}

void Scene::stroke_circle(Point center, double radius, Color c, const Stroke& s) {
    if (!(radius > 0) || c.a == 0) return;
    cairo_t* cr = impl_->cairo();
    cairo_new_path(cr);
    cairo_arc(cr, center.x, center.y, radius, 0, 2 * std::numbers::pi);
    set_colour(cr, c);
    apply_stroke(cr, s);
    cairo_stroke(cr);
}

void Scene::line(Point from, Point to, Color c, const Stroke& s) {
    if (c.a == 0) return;
    cairo_t* cr = impl_->cairo();
    cairo_new_path(cr);
    cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
    set_colour(cr, c);
    apply_stroke(cr, s);
    cairo_stroke(cr);
}

void Scene::fill_path(const Path& p, Color c) {
    if (p.empty() || c.a == 0) return;
    cairo_t* cr = impl_->cairo();
    build_path(cr, p);
    set_colour(cr, c);
    cairo_fill(cr);
}

void Scene::stroke_path(const Path& p, Color c, const Stroke& s) {
    if (p.empty() || c.a == 0) return;
    cairo_t* cr = impl_->cairo();
    build_path(cr, p);
    set_colour(cr, c);
    apply_stroke(cr, s);
    cairo_stroke(cr);
}

void Scene::push_clip(const Rect& r) {
    cairo_t* cr = impl_->cairo();
    cairo_save(cr);
    cairo_new_path(cr);
    if (drawable(r)) cairo_rectangle(cr, r.x0, r.y0, r.width(), r.height());
    cairo_clip(cr);
    // The layer stores the direct_state from before this push so pop can restore it exactly.
    impl_->layers.push_back({Impl::Layer::Clip, 0, impl_->direct_state});
    auto& d = impl_->direct_state;
    // An undrawable rectangle leaves an empty cairo path, so the clip removes everything, and the
    // direct clip is emptied to match.
    if (!drawable(r)) {
        d.clip = {};
    } else if (auto box = whole_pixels(*impl_, r)) {
        d.clip = d.clip.intersect(*box);
    } else {
        d.usable = false;  // an antialiased clip edge
    }
}

void Scene::push_clip_rounded(const Rect& r, double radius) {
    cairo_t* cr = impl_->cairo();
    cairo_save(cr);
    cairo_new_path(cr);
    if (drawable(r)) rounded_rect_path(cr, r, radius);
    cairo_clip(cr);
    impl_->layers.push_back({Impl::Layer::Clip, 0, impl_->direct_state});
    // Rounded clip edges are antialiased, so direct drawing stays off until the matching pop.
    impl_->direct_state.usable = false;
}

void Scene::push_opacity(double alpha) {
    cairo_t* cr = impl_->cairo();
    cairo_save(cr);
    cairo_push_group(cr);
    impl_->layers.push_back(
        {Impl::Layer::Opacity, std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0, impl_->direct_state});
    impl_->direct_state.usable = false;  // drawing goes to the group, not the image
}

void Scene::push_translate(double dx, double dy) {
    cairo_t* cr = impl_->cairo();
    cairo_save(cr);
    impl_->layers.push_back({Impl::Layer::Transform, 0, impl_->direct_state});
    auto& d = impl_->direct_state;
    if (std::isfinite(dx) && std::isfinite(dy)) {
        cairo_translate(cr, dx, dy);
        // The direct path keeps the translation in device pixels: dx = 3 at scale 2 adds 6.
        d.tx += dx * impl_->scale;
        d.ty += dy * impl_->scale;
    } else {
        // cairo would take the matrix as an error for good; nothing inside is drawn instead.
        cairo_new_path(cr);
        // Clipping to an empty path hides everything inside, and the empty direct clip does the
        // same for direct fills.
        cairo_clip(cr);
        d.clip = {};
    }
}

void Scene::pop() {
    if (impl_->layers.empty()) return;  // unbalanced pop: ignore rather than corrupt the frame
    cairo_t* cr = impl_->cairo();
    // The entry is copied out before pop_back removes it.
    const auto [kind, alpha, outer] = impl_->layers.back();
    impl_->layers.pop_back();
    impl_->direct_state = outer;
    // The group is composited with the layer's alpha before cairo_restore, which would otherwise
    // restore the old source and lose the group; the restore pairs with the save made by the push.
    if (kind == Impl::Layer::Opacity) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

}  // namespace vorn::ui
