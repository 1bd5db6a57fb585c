#pragma once
// Wakes a loop that cannot wait on file descriptors itself: a helper thread waits
// on the armed descriptors and calls `wake` once when any is ready.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

#include "vorn_ui/atspi_bridge.hpp"

namespace vorn::ui::atspi {

class FdWaker {
public:
    explicit FdWaker(std::function<void()> wake);
    ~FdWaker();
    FdWaker(const FdWaker&) = delete;
    FdWaker& operator=(const FdWaker&) = delete;

    bool ok() const { return event_fd_ >= 0; }
    // Watch these until one is ready (then `wake` runs once) or until disarmed.
    void arm(const std::vector<WatchFd>& fds);
    void disarm();
    // True once after `wake` ran.
    bool take_fired() { return fired_.exchange(false); }

private:
    void run();
    void interrupt();

    std::function<void()> wake_;
    int event_fd_ = -1;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<pollfd> fds_;
    bool armed_ = false;
    bool stop_ = false;
    std::uint64_t generation_ = 0;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

}  // namespace vorn::ui::atspi
