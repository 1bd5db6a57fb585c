#pragma once
// A running statement's socket, shared by the worker and a cancel thread, so a cancel the
// server never answers still ends the wait: the cancel thread gives the statement a short
// time to end and otherwise shuts the socket down, which fails the blocked read at once.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

namespace dbc {

inline constexpr std::chrono::milliseconds CANCEL_GRACE{2000};
inline constexpr std::string_view LOST_WHILE_CANCELLING = "Connection lost while cancelling";

class StatementWatch {
public:
    explicit StatementWatch(int socket) : socket_(socket) {}

    // Worker: the statement ended. True when its connection was abandoned meanwhile.
    bool finish();
    // Cancel thread: waits up to `grace` for finish(); otherwise shuts the socket down.
    void abandon_after(std::chrono::milliseconds grace);

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    int socket_;
    bool finished_ = false;
    bool abandoned_ = false;
};

// TCP keepalive on a connected socket, so a peer that vanished is noticed within about a minute.
void enable_keepalive(int socket);

}  // namespace dbc
