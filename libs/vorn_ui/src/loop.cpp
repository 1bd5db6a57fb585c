/*
 * Implements an event loop over file descriptors and timers, built on poll and eventfd. Without a
 * notifier, fds are polled on the loop thread inside wait, pending and dispatch. Once set_notifier
 * installs a notifier, a watcher thread polls the fds instead and calls the notifier. dispatch
 * runs ready fd callbacks outside the lock, re-arms their sources, runs due timers and reports a
 * wake. LoopHandle shares the wake state so other threads can wake the loop. The source map and
 * wake flags are guarded by the shared mutex, while timers belong to the loop thread.
 */
#include "vorn_ui/loop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn::ui {
namespace {

// An eventfd accepts only 8-byte writes, and each write adds the value to its counter.
void signal_fd(int fd) {
    const std::uint64_t one = 1;
    // A full counter still leaves the fd readable, which is all we need.
    [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
}

// A single read resets the eventfd counter to zero however many signals came before. On this
// nonblocking fd, a read with nothing pending fails with EAGAIN and changes nothing.
void drain_fd(int fd) {
    std::uint64_t v = 0;
    [[maybe_unused]] const auto n = ::read(fd, &v, sizeof v);
}

short poll_bits(unsigned interest) {
    short ev = 0;
    if (interest & kFdReadable) ev |= POLLIN;
    if (interest & kFdWritable) ev |= POLLOUT;
    return ev;
}

// Priority data counts as readable, and POLLNVAL (an invalid or closed fd) is reported as an
// error.
unsigned ready_bits(short revents) {
    unsigned r = 0;
    if (revents & (POLLIN | POLLPRI)) r |= kFdReadable;
    if (revents & POLLOUT) r |= kFdWritable;
    if (revents & POLLHUP) r |= kFdHangup;
    if (revents & (POLLERR | POLLNVAL)) r |= kFdError;
    return r;
}

// Rounds up so that a wait never ends before the deadline; for example, 1.2 ms left gives 2. No
// deadline means block forever (-1), a past deadline means do not block (0), and long waits are
// capped at INT_MAX ms.
int timeout_ms(std::optional<TimePoint> deadline) {
    if (!deadline) return -1;
    const auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

}  // namespace

// State shared by the loop and all its handles through shared_ptr, so a handle may outlive the
// loop. Once closed is set, later wakes do nothing.
struct LoopHandle::Shared {
    std::mutex mutex;
    int wake_fd = -1;
    bool woken = false;
    bool closed = false;
    std::function<void()> notifier;

    // If eventfd fails, wake_fd stays -1, and a wake only sets the flag or calls the notifier.
    Shared() : wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Shared() {
        if (wake_fd >= 0) ::close(wake_fd);
    }
};

// With a notifier installed, the fd is not signalled. The notifier runs with the non-recursive
// mutex held, so it must not call anything that takes that lock.
void LoopHandle::wake() const {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return;
    shared_->woken = true;
    if (shared_->notifier) shared_->notifier();
    else if (shared_->wake_fd >= 0) signal_fd(shared_->wake_fd);
}

struct EventLoop::Impl {
    struct Source {
        int fd;
        unsigned interest;
        // Shared so that dispatch can call the callback after releasing the lock, even if the
        // source is removed in the meantime.
        std::shared_ptr<std::function<void(unsigned)>> callback;
        // False while a readiness report is waiting for its callback; unarmed sources are left out
        // of poll.
        bool armed = true;
        // Accumulated ready bits, taken and cleared by dispatch.
        unsigned ready = 0;
    };
    struct Timer {
        TimePoint at;
        std::function<void()> callback;
    };

    std::shared_ptr<LoopHandle::Shared> shared = std::make_shared<LoopHandle::Shared>();
    // Guarded by shared->mutex: the watcher thread reads them.
    std::map<FdSourceId, Source> sources;
    FdSourceId next_source = 1;
    std::map<TimerId, Timer> timers;  // loop thread only
    TimerId next_timer = 1;

    // Signalled to wake the watcher so it rebuilds its fd list or sees stop_watcher.
    int control_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread watcher;
    bool stop_watcher = false;  // guarded by shared->mutex

    ~Impl() {
        if (control_fd >= 0) ::close(control_fd);
    }

    // Marks sources ready from a poll result; caller holds the lock.
    void mark(const std::vector<pollfd>& fds, const std::vector<FdSourceId>& ids, std::size_t first) {
        // Slot 0 holds the extra fd, with id 0, so callers pass first = 1.
        for (std::size_t i = first; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            auto it = sources.find(ids[i]);
            if (it == sources.end() || !it->second.armed) continue;
            it->second.ready |= ready_bits(fds[i].revents);
            it->second.armed = false;  // until its callback ran: level-triggered fds would spin
        }
    }

    // Polls the armed sources (and `extra` first) without the lock held during poll.
    bool poll_sources(int extra_fd, int timeout) {
        std::vector<pollfd> fds;
        std::vector<FdSourceId> ids;
        {
            std::lock_guard lock(shared->mutex);
            fds.push_back({extra_fd, POLLIN, 0});
            ids.push_back(0);
            for (const auto& [id, s] : sources) {
                if (!s.armed) continue;
                fds.push_back({s.fd, poll_bits(s.interest), 0});
                ids.push_back(id);
            }
        }
        // poll runs without the lock so other threads can add sources or wake the loop meanwhile.
        // A source removed during the poll is dropped by the lookup in mark. Errors other than
        // EINTR count as a timeout, and in both cases nothing is marked.
        int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) n = 0;
        if (n <= 0) return false;
        std::lock_guard lock(shared->mutex);
        mark(fds, ids, 1);
        // True only when the extra fd itself became readable.
        return (fds[0].revents & POLLIN) != 0;
    }

    void watch() {
        for (;;) {
            // Blocks until an armed fd or the control fd fires.
            const bool control = poll_sources(control_fd, -1);
            std::lock_guard lock(shared->mutex);
            if (stop_watcher) return;
            if (control) drain_fd(control_fd);
            const bool any = std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s.second.ready != 0; });
            // The notifier is called only when some source is ready. A control poke alone just
            // lets the next pass rebuild the fd list.
            if (any && shared->notifier && !shared->closed) shared->notifier();
        }
    }

    // Needed only while a watcher exists; without one, the loop thread polls on its own.
    void poke_watcher() {
        if (watcher.joinable()) signal_fd(control_fd);
    }

    // stop_watcher is reset after the join so that a later set_notifier can start a new watcher.
    void stop() {
        {
            std::lock_guard lock(shared->mutex);
            stop_watcher = true;
        }
        signal_fd(control_fd);
        if (watcher.joinable()) watcher.join();
        std::lock_guard lock(shared->mutex);
        stop_watcher = false;
    }
};

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}

