#pragma once
// The event loop's wake-up sources: a handle any thread may use to wake the
// loop, file descriptors whose readiness runs a callback on the loop's thread,
// and one-shot timers. The loop sleeps until one of them, or input, arrives.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "vorn_ui/time.hpp"

namespace vorn::ui {

// Readiness bits given to fd callbacks (and asked for when adding a source).
enum FdReady : unsigned {
    kFdReadable = 1u << 0,
    kFdWritable = 1u << 1,
    kFdHangup = 1u << 2,
    kFdError = 1u << 3,
};

using FdSourceId = std::uint64_t;
using TimerId = std::uint64_t;

// Copyable and usable from any thread; waking a loop that is gone does nothing.
class LoopHandle {
public:
    LoopHandle() = default;
    // The loop runs its frame step soon (the wake callback, when set, runs first).
    void wake() const;
    struct Shared;
    explicit LoopHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

private:
    std::shared_ptr<Shared> shared_;
};

class EventLoop {
public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    LoopHandle handle() const;
    void wake() const { handle().wake(); }
    // Runs on the loop's thread after each wake() (the frame step follows).
    void set_on_wake(std::function<void()> callback) { on_wake_ = std::move(callback); }

    // `callback(ready)` runs on the loop's thread while `fd` is ready for
    // `interest` (kFdReadable, kFdWritable). The caller keeps owning the fd and
    // removes the source before closing it. Returns 0 for a negative fd.
    FdSourceId add_fd_source(int fd, unsigned interest, std::function<void(unsigned ready)> callback);
    // False when the id is unknown (already removed). Safe inside a callback.
    bool remove_fd_source(FdSourceId id);

    // One-shot: `callback` runs on the loop's thread once the loop's clock reaches `at`.
    TimerId add_timer(TimePoint at, std::function<void()> callback);
    bool cancel_timer(TimerId id);
    std::optional<TimePoint> next_timer() const;

    // Blocks until a wake, a ready fd or `deadline` (none: no limit). Headless
    // hosts wait here; a window waits on its own queue and calls set_notifier.
    void wait(std::optional<TimePoint> deadline);
    // Runs the callbacks of ready fds, of timers due at `now`, and the wake
    // callback when a wake arrived. Returns whether anything ran or woke.
    bool dispatch(TimePoint now);
    // Whether a wake or a ready fd waits for dispatch (does not block).
    bool pending();

    // For a loop that sleeps elsewhere (the window's event queue): `notify` is
    // called from any thread when a wake or fd readiness arrives, and must make
    // that sleep end. Fds are then watched by a helper thread. Empty: stop.
    void set_notifier(std::function<void()> notify);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::function<void()> on_wake_;
};

}  // namespace vorn::ui
