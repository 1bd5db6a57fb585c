#pragma once
// How one text-protocol value becomes a cell: integers and floats by the column's
// protocol type, invalid UTF-8 as a blob byte count, everything else text as sent.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engines/result.hpp"

namespace dbc::mysql {

// The protocol's column types that carry integers or floats; the rest stay text.
enum class ValueClass : std::uint8_t { Integer, Float, Other };

// `field_type` is an enum_field_types value.
ValueClass value_class(int field_type);

// An optional "+" or "-" and decimal digits that fit a signed 64-bit integer.
std::optional<std::int64_t> parse_int64(std::string_view text);

// `data` null means SQL NULL.
CellValue convert_value(ValueClass kind, const char* data, std::size_t length);

}  // namespace dbc::mysql
