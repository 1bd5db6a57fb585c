/*
 * Relays TCP from loopback clients to a target server on one background thread, which polls the
 * listener and both sockets of every connection pair. Callers share only the flags frozen_, cut_
 * and stop_ with that thread; the pair and held lists belong to the thread alone. While frozen,
 * the thread still accepts new clients but parks them unanswered, and it stops reading pairs, so
 * their bytes wait in kernel buffers. cut() closes all pairs on the thread's next turn. The
 * destructor joins the thread before it closes the listener.
 */
#include "support/freezable_proxy.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace dbc::testing {

namespace {

// Resolves the host as IPv4 and returns a connected socket, or -1 when resolution or the
// connection fails.
int connect_to(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        ::close(fd);
        ::freeaddrinfo(found);
        return -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

// Both ends of one relayed connection; -1 in client marks a pair closed during this pass, erased
// after it.
struct Pair {
    int client;
    int server;
};

}  // namespace

FreezableProxy::FreezableProxy(std::string target_host, std::uint16_t target_port)
    : target_host_(std::move(target_host)), target_port_(target_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port, which getsockname reads back; port_ stays 0 if
    // any step fails.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(listener_, 16) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { relay(); });
}

FreezableProxy::~FreezableProxy() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

void FreezableProxy::relay() {
    std::vector<Pair> pairs;
    std::vector<int> held;  // accepted while frozen: never answered
    char buffer[65536];
    while (!stop_) {
        if (cut_.exchange(false)) {
            for (Pair& p : pairs) {
                ::close(p.client);
                ::close(p.server);
            }
            pairs.clear();
        }
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        if (!frozen_) {
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
        }
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client >= 0 && frozen_) {
                held.push_back(client);
            } else if (client >= 0) {
                const int server = connect_to(target_host_, target_port_);
                if (server < 0)
                    ::close(client);
                else
                    pairs.push_back({client, server});
            }
        }
        if (frozen_) continue;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // Pair k sits at fds 1+2k and 2+2k, so fd index 3 maps to pair 1.
            Pair& pair = pairs[(i - 1) / 2];
            if (pair.client < 0) continue;
            const int from = fds[i].fd;
            const int to = from == pair.client ? pair.server : pair.client;
            const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::close(pair.client);
                ::close(pair.server);
                pair.client = pair.server = -1;
                continue;
            }
            for (ssize_t sent = 0; sent < got;) {
                // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising
                // SIGPIPE.
                const ssize_t n = ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += n;
            }
        }
        // Erasing only after the pass keeps the index mapping above valid during it.
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    }
    for (const Pair& p : pairs) {
        ::close(p.client);
        ::close(p.server);
    }
    for (int fd : held) ::close(fd);
}

}  // namespace dbc::testing