// The watcher is stopped first so it can no longer call the notifier. Handles that outlive the
// loop then find the state closed.
EventLoop::~EventLoop() {
    impl_->stop();
    std::lock_guard lock(impl_->shared->mutex);
    impl_->shared->closed = true;
    impl_->shared->notifier = nullptr;
}

LoopHandle EventLoop::handle() const { return LoopHandle(impl_->shared); }

FdSourceId EventLoop::add_fd_source(int fd, unsigned interest, std::function<void(unsigned ready)> callback) {
    // Returns 0 for a negative fd or an empty callback, since real ids start at 1. An interest of
    // 0 is treated as readable.
    if (fd < 0 || !callback) return 0;
    FdSourceId id;
    {
        std::lock_guard lock(impl_->shared->mutex);
        id = impl_->next_source++;
        impl_->sources.emplace(
            id, Impl::Source{fd, interest ? interest : kFdReadable,
                             std::make_shared<std::function<void(unsigned)>>(std::move(callback))});
    }
    impl_->poke_watcher();
    return id;
}

bool EventLoop::remove_fd_source(FdSourceId id) {
    bool found;
    {
        std::lock_guard lock(impl_->shared->mutex);
        found = impl_->sources.erase(id) > 0;
    }
    // The watcher must stop polling the fd before the caller closes it.
    if (found) impl_->poke_watcher();
    return found;
}

TimerId EventLoop::add_timer(TimePoint at, std::function<void()> callback) {
    if (!callback) return 0;
    // Timers are touched only on the loop thread, so no lock is taken.
    const TimerId id = impl_->next_timer++;
    impl_->timers.emplace(id, Impl::Timer{at, std::move(callback)});
    return id;
}

