#pragma once
// RAII owners for cairo and Pango handles, and the Scene's backend state.
#include <cairo.h>

#include <memory>
#include <vector>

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

struct Scene::Impl {
    enum class Layer { Clip, Opacity, Transform };
    cairo_t* cr = nullptr;  // owned by the Canvas
    double scale = 1.0;
    std::vector<std::pair<Layer, double>> layers;
};

inline cairo_t* native(Scene& s) { return s.impl().cr; }

}  // namespace vorn::ui
