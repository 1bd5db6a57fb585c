#pragma once
// The frame's vector scene: the drawing surface every widget paints into.
// The backend (cairo) stays behind a pimpl so views never include its headers.
#include <memory>
#include <vector>

#include "vorn_ui/color.hpp"
#include "vorn_ui/geometry.hpp"

namespace vorn::ui {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

struct Stroke {
    double width = 1.0;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miter_limit = 10.0;
};

// A path as plain data: build it, then fill or stroke it.
class Path {
public:
    enum class Verb { MoveTo, LineTo, CurveTo, Close };
    struct Segment {
        Verb verb;
        Point p0{}, p1{}, p2{};  // MoveTo/LineTo use p0; CurveTo uses all three
    };

    Path& move_to(Point p) { segments_.push_back({Verb::MoveTo, p}); return *this; }
    Path& line_to(Point p) { segments_.push_back({Verb::LineTo, p}); return *this; }
    Path& curve_to(Point c1, Point c2, Point end) { segments_.push_back({Verb::CurveTo, c1, c2, end}); return *this; }
    Path& close() { segments_.push_back({Verb::Close}); return *this; }
    Path& rounded_rect(const Rect& r, double radius);
    Path& circle(Point center, double radius);
    const std::vector<Segment>& segments() const { return segments_; }
    bool empty() const { return segments_.empty(); }

private:
    std::vector<Segment> segments_;
};

class Scene {
public:
    struct Impl;
    explicit Scene(std::unique_ptr<Impl> impl);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void fill_rect(const Rect& r, Color c);
    void stroke_rect(const Rect& r, Color c, const Stroke& s = {});
    void fill_rounded_rect(const Rect& r, double radius, Color c);
    void stroke_rounded_rect(const Rect& r, double radius, Color c, const Stroke& s = {});
    void fill_circle(Point center, double radius, Color c);
    void stroke_circle(Point center, double radius, Color c, const Stroke& s = {});
    void line(Point from, Point to, Color c, const Stroke& s = {});
    void fill_path(const Path& p, Color c);
    void stroke_path(const Path& p, Color c, const Stroke& s = {});

    // Layers nest; every push is matched by one pop (pop() or the typed alias).
    void push_clip(const Rect& r);
    void push_clip_rounded(const Rect& r, double radius);
    // Everything drawn until the matching pop is composited at this opacity (0–1).
    void push_opacity(double alpha);
    void push_translate(double dx, double dy);
    void pop();
    void pop_clip() { pop(); }
    void pop_opacity() { pop(); }
    void pop_transform() { pop(); }
    int depth() const;

    // Device pixels per logical pixel of this frame.
    double scale() const;

    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Pops on scope exit: `auto clip = ScopedLayer::clip(scene, rect);`.
class ScopedLayer {
public:
    static ScopedLayer clip(Scene& s, const Rect& r) { s.push_clip(r); return ScopedLayer(s); }
    static ScopedLayer opacity(Scene& s, double alpha) { s.push_opacity(alpha); return ScopedLayer(s); }
    static ScopedLayer translate(Scene& s, double dx, double dy) { s.push_translate(dx, dy); return ScopedLayer(s); }
    ScopedLayer(ScopedLayer&& o) noexcept : scene_(o.scene_) { o.scene_ = nullptr; }
    ScopedLayer(const ScopedLayer&) = delete;
    ScopedLayer& operator=(const ScopedLayer&) = delete;
    ScopedLayer& operator=(ScopedLayer&&) = delete;
    ~ScopedLayer() { if (scene_) scene_->pop(); }

private:
    explicit ScopedLayer(Scene& s) : scene_(&s) {}
    Scene* scene_;
};

}  // namespace vorn::ui