bool EventLoop::cancel_timer(TimerId id) { return impl_->timers.erase(id) > 0; }

// Scans every timer linearly and returns nullopt when there are none.
std::optional<TimePoint> EventLoop::next_timer() const {
    std::optional<TimePoint> best;
    for (const auto& [id, t] : impl_->timers) {
        if (!best || t.at < *best) best = t.at;
    }
    return best;
}

void EventLoop::wait(std::optional<TimePoint> deadline) {
    // Returns at once if something is already ready or woken, so a wake that came before wait is
    // not lost.
    if (pending()) return;
    // A readable wake fd is drained here, while the woken flag stays set for dispatch to report.
    if (impl_->poll_sources(impl_->shared->wake_fd, timeout_ms(deadline))) drain_fd(impl_->shared->wake_fd);
}

bool EventLoop::pending() {
    // Without a watcher, a zero-timeout poll picks up fds that became ready since the last check.
    if (!impl_->watcher.joinable()) impl_->poll_sources(impl_->shared->wake_fd, 0);
    std::lock_guard lock(impl_->shared->mutex);
    if (impl_->shared->woken) return true;
    return std::any_of(impl_->sources.begin(), impl_->sources.end(), [](const auto& s) { return s.second.ready != 0; });
}

bool EventLoop::dispatch(TimePoint now) {
    if (!impl_->watcher.joinable()) impl_->poll_sources(impl_->shared->wake_fd, 0);
    struct Ready {
        FdSourceId id;
        unsigned bits;
        std::shared_ptr<std::function<void(unsigned)>> callback;
    };
    std::vector<Ready> ready;
    bool woken = false;
    {
        // Ready bits are taken and cleared under the lock, but the callbacks run after it is
        // released, so they may add or remove sources.
        std::lock_guard lock(impl_->shared->mutex);
        for (auto& [id, s] : impl_->sources) {
            if (s.ready == 0) continue;
            ready.push_back({id, s.ready, s.callback});
            s.ready = 0;
        }
        woken = impl_->shared->woken;
        impl_->shared->woken = false;
        // Several wakes since the last dispatch collapse into one on_wake_ call.
        if (impl_->shared->wake_fd >= 0) drain_fd(impl_->shared->wake_fd);
    }
    for (const auto& r : ready) (*r.callback)(r.bits);
    if (!ready.empty()) {
        {
            std::lock_guard lock(impl_->shared->mutex);
            for (const auto& r : ready) {
                // Sources removed by their own callbacks are skipped; the rest return to polling.
                if (auto it = impl_->sources.find(r.id); it != impl_->sources.end()) it->second.armed = true;
            }
        }
        impl_->poke_watcher();
    }
    // Due timers, earliest first; timers added by callbacks wait for the next dispatch.
    std::vector<std::pair<TimePoint, TimerId>> due;
    for (const auto& [id, t] : impl_->timers) {
        if (t.at <= now) due.emplace_back(t.at, id);
    }
    // Sorting by (time, id) runs timers with equal deadlines in the order they were added, because
    // ids only increase.
    std::sort(due.begin(), due.end());
    for (const auto& [at, id] : due) {
        auto it = impl_->timers.find(id);
        if (it == impl_->timers.end()) continue;  // cancelled by an earlier callback
        // The callback is moved out and its entry erased before the call, so the callback may
        // cancel itself or add timers without affecting this pass.
        auto callback = std::move(it->second.callback);
        impl_->timers.erase(it);
        callback();
    }
    if (woken && on_wake_) on_wake_();
    // True if any callback ran or a wake was seen.
    return woken || !ready.empty() || !due.empty();
}

// An empty notifier stops the watcher before it is cleared. A non-empty one is called at once if a
// wake is already pending, and then a watcher is started if none is running.
void EventLoop::set_notifier(std::function<void()> notify) {
    const bool start = static_cast<bool>(notify);
    if (!start) impl_->stop();
    {
        std::lock_guard lock(impl_->shared->mutex);
        impl_->shared->notifier = std::move(notify);
        if (start && impl_->shared->woken) impl_->shared->notifier();
    }
    if (start && !impl_->watcher.joinable()) impl_->watcher = std::thread([this] { impl_->watch(); });
}

}  // namespace vorn::ui
