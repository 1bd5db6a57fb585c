#pragma once
// Saved connection parameters and the engine they open with.
#include <cstdint>
#include <string>
#include <string_view>

#include "engines/uuid.hpp"

namespace dbc {

enum class EngineKind : std::uint8_t { Sqlite = 0, Postgres = 1, Mysql = 2 };

// "SQLite", "PostgreSQL", "MySQL".
std::string_view engine_label(EngineKind kind);
// "sqlite", "postgres", "mysql".
std::string_view engine_key(EngineKind kind);
// Only the exact keys "sqlite" and "mysql" pick those engines; every other text is PostgreSQL.
EngineKind engine_from_key(std::string_view key);
// True for exactly the three keys above; callers taking keys from outside check this first.
bool is_engine_key(std::string_view key);
std::uint16_t default_port(EngineKind kind);

inline constexpr std::string_view DEFAULT_HOST = "localhost";

struct ConnectionConfig {
    Uuid id;
    std::string name;
    EngineKind engine = EngineKind::Postgres;
    std::string host;
    std::uint16_t port = 0;
    std::string database;
    std::string user;
    std::string password;  // memory only: never written to the document or to disk
    std::string file_path;
    bool connected = false;
    bool is_sample = false;

    // A fresh connection: new id, host "localhost", the engine's default port.
    static ConnectionConfig fresh(std::string name, EngineKind engine);

    bool operator==(const ConnectionConfig&) const = default;
};

// Asked while a network connect waits; true ends the attempt at once (the user cancelled
// or chose another connection).
class ConnectStop {
public:
    virtual ~ConnectStop() = default;
    virtual bool requested() const = 0;
};

inline constexpr std::string_view CONNECT_CANCELLED = "Connection attempt cancelled";

// "host:port/database" for network engines; "in-memory", "no file" or the path for SQLite.
std::string connection_target(const ConnectionConfig& config);

}  // namespace dbc
