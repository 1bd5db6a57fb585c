#pragma once
// How one text-protocol value becomes a cell: integers and floats by the column's
// protocol type, invalid UTF-8 as a blob byte count, everything else text as sent.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engines/result.hpp"

namespace dbc::mysql {

// How a column's values are read: integers and floats as numbers, BIT as b'…', bytes of
// a binary column with NULs written as \0 (as the mariadb client does), the rest as text.
enum class ValueClass : std::uint8_t { Integer, Float, Other, Bit, Binary };

// `field_type` is an enum_field_types value.
ValueClass value_class(int field_type);
// The same, with the column's flags and character set: ZEROFILL numbers and YEAR keep
// the server's text ("00042", "0000"), binary columns may hold NUL bytes.
ValueClass value_class(int field_type, unsigned flags, unsigned charset);

// An optional "+" or "-" and decimal digits that fit a signed 64-bit integer.
std::optional<std::int64_t> parse_int64(std::string_view text);

// `data` null means SQL NULL; `bit_width` is the declared width of a BIT column.
CellValue convert_value(ValueClass kind, const char* data, std::size_t length, unsigned bit_width = 0);

}  // namespace dbc::mysql
