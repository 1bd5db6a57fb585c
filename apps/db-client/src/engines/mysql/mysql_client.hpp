#pragma once
// Connector/C handles and the connection options of a MySQL session. Internal to the
// MySQL engine: it pulls in <mysql.h>, so keep it out of other headers.
#include <mysql.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "engines/connection.hpp"

namespace dbc::mysql {

struct CloseConnection {
    void operator()(MYSQL* m) const { mysql_close(m); }
};
struct FreeResult {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
struct CloseStatement {
    void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
using Connection = std::unique_ptr<MYSQL, CloseConnection>;
using ResultSet = std::unique_ptr<MYSQL_RES, FreeResult>;
using Statement = std::unique_ptr<MYSQL_STMT, CloseStatement>;

inline constexpr unsigned CONNECT_TIMEOUT_SECONDS = 10;

// What mysql_real_connect is called with; empty texts are passed as "not set".
struct ConnectOptions {
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::string database;
};

// Empty host → "localhost", port 0 → 3306.
ConnectOptions connect_options(const ConnectionConfig& config);

// Opens a connection: utf8mb4, 10-second connect timeout, TCP, TLS when the server
// offers it. The error is the client library's text.
// Without blocking the thread for long: `stop`, when given, is asked every 50 ms.
std::expected<Connection, std::string> connect(const ConnectionConfig& config, const ConnectStop* stop = nullptr);

// Reads and drops every result set still pending on the connection, so the next
// statement does not fail with "commands out of sync".
void drain_results(MYSQL* m);

}  // namespace dbc::mysql
