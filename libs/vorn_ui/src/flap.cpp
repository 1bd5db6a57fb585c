#include "vorn_ui/flap.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::ui {
namespace {
double clamped(double p) { return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0; }
}  // namespace

// Docking eases in and out so the content's edge moves smoothly at both ends.
double FlapState::reveal() const {
    const double p = clamped(progress);
    return p * p * (3 - 2 * p);
}

// An overlay decelerates as it arrives (ease-out cubic).
double FlapState::slide() const {
    const double p = clamped(progress);
    return 1 - (1 - p) * (1 - p) * (1 - p);
}

}  // namespace vorn::ui
