#pragma once
// Ties the bridge to the SDL window loop, which can wait only on SDL events: a
// helper thread turns the bridge's ready descriptors into an SDL event. Each
// call marks one point of the loop; a loop that waits on descriptors itself
// calls the bridge directly instead.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "atspi/fd_waker.hpp"
#include "vorn_ui/atspi_bridge.hpp"

union SDL_Event;

namespace vorn::ui::atspi {

class SdlLoopHook {
public:
    SdlLoopHook(AtspiBridge* bridge, std::function<AccessNode()> tree, std::function<ScreenPlacement()> placement);
    ~SdlLoopHook();
    SdlLoopHook(const SdlLoopHook&) = delete;
    SdlLoopHook& operator=(const SdlLoopHook&) = delete;

    // Before waiting: publishes what back-to-back frames held back, readies the
    // bridge and returns how long the loop may wait (at most `wait` seconds).
    double before_wait(double wait, bool busy);
    // After waiting, whatever ended it: answers the bus.
    void after_wait();
    // True when the wake-up only served the bus and nothing needs drawing.
    bool skip_frame(bool busy, bool wants_frame);
    // After each frame: the new tree (at most every 100 ms while frames run back to back).
    void after_frame(bool busy);

    static int count_event(void* self, SDL_Event* e);

private:
    void publish();

    AtspiBridge* bridge_;
    std::function<AccessNode()> tree_;
    std::function<ScreenPlacement()> placement_;
    std::optional<FdWaker> waker_;
    std::uint32_t wake_type_ = static_cast<std::uint32_t>(-1);
    std::atomic<std::uint64_t> other_events_{0};  // SDL events other than our wake-ups
    std::uint64_t others_before_wait_ = 0;
    bool for_bridge_ = false;  // the wait was shortened for the bridge
    bool publish_pending_ = false;
    std::chrono::steady_clock::time_point last_publish_{}, last_frame_{};
};

}  // namespace vorn::ui::atspi
