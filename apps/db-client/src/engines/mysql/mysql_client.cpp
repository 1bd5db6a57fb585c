#include "engines/mysql/mysql_client.hpp"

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

std::expected<Connection, std::string> connect(const ConnectionConfig& config) {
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

    if (mysql_real_connect(m, options.host.c_str(), or_null(options.user), or_null(options.password),
                           or_null(options.database), options.port, nullptr, 0) == nullptr) {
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
