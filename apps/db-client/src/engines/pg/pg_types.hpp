#pragma once
// What the value decoders need to know about a PostgreSQL type, as read from pg_type.
#include <cstdint>
#include <string>

namespace dbc::pg {

using Oid = std::uint32_t;

// Fixed OIDs of the built-in types the decoders handle themselves.
namespace oid {
inline constexpr Oid BOOL = 16;
inline constexpr Oid BYTEA = 17;
inline constexpr Oid NAME = 19;
inline constexpr Oid INT8 = 20;
inline constexpr Oid INT2 = 21;
inline constexpr Oid INT4 = 23;
inline constexpr Oid TEXT = 25;
inline constexpr Oid JSON = 114;
inline constexpr Oid FLOAT4 = 700;
inline constexpr Oid FLOAT8 = 701;
inline constexpr Oid BPCHAR = 1042;
inline constexpr Oid VARCHAR = 1043;
inline constexpr Oid DATE = 1082;
inline constexpr Oid TIME = 1083;
inline constexpr Oid TIMESTAMP = 1114;
inline constexpr Oid TIMESTAMPTZ = 1184;
inline constexpr Oid NUMERIC = 1700;
inline constexpr Oid UUID = 2950;
inline constexpr Oid JSONB = 3802;
}  // namespace oid

struct PgTypeInfo {
    Oid oid = 0;
    std::string name;          // pg_type.typname, e.g. "int4" or "_int4"
    char kind = 'b';           // pg_type.typtype: b base, c composite, d domain, e enum, r range, ...
    bool is_array = false;     // typcategory 'A'
    char category = 'U';       // pg_type.typcategory: N numeric, B boolean, S string, ...
    char element_category = 'U';  // arrays only
    Oid element_oid = 0;       // arrays only
    std::string element_name;  // arrays only
};

// "_int4" shows as "int4[]"; a name without the leading underscore stays as it is.
std::string array_display_name(const std::string& type_name);

}  // namespace dbc::pg
