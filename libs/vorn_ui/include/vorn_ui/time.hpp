#pragma once
// One clock for animation and timing; tests inject instants instead of sleeping.
#include <chrono>

namespace vorn::ui {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Seconds = std::chrono::duration<double>;

inline double seconds_between(TimePoint from, TimePoint to) { return Seconds(to - from).count(); }

}  // namespace vorn::ui
