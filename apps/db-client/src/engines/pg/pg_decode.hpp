#pragma once
// One binary PostgreSQL value → one CellValue: the scalar table, arrays through PgArray,
// every other type as "<name: binary value>".
#include <expected>
#include <string>
#include <string_view>

#include "engines/pg/pg_types.hpp"
#include "engines/result.hpp"

namespace dbc::pg {

// A non-NULL value of the given type; an error text for malformed bytes.
std::expected<CellValue, std::string> decode_pg_value(const PgTypeInfo& type, std::string_view bytes);

// "<interval: binary value>".
std::string binary_value_text(const std::string& type_name);

// Lower-case 8-4-4-4-12 form of a 16-byte uuid.
std::expected<std::string, std::string> decode_pg_uuid(std::string_view bytes);

}  // namespace dbc::pg
