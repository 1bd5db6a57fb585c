#pragma once
// PostgreSQL values in text format: used for a statement with a column type that has no
// binary decoder. Types that do have one give the same cell as their binary form; every
// other type shows the server's text, as psql does.
#include <expected>
#include <string>
#include <string_view>

#include "engines/pg/pg_types.hpp"
#include "engines/result.hpp"

namespace dbc::pg {

// Whether values of this type are decoded from the binary format.
bool has_binary_decoder(const PgTypeInfo& type);

// A non-NULL value of the given type in text format; an error text for malformed json.
std::expected<CellValue, std::string> convert_pg_text(const PgTypeInfo& type, std::string_view text);

// An array literal ("{1,2}", "[0:1]={a,\"b c\"}", "{{1,2},{3,4}}") in the bracketed form of
// the binary decoder: numbers and booleans plain, other elements as JSON strings,
// bytea elements as their byte count.
std::string pg_text_array(const PgTypeInfo& type, std::string_view text);

// "2024-01-02 03:04:05.5+02" (ISO DateStyle, any zone offset) as the UTC text of the
// binary decoder; the input unchanged when it is not in that form.
std::string pg_text_timestamptz(std::string_view text);

}  // namespace dbc::pg
