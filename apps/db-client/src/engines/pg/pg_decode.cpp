/*
 * Turns one binary-format PostgreSQL value into a cell, according to the column's type.
 * decode_pg_value sends arrays to PgArray, and integers and floats through a size-checked
 * fixed-width read. Text types go through utf8_lossy. JSON, temporal, numeric and UUID values go
 * to their own decoders, whose error texts are passed up unchanged. A type with no case becomes a
 * placeholder text naming the type. The array decoder also uses array_display_name and
 * decode_pg_uuid from here.
 */
#include "engines/pg/pg_decode.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engines/pg/pg_array.hpp"
#include "engines/pg/pg_json.hpp"
#include "engines/pg/pg_numeric.hpp"
#include "engines/pg/pg_temporal.hpp"
#include "engines/pg/pg_wire.hpp"
#include "engines/utf8.hpp"

namespace dbc::pg {

std::string array_display_name(const std::string& type_name) {
    // "_int4" becomes "int4[]"; a name without a leading underscore is returned unchanged.
    if (type_name.starts_with('_')) return type_name.substr(1) + "[]";
    return type_name;
}

// Placeholder for a type that has no decoder, e.g. "<point: binary value>".
std::string binary_value_text(const std::string& type_name) { return "<" + type_name + ": binary value>"; }

std::expected<std::string, std::string> decode_pg_uuid(std::string_view bytes) {
    if (bytes.size() != 16) return std::unexpected(std::string("invalid PostgreSQL uuid"));
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 lowercase hex digits
        // plus 4 dashes, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
    return out;
}

namespace {

using Decoded = std::expected<CellValue, std::string>;

// Built in place: a CellValue temporary moved into the expected trips GCC's
// maybe-uninitialized analysis under the sanitizers.
template <class T, class... Args>
Decoded cell(Args&&... args) {
    return Decoded(std::in_place, std::in_place_type<T>, std::forward<Args>(args)...);
}

Decoded as_text(std::string&& text) { return cell<std::string>(std::move(text)); }

Decoded text_cell(std::expected<std::string, std::string>&& text) {
    if (!text) return std::unexpected(std::move(text.error()));
    return as_text(std::move(*text));
}

// A fixed-width big-endian integer of type T, widened to 64 bits.
template <class T>
std::expected<std::int64_t, std::string> fixed_width(std::string_view bytes, const char* error) {
    // A size other than exactly sizeof(T) is an error; nothing is padded or cut.
    if (bytes.size() != sizeof(T)) return std::unexpected(std::string(error));
    if constexpr (sizeof(T) == 2)
        return wire::i16(bytes, 0);
    else if constexpr (sizeof(T) == 4)
        return wire::i32(bytes, 0);
    else
        return wire::i64(bytes, 0);
}

template <class T>
Decoded integer_cell(std::string_view bytes, const char* error) {
    auto v = fixed_width<T>(bytes, error);
    if (!v) return std::unexpected(std::move(v.error()));
    return cell<std::int64_t>(*v);
}

}  // namespace

Decoded decode_pg_value(const PgTypeInfo& type, std::string_view bytes) {
    if (type.is_array) {
        auto array = PgArray::decode(type, bytes);
        if (!array) return std::unexpected(std::move(array.error()));
        // An array error fails the whole cell; otherwise the array's display text becomes a text
        // cell.
        return as_text(std::move(array->text));
    }
    switch (type.oid) {
        case oid::BOOL:
            // As with array elements, only the single bytes 0 and 1 are accepted.
            if (bytes.size() != 1 || static_cast<std::uint8_t>(bytes[0]) > 1)
                return std::unexpected(std::string("invalid PostgreSQL bool value"));
            return as_text(bytes[0] ? "true" : "false");
        // Only the byte count is kept; bytea contents never reach the cell.
        case oid::BYTEA: return cell<BlobCell>(BlobCell{bytes.size()});
        case oid::INT2: return integer_cell<std::int16_t>(bytes, "invalid PostgreSQL int2 value");
        case oid::INT4: return integer_cell<std::int32_t>(bytes, "invalid PostgreSQL int4 value");
        case oid::INT8: return integer_cell<std::int64_t>(bytes, "invalid PostgreSQL int8 value");
        case oid::FLOAT4: {
            auto v = fixed_width<std::int32_t>(bytes, "invalid PostgreSQL float4 value");
            if (!v) return std::unexpected(std::move(v.error()));
            // fixed_width sign-widened the 32-bit pattern to 64 bits. Casting back to int32
            // recovers the exact bits before they are reinterpreted as a float.
            return cell<double>(widen_float(std::bit_cast<float>(static_cast<std::int32_t>(*v))));
        }
        case oid::FLOAT8: {
            auto v = fixed_width<std::int64_t>(bytes, "invalid PostgreSQL float8 value");
            if (!v) return std::unexpected(std::move(v.error()));
            return cell<double>(std::bit_cast<double>(*v));
        }
        case oid::NAME:
        case oid::TEXT:
        case oid::BPCHAR:
        // These types have no error path here: text is passed through utf8_lossy rather than
        // rejected, unlike text elements inside an array.
        case oid::VARCHAR: return as_text(utf8_lossy(bytes));
        case oid::JSON: return text_cell(decode_pg_json(bytes));
        case oid::JSONB: return text_cell(decode_pg_jsonb(bytes));
        case oid::DATE: return text_cell(decode_pg_date(bytes));
        case oid::TIME: return text_cell(decode_pg_time(bytes));
        case oid::TIMESTAMP: return text_cell(decode_pg_timestamp(bytes));
        case oid::TIMESTAMPTZ: return text_cell(decode_pg_timestamptz(bytes));
        case oid::NUMERIC: {
            auto n = PgNumeric::decode(bytes);
            if (!n) return std::unexpected(std::move(n.error()));
            return as_text(std::move(n->text));
        }
        case oid::UUID: return text_cell(decode_pg_uuid(bytes));
        // An unhandled type yields placeholder text, not an error, so it never fails the row.
        default: return as_text(binary_value_text(type.name));
    }
}

}  // namespace dbc::pg
