#pragma once
// json and jsonb values as compact JSON. Numbers and strings are copied byte for byte
// (never through a double), only white space outside strings is dropped.
#include <expected>
#include <string>
#include <string_view>

namespace dbc::pg {

// Drops insignificant white space; an error text for invalid UTF-8 or an unterminated string.
std::expected<std::string, std::string> compact_json(std::string_view text);
// json arrives as its text; jsonb as a version byte 1 followed by its text.
std::expected<std::string, std::string> decode_pg_json(std::string_view bytes);
std::expected<std::string, std::string> decode_pg_jsonb(std::string_view bytes);

// Valid UTF-8 text as a JSON string literal: quotes, backslashes and control characters escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace dbc::pg
