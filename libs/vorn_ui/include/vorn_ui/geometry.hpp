#pragma once
// Logical-pixel geometry shared by drawing, layout and input.
#include <algorithm>

namespace vorn::ui {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// Corners as (x0, y0) top-left and (x1, y1) bottom-right; x1 < x0 is an empty rectangle.
struct Rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    static constexpr Rect from_origin_size(Point origin, Size size) {
        return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
    }
    constexpr double width() const { return x1 - x0; }
    constexpr double height() const { return y1 - y0; }
    constexpr Size size() const { return {width(), height()}; }
    constexpr Point origin() const { return {x0, y0}; }
    constexpr Point center() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
    constexpr bool is_empty() const { return !(x1 > x0 && y1 > y0); }
    // Half-open: the right and bottom edges belong to the next rectangle.
    constexpr bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
    constexpr Rect inset(double dx, double dy) const { return {x0 + dx, y0 + dy, x1 - dx, y1 - dy}; }
    constexpr Rect inflate(double dx, double dy) const { return inset(-dx, -dy); }
    constexpr Rect translated(double dx, double dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
    constexpr Rect intersect(const Rect& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    // The largest corner radius that still gives a proper rounded rectangle, capped at `cap`.
    constexpr double radius_capped(double cap) const {
        return std::max(0.0, std::min(std::min(width(), height()) / 2, cap));
    }
    bool operator==(const Rect&) const = default;
};

}  // namespace vorn::ui
