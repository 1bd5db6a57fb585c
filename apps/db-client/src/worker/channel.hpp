#pragma once
// An unbounded first-in-first-out queue between two threads. Either side can close it;
// a closed channel refuses sends and, once drained, ends receives.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace dbc {

template <class T>
class Channel {
public:
    // False when the channel is closed; the value is dropped.
    bool send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            queue_.push_back(std::move(value));
        }
        ready_.notify_one();
        return true;
    }

    // Blocks for the next value; empty once the channel is closed and drained.
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
        return pop_locked();
    }

    std::optional<T> try_receive() {
        std::lock_guard lock(mutex_);
        return pop_locked();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

private:
    std::optional<T> pop_locked() {
        if (queue_.empty()) return std::nullopt;
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    bool closed_ = false;
};

}  // namespace dbc
