#pragma once
// A TCP relay in front of a real test server that can fall silent: after freeze() it
// keeps every connection open but passes no byte in either direction and answers no new
// connection, as a server stopped mid-statement (or a dropped network) would.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace dbc::testing {

class FreezableProxy {
public:
    FreezableProxy(std::string target_host, std::uint16_t target_port);
    ~FreezableProxy();
    FreezableProxy(const FreezableProxy&) = delete;
    FreezableProxy& operator=(const FreezableProxy&) = delete;

    std::uint16_t port() const { return port_; }
    void freeze() { frozen_ = true; }
    void thaw() { frozen_ = false; }
    // Closes every relayed connection, as a server restart does.
    void cut() { cut_ = true; }

private:
    void relay();

    std::string target_host_;
    std::uint16_t target_port_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> frozen_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
    std::thread thread_;
};

}  // namespace dbc::testing
