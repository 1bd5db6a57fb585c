#pragma once
// The "db-worker" thread: all database I/O, one request at a time, with one live session.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "worker/cancel_slot.hpp"
#include "worker/channel.hpp"
#include "worker/messages.hpp"

namespace dbc {

class WorkerHandle {
public:
    // Starts the thread; the program stops with "spawn db worker thread" if it cannot.
    static WorkerHandle spawn();

    WorkerHandle(WorkerHandle&&) noexcept = default;
    WorkerHandle& operator=(WorkerHandle&&) noexcept = delete;
    // Sends Shutdown and joins: a statement still running is finished first.
    ~WorkerHandle();

    void send(WorkerRequest request);
    // Every answer already waiting, in arrival order.
    std::vector<WorkerResponse> poll_responses();
    // Blocks until every pending request is answered.
    std::vector<WorkerResponse> wait_responses();
    // Takes the running statement's handle out of the slot and starts stopping it.
    // False when the slot holds no handle for exactly this statement.
    bool cancel(const Uuid& connection_id, std::uint64_t query_id);
    // Ends a connect the worker may be waiting on; it answers ConnectFailed with
    // "Connection attempt cancelled". Sending another Connect ends it as well.
    void cancel_connect();

    std::uint64_t pending() const { return pending_; }

    // Called on the worker's thread after each answer it sends (for waking the window's
    // loop, so nobody has to poll while a statement runs). Empty: nobody is told.
    void set_on_response(std::function<void()> notify);

    // Numbers of the connects sent and of the last one cancelled, read by the worker while it waits.
    struct ConnectAttempts {
        std::atomic<std::uint64_t> sent{0};
        std::atomic<std::uint64_t> cancelled{0};
    };
    // Whom the worker tells about a new answer; set from the owning thread at any time.
    class ResponseNotice {
    public:
        void set(std::function<void()> notify) {
            std::lock_guard lock(mutex_);
            notify_ = std::move(notify);
        }
        void tell() {
            std::lock_guard lock(mutex_);
            if (notify_) notify_();
        }

    private:
        std::mutex mutex_;
        std::function<void()> notify_;
    };

private:
    struct Shared {
        Channel<WorkerRequest> requests;
        Channel<WorkerResponse> responses;
        CancelSlot cancel_slot;
        ConnectAttempts connects;
        ResponseNotice notice;
    };
    WorkerHandle(std::shared_ptr<Shared> shared, std::thread thread);
    void received();

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::uint64_t pending_ = 0;
};

inline WorkerHandle spawn_worker() { return WorkerHandle::spawn(); }

}  // namespace dbc
