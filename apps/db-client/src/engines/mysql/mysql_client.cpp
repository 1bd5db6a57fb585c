#include "engines/mysql/mysql_client.hpp"

#include <poll.h>

#include <chrono>

#include "engines/connection.hpp"
#include "engines/statement_watch.hpp"

namespace dbc::mysql {

namespace {

const char* or_null(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

ConnectOptions connect_options(const ConnectionConfig& config) {
    ConnectOptions options;
    options.host = config.host.empty() ? std::string(DEFAULT_HOST) : config.host;
    options.port = config.port == 0 ? default_port(EngineKind::Mysql) : config.port;
    options.user = config.user;
    options.password = config.password;
    options.database = config.database;
    return options;
}

namespace {

// Drives the non-blocking connect until it ends or `stop` asks to give up.
MYSQL* complete_connect(MYSQL* m, const ConnectOptions& options, const ConnectStop* stop, bool& stopped) {
    MYSQL* made = nullptr;
    int status = mysql_real_connect_start(&made, m, options.host.c_str(), or_null(options.user),
                                          or_null(options.password), or_null(options.database), options.port,
                                          nullptr, 0);
    auto timeout_at = std::chrono::steady_clock::time_point::max();
    while (status != 0) {
        if (stop != nullptr && stop->requested()) {
            stopped = true;
            return nullptr;
        }
        if ((status & MYSQL_WAIT_TIMEOUT) != 0 && timeout_at == std::chrono::steady_clock::time_point::max())
            timeout_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(mysql_get_timeout_value_ms(m));
        short events = 0;
        if (status & MYSQL_WAIT_READ) events |= POLLIN;
        if (status & MYSQL_WAIT_WRITE) events |= POLLOUT;
        if (status & MYSQL_WAIT_EXCEPT) events |= POLLPRI;
        pollfd wait{static_cast<int>(mysql_get_socket(m)), events, 0};
        const int ready = ::poll(&wait, 1, 50);
        int event = 0;
        if (ready > 0) {
            if (wait.revents & (POLLIN | POLLHUP | POLLERR)) event |= MYSQL_WAIT_READ;
            if (wait.revents & POLLOUT) event |= MYSQL_WAIT_WRITE;
            if (wait.revents & POLLPRI) event |= MYSQL_WAIT_EXCEPT;
        } else if (std::chrono::steady_clock::now() >= timeout_at) {
            event = MYSQL_WAIT_TIMEOUT;
        }
        if (event == 0) continue;
        timeout_at = std::chrono::steady_clock::time_point::max();
        status = mysql_real_connect_cont(&made, m, event);
    }
    return made;
}

}  // namespace

std::expected<Connection, std::string> connect(const ConnectionConfig& config, const ConnectStop* stop) {
    Connection conn(mysql_init(nullptr));
    if (!conn) return std::unexpected(std::string("MySQL client: out of memory"));
    MYSQL* m = conn.get();

    const ConnectOptions options = connect_options(config);
    const unsigned timeout = CONNECT_TIMEOUT_SECONDS;
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // "localhost" would otherwise mean the local socket and ignore the port asked for.
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
    // A server must not be able to ask for arbitrary local files (LOAD DATA LOCAL).
    const unsigned local_infile = 0;
    mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &local_infile);
    // TLS when the server offers it, plain otherwise: no certificate authority is
    // configured, so the certificate cannot be verified and is not required.
    const my_bool enforce = 1;
    const my_bool verify = 0;
    mysql_options(m, MYSQL_OPT_SSL_ENFORCE, &enforce);
    mysql_options(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);

    // Non-blocking connect, so a cancel or a switch to another connection ends it at once;
    // the connection is used with the ordinary blocking calls afterwards.
    mysql_options(m, MYSQL_OPT_NONBLOCK, nullptr);
    bool stopped = false;
    if (complete_connect(m, options, stop, stopped) == nullptr) {
        if (stopped) return std::unexpected(std::string(CONNECT_CANCELLED));
        return std::unexpected(std::string(mysql_error(m)));
    }
    enable_keepalive(static_cast<int>(mysql_get_socket(m)));
    return conn;
}

void drain_results(MYSQL* m) {
    while (mysql_more_results(m)) {
        // A failing later statement ends the chain; the connection is ready again.
        if (mysql_next_result(m) != 0) break;
        ResultSet discard(mysql_use_result(m));
    }
}

}  // namespace dbc::mysql
