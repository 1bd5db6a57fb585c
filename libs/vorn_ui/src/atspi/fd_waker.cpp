/*
 * Wakes a loop when any of a set of descriptors becomes ready, using a helper thread that polls
 * them together with an eventfd. arm replaces the set and bumps a generation; disarm bumps it too.
 * Either one writes the eventfd so a poll on the old set returns and starts over. A ready set is
 * disarmed before wake runs, so each arming yields at most one wake. If the eventfd cannot be
 * made, no thread starts and ok() is false. The destructor sets stop, wakes both the condition
 * variable and the poll, then joins.
 */
#include "atspi/fd_waker.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace vorn::ui::atspi {

FdWaker::FdWaker(std::function<void()> wake) : wake_(std::move(wake)) {
    event_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event_fd_ >= 0) thread_ = std::thread([this] { run(); });
}

FdWaker::~FdWaker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    interrupt();
    if (thread_.joinable()) thread_.join();
    if (event_fd_ >= 0) close(event_fd_);
}

void FdWaker::interrupt() {
    if (event_fd_ < 0) return;
    const std::uint64_t one = 1;
    // Each write adds 1 to the eventfd counter; several writes before the thread reads collapse
    // into one read that resets it to zero.
    [[maybe_unused]] const auto n = write(event_fd_, &one, sizeof one);
}

void FdWaker::arm(const std::vector<WatchFd>& fds) {
    {
        std::lock_guard lock(mutex_);
        fds_.clear();
        for (const auto& f : fds) fds_.push_back({f.fd, f.events, 0});
        armed_ = true;
        ++generation_;
    }
    cv_.notify_all();
    interrupt();  // a wait on an older set starts over with this one
}

void FdWaker::disarm() {
    {
        std::lock_guard lock(mutex_);
        if (!armed_) return;
        armed_ = false;
        ++generation_;
    }
    interrupt();
}

void FdWaker::run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        cv_.wait(lock, [this] { return stop_ || armed_; });
        if (stop_) break;
        // The set is copied under the lock so poll can run unlocked while arm replaces fds_.
        std::vector<pollfd> set = fds_;
        set.push_back({event_fd_, POLLIN, 0});
        const std::uint64_t generation = generation_;
        lock.unlock();
        const int n = poll(set.data(), set.size(), -1);
        bool ready = false;
        if (n > 0) {
            // The last entry is the eventfd, which only interrupts and never counts as readiness.
            for (std::size_t i = 0; i + 1 < set.size(); ++i) ready = ready || set[i].revents != 0;
            if (set.back().revents) {
                std::uint64_t drained = 0;
                [[maybe_unused]] const auto r = read(event_fd_, &drained, sizeof drained);
            }
        }
        lock.lock();
        if (n < 0 && errno != EINTR && generation == generation_) armed_ = false;  // never spin on a bad set
        // Readiness counts only if no arm or disarm came in during the poll; wake_ runs unlocked
        // so it may call arm or disarm without deadlock.
        if (ready && armed_ && generation == generation_) {
            armed_ = false;  // once per arming: the loop answers, then arms again
            fired_ = true;
            lock.unlock();
            wake_();
            lock.lock();
        }
    }
}

}  // namespace vorn::ui::atspi
