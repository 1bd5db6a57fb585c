#include "engines/statement_watch.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace dbc {

bool StatementWatch::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    ended_.notify_all();
    return abandoned_;
}

void StatementWatch::abandon_after(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    if (ended_.wait_for(lock, grace, [&] { return finished_; })) return;
    // Still under the lock: the worker cannot have closed (and the system reused) the
    // descriptor, because it marks the statement finished before touching the connection.
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    abandoned_ = true;
}

void enable_keepalive(int socket) {
    if (socket < 0) return;
    const int on = 1;
    const int idle = 30;      // seconds of silence before the first probe
    const int interval = 10;  // seconds between probes
    const int count = 3;      // unanswered probes before the connection counts as dead
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

}  // namespace dbc
