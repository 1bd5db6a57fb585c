#pragma once
// Requests to the "db-worker" thread and its answers. Every answer echoes the
// identities of its request so stale answers can be recognised and dropped.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "engines/catalog.hpp"
#include "engines/connection.hpp"
#include "engines/result.hpp"

namespace dbc {

using QueryOutcome = std::expected<QueryResult, std::string>;

namespace request {
struct Connect {
    ConnectionConfig config;  // password included
    std::uint64_t attempt = 0;  // numbered by WorkerHandle::send; a later attempt ends this one
};
struct RunQuery {
    std::string sql;
    Uuid connection_id;
    std::uint64_t query_id = 0;
};
struct BrowseTable {
    std::string schema;
    std::string table;
    Uuid connection_id;
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
};
struct Shutdown {};
}  // namespace request

using WorkerRequest = std::variant<request::Connect, request::RunQuery, request::BrowseTable, request::Shutdown>;

namespace response {
struct Connected {
    Uuid connection_id;
    std::string name;
    Catalog catalog;  // empty when reading the catalog failed
};
struct ConnectFailed {
    Uuid connection_id;
    std::string name;
    std::string error;
};
struct QueryFinished {
    QueryOutcome result;
    Uuid connection_id;
    std::uint64_t query_id = 0;
    std::optional<Catalog> catalog;  // re-read after a statement without a result set
    std::optional<std::string> notice;  // the worker reconnected a lost session first
};
struct BrowseFinished {
    QueryOutcome result;
    std::string schema;
    std::string table;
    Uuid connection_id;
    std::uint64_t offset = 0;
    std::optional<std::string> notice;  // the worker reconnected a lost session first
};
}  // namespace response

using WorkerResponse = std::variant<response::Connected, response::ConnectFailed, response::QueryFinished,
                                    response::BrowseFinished>;

inline constexpr const char* NO_LIVE_CONNECTION = "No live connection";
inline constexpr const char* RECONNECTED = "Reconnected after the connection was lost";
inline constexpr const char* RECONNECTED_TRANSACTION_GONE =
    "Reconnected after the connection was lost; the open transaction is gone (rolled back)";
inline constexpr const char* RECONNECT_FAILED = "The connection was lost and reconnecting failed: ";

}  // namespace dbc
