/*
 * Maps engine kinds to labels, keys and default ports, builds new connection configs, and formats
 * the place a config points to.
 */
#include "engines/connection.hpp"

#include <fmt/format.h>

namespace dbc {

std::string_view engine_label(EngineKind kind) {
    switch (kind) {
        case EngineKind::Sqlite: return "SQLite";
        case EngineKind::Postgres: return "PostgreSQL";
        case EngineKind::Mysql: return "MySQL";
    }
    // Reached only for a value outside the enum. It falls back to PostgreSQL, as engine_from_key
    // does.
    return "PostgreSQL";
}

std::string_view engine_key(EngineKind kind) {
    switch (kind) {
        case EngineKind::Sqlite: return "sqlite";
        case EngineKind::Postgres: return "postgres";
        case EngineKind::Mysql: return "mysql";
    }
    return "postgres";
}

EngineKind engine_from_key(std::string_view key) {
    if (key == "sqlite") return EngineKind::Sqlite;
    if (key == "mysql") return EngineKind::Mysql;
    return EngineKind::Postgres;
}

bool is_engine_key(std::string_view key) {
    return key == "sqlite" || key == "postgres" || key == "mysql";
}

std::uint16_t default_port(EngineKind kind) {
    switch (kind) {
        // SQLite opens a file, so it has no port.
        case EngineKind::Sqlite: return 0;
        case EngineKind::Postgres: return 5432;
        case EngineKind::Mysql: return 3306;
    }
    return 0;
}

ConnectionConfig ConnectionConfig::fresh(std::string name, EngineKind engine) {
    ConnectionConfig config;
    config.id = Uuid::new_v4();
    config.name = std::move(name);
    config.engine = engine;
    // Database, user, password and file path stay empty, and connected stays false.
    config.host = std::string(DEFAULT_HOST);
    config.port = default_port(engine);
    return config;
}

std::string connection_target(const ConnectionConfig& config) {
    if (config.engine == EngineKind::Sqlite) {
        // This is checked before emptiness. Network engines give e.g. "db:5432/app"; an empty
        // database leaves a trailing slash.
        if (config.file_path == ":memory:") return "in-memory";
        if (config.file_path.empty()) return "no file";
        return config.file_path;
    }
    return fmt::format("{}:{}/{}", config.host, config.port, config.database);
}

}  // namespace dbc
