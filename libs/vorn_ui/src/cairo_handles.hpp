#pragma once
// RAII owners for cairo and Pango handles, and the Scene's backend state.
#include <cairo.h>

#include <memory>
#include <optional>
#include <vector>

#include "direct_pixels.hpp"
#include "vorn_ui/scene.hpp"

namespace vorn::ui {

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;

// Curve flattening error in device pixels: a quarter pixel is invisible and halves the segments.
inline constexpr double kCurveTolerance = 0.25;

struct Scene::Impl {
    enum class Layer { Clip, Opacity, Transform };

    // What the direct pixel paths need to know: device = scale · user + (tx, ty),
    // drawing limited to `clip`. Not `usable` under an opacity group or a clip
    // that is not a whole-pixel rectangle: cairo handles those.
    struct DirectState {
        bool usable = false;
        double tx = 0, ty = 0;
        direct::PixelRect clip;
    };
    struct Entry {
        Layer kind;
        double alpha;
        DirectState outer;  // restored by the matching pop
    };

    cairo_t* cr = nullptr;                // owned by the Canvas
    cairo_surface_t* surface = nullptr;   // the Canvas's image, which `cr` draws on
    direct::PixmanImagePtr image;         // the same pixels, for direct drawing
    direct::SolidSources solids;
    double scale = 1.0;
    std::vector<Entry> layers;
    DirectState direct_state;
    bool pixels_ahead = false;  // written directly since cairo last saw the image

    // The context, after telling cairo about pixels written behind its back.
    cairo_t* cairo() {
        if (pixels_ahead) {
            cairo_surface_mark_dirty(surface);
            pixels_ahead = false;
        }
        return cr;
    }
    // Where direct drawing may write now, or nothing when cairo must draw.
    std::optional<direct::Target> direct_target() {
        if (!direct_state.usable || !image) return std::nullopt;
        if (!pixels_ahead) {
            cairo_surface_flush(surface);
            pixels_ahead = true;
        }
        return direct::Target{cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                              direct_state.clip, image.get()};
    }
};

inline cairo_t* native(Scene& s) { return s.impl().cairo(); }

}  // namespace vorn::ui
