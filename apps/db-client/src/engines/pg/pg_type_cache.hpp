#pragma once
// Names and kinds of result column types, read from pg_type once per session.
#include <expected>
#include <span>
#include <string>
#include <unordered_map>

#include "engines/pg/pg_types.hpp"

typedef struct pg_conn PGconn;

namespace dbc::pg {

class PgTypeCache {
public:
    // Whether every OID is already known.
    bool knows_all(std::span<const Oid> oids) const;
    // Reads the unknown OIDs from pg_type in one statement. An OID the server does not
    // know (dropped meanwhile) is remembered under the name "unknown".
    std::expected<void, std::string> resolve(PGconn* conn, std::span<const Oid> oids);
    // Valid for the session's life once resolved (the map never moves its nodes).
    const PgTypeInfo& get(Oid oid) const;

private:
    std::unordered_map<Oid, PgTypeInfo> types_;
};

}  // namespace dbc::pg
