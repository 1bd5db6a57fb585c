/*
 * Turns PostgreSQL json and jsonb values into compact JSON text, and writes any text as a JSON
 * string literal. Both decode functions go through compact_json, a single pass that tracks whether
 * it is inside a string and drops white space only outside one. jsonb first has its leading
 * version byte checked and removed.
 */
#include "engines/pg/pg_json.hpp"

#include <fmt/format.h>

#include "engines/utf8.hpp"

namespace dbc::pg {

std::expected<std::string, std::string> compact_json(std::string_view text) {
    if (!is_valid_utf8(text)) return std::unexpected(std::string("invalid UTF-8 in PostgreSQL json value"));
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            // An escaped character is copied together with its backslash and skipped, so an
            // escaped quote such as \" inside a string does not end it.
            if (c == '\\') {
                if (i + 1 < text.size()) out += text[++i];
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    // The input ended while still inside a string literal, so the value is rejected rather than
    // returned half-closed.
    if (in_string) return std::unexpected(std::string("unterminated string in PostgreSQL json value"));
    return out;
}

std::expected<std::string, std::string> decode_pg_json(std::string_view bytes) { return compact_json(bytes); }

std::expected<std::string, std::string> decode_pg_jsonb(std::string_view bytes) {
    // The version byte must be exactly 1. An empty value has no version byte and is rejected too.
    if (bytes.empty() || bytes[0] != 1) return std::unexpected(std::string("unsupported PostgreSQL jsonb version"));
    return compact_json(bytes.substr(1));
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
                else
                    out += c;
        }
    }
    out += '"';
}

}  // namespace dbc::pg
