/*
 * Renders a binary PostgreSQL array as bracketed display text. PgArray::decode first checks the
 * header against the column's declared type. Arrays above MAX_ELEMENTS, or whose element type is
 * outside is_displayable_array_element, get a placeholder text instead. Otherwise it walks the
 * elements in wire order, turns each into text with element_text, and feeds the text to an Output
 * that caps the result at DISPLAY_BYTES. Nested brackets come from per-dimension counters.
 * Malformed bytes anywhere, even past the cap, give an error text instead of a value.
 */
#include "engines/pg/pg_array.hpp"

#include <bit>
#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "engines/pg/pg_decode.hpp"
#include "engines/pg/pg_json.hpp"
#include "engines/pg/pg_numeric.hpp"
#include "engines/pg/pg_temporal.hpp"
#include "engines/pg/pg_wire.hpp"
#include "engines/utf8.hpp"

namespace dbc::pg {

namespace {

using Status = std::expected<void, std::string>;

std::unexpected<std::string> fail(const char* text) { return std::unexpected(std::string(text)); }

// The shown text: grows character by character until one more would pass the display limit.
class Output {
public:
    explicit Output(std::string prefix) : text_(std::move(prefix)) { text_ += '['; }

    // Once cut_ is set, every later piece is dropped, so the shown text is always a prefix of the
    // full rendering.
    void append(std::string_view piece) {
        if (cut_) return;
        if (text_.size() + piece.size() <= PgArray::DISPLAY_BYTES) {
            text_ += piece;
            return;
        }
        // A piece that does not fit is copied one UTF-8 character at a time, so the cut never
        // splits a character. A lead byte that announces more bytes than the piece has left also
        // ends the text.
        std::size_t i = 0;
        while (i < piece.size()) {
            const std::size_t len = char_length(static_cast<std::uint8_t>(piece[i]));
            if (text_.size() + len > PgArray::DISPLAY_BYTES || i + len > piece.size()) {
                cut_ = true;
                return;
            }
            text_.append(piece.substr(i, len));
            i += len;
        }
    }

    // The closing text goes after the cap, so the result can pass DISPLAY_BYTES by that many
    // bytes.
    std::string finish() && {
        text_ += cut_ ? "]\u2026 [truncated]" : "]";
        return std::move(text_);
    }

private:
    // Only the lead byte is read; a continuation byte (0x80 to 0xBF) counts as one byte on its
    // own.
    static std::size_t char_length(std::uint8_t lead) {
        if (lead >= 0xF0) return 4;
        if (lead >= 0xE0) return 3;
        if (lead >= 0xC0) return 2;
        return 1;
    }

    std::string text_;
    bool cut_ = false;
};

template <class T>
Status integer_element(std::string_view bytes, std::string& out, const char* error) {
    // The element must be exactly the integer's width. Its value is widened to 64 bits and written
    // in decimal.
    if (bytes.size() != sizeof(T)) return fail(error);
    std::int64_t value;
    if constexpr (sizeof(T) == 2)
        value = wire::i16(bytes, 0);
    else if constexpr (sizeof(T) == 4)
        value = wire::i32(bytes, 0);
    else
        value = wire::i64(bytes, 0);
    out = fmt::format("{}", value);
    return {};
}

// Dates, times, timestamps and UUIDs are written as JSON strings. plain leaves JSON elements as
// their own text, unquoted.
Status quoted(std::expected<std::string, std::string>&& text, std::string& out) {
    if (!text) return std::unexpected(std::move(text.error()));
    append_json_string(out, *text);
    return {};
}

Status plain(std::expected<std::string, std::string>&& text, std::string& out) {
    if (!text) return std::unexpected(std::move(text.error()));
    out = std::move(*text);
    return {};
}

// The text of one element of a displayable type into `out` (cleared first).
Status element_text(Oid element, std::string_view bytes, std::string& out) {
    // decode reuses one buffer for every element, so it is cleared before each one.
    out.clear();
    switch (element) {
        case oid::BOOL:
            // Only the bytes 0 and 1 are accepted; any other size or value is an error.
            if (bytes.size() != 1 || static_cast<std::uint8_t>(bytes[0]) > 1)
                return fail("invalid PostgreSQL bool array element");
            out = bytes[0] ? "true" : "false";
            return {};
        case oid::INT2: return integer_element<std::int16_t>(bytes, out, "invalid PostgreSQL int2 array element");
        case oid::INT4: return integer_element<std::int32_t>(bytes, out, "invalid PostgreSQL int4 array element");
        case oid::INT8: return integer_element<std::int64_t>(bytes, out, "invalid PostgreSQL int8 array element");
        case oid::FLOAT4:
            if (bytes.size() != 4) return fail("invalid PostgreSQL float4 array element");
            out = float_text(widen_float(std::bit_cast<float>(wire::u32(bytes, 0))));
            return {};
        case oid::FLOAT8:
            if (bytes.size() != 8) return fail("invalid PostgreSQL float8 array element");
            out = float_text(std::bit_cast<double>(wire::u64(bytes, 0)));
            return {};
        case oid::NUMERIC: {
            auto n = PgNumeric::decode(bytes);
            if (!n) return std::unexpected(std::move(n.error()));
            out = std::move(n->text);
            return {};
        }
        case oid::JSON: return plain(decode_pg_json(bytes), out);
        case oid::JSONB: return plain(decode_pg_jsonb(bytes), out);
        case oid::NAME:
        case oid::TEXT:
        case oid::BPCHAR:
        case oid::VARCHAR:
            // Unlike a top-level text column, invalid UTF-8 in an element fails the whole array.
            // Valid text is quoted JSON-style, so ["a", "b"] keeps its elements apart.
            if (!is_valid_utf8(bytes)) return fail("invalid UTF-8 in PostgreSQL array element");
            append_json_string(out, bytes);
            return {};
        case oid::DATE: return quoted(decode_pg_date(bytes), out);
        case oid::TIME: return quoted(decode_pg_time(bytes), out);
        case oid::TIMESTAMP: return quoted(decode_pg_timestamp(bytes), out);
        case oid::TIMESTAMPTZ: return quoted(decode_pg_timestamptz(bytes), out);
        case oid::UUID: return quoted(decode_pg_uuid(bytes), out);
        // Keep these cases in step with is_displayable_array_element, which decode checks first.
        // An OID listed there but not handled here makes every such array an error.
        default: return fail("unsupported PostgreSQL array element");
    }
}

}  // namespace

bool is_displayable_array_element(Oid element_oid) {
    switch (element_oid) {
        case oid::BOOL:
        case oid::NAME:
        case oid::TEXT:
        case oid::BPCHAR:
        case oid::VARCHAR:
        case oid::INT2:
        case oid::INT4:
        case oid::INT8:
        case oid::FLOAT4:
        case oid::FLOAT8:
        case oid::NUMERIC:
        case oid::DATE:
        case oid::TIME:
        case oid::TIMESTAMP:
        case oid::TIMESTAMPTZ:
        case oid::UUID:
        case oid::JSON:
        case oid::JSONB: return true;
        default: return false;
    }
}

std::expected<PgArray, std::string> PgArray::decode(const PgTypeInfo& type, std::string_view bytes) {
    // Layout: dimension count at byte 0 and element OID at byte 8, then 8 bytes per dimension
    // (length, lower bound) from byte 12. Bytes 4 to 7 are not read.
    if (bytes.size() < 4) return fail("truncated PostgreSQL array header");
    const std::int32_t ndim = wire::i32(bytes, 0);
    if (ndim < 0) return fail("invalid PostgreSQL array dimensions");
    // Computed in 64 bits, so a huge ndim cannot wrap before the size check. For example, ndim 2
    // needs at least 28 bytes.
    const std::uint64_t header = 12 + 8 * static_cast<std::uint64_t>(ndim);
    if (bytes.size() < header) return fail("truncated PostgreSQL array header");
    // The header's element OID must match the column's declared element type. A mismatch is an
    // error, not a placeholder.
    if (!type.is_array) return fail("expected PostgreSQL array type");
    const std::int32_t element = wire::i32(bytes, 8);
    if (element < 0) return fail("invalid PostgreSQL array element OID");
    if (static_cast<Oid>(element) != type.element_oid)
        return fail("PostgreSQL array element OID does not match its declared type");

    const std::string shown_name = array_display_name(type.name);
    // A zero-dimension array must be exactly its 12-byte header. It shows as "[]" with no bounds
    // prefix.
    if (ndim == 0) {
        if (bytes.size() != 12) return fail("invalid PostgreSQL empty array length");
        return PgArray{"[]"};
    }

    // Dimensions and lower bounds; bounds other than 1 are shown in front as psql does, "[0:2]=".
    std::vector<std::int64_t> lengths(static_cast<std::size_t>(ndim));
    std::string bounds;
    bool shifted = false;
    std::int64_t count = 1;
    for (std::int32_t d = 0; d < ndim; ++d) {
        // Widened to 64 bits, so lower + length - 1 cannot overflow 32 bits.
        const std::int64_t length = wire::i32(bytes, 12 + 8 * static_cast<std::size_t>(d));
        const std::int64_t lower = wire::i32(bytes, 16 + 8 * static_cast<std::size_t>(d));
        if (length < 0) return fail("negative PostgreSQL array length");
        lengths[static_cast<std::size_t>(d)] = length;
        // Clamping at MAX_ELEMENTS + 1 keeps the product at most 100,001 times a 32-bit length,
        // which fits in 64 bits. It still marks the array as too large.
        count = std::min<std::int64_t>(count * length, MAX_ELEMENTS + 1);
        bounds += fmt::format("[{}:{}]", lower, lower + length - 1);
        shifted = shifted || lower != 1;
    }
    // Only a one-dimensional count is exact; with more dimensions the clamped count is not the
    // real total, hence "more than". Size is checked before the element type, so an oversized
    // array of an unsupported type reports its size.
    if (count > MAX_ELEMENTS) {
        if (ndim == 1)
            return PgArray{fmt::format("<{}: {} elements exceeds display limit of {}>", shown_name, lengths[0],
                                       MAX_ELEMENTS)};
        return PgArray{fmt::format("<{}: more than {} elements exceeds display limit of {}>", shown_name,
                                   MAX_ELEMENTS, MAX_ELEMENTS)};
    }
    if (!is_displayable_array_element(type.element_oid))
        return PgArray{fmt::format("<{}: unsupported array element type {}>", shown_name, type.element_name)};

    // For example, one dimension with lower bound 0 and length 3 gives the prefix "[0:2]=" before
    // the opening bracket.
    Output output(shifted ? bounds + "=" : std::string());
    std::string piece;
    std::size_t at = header;
    // position[d] counts the elements written in dimension d; brackets open and close around each run.
    std::vector<std::int64_t> position(static_cast<std::size_t>(ndim), 0);
    // The constructor already opened the outermost bracket; each further dimension opens one more.
    for (std::int32_t d = 1; d < ndim; ++d) output.append("[");
    for (std::int64_t i = 0; i < count; ++i) {
        // at never exceeds bytes.size(), so this subtraction cannot wrap.
        if (bytes.size() - at < 4) return fail("truncated PostgreSQL array element length");
        const std::int32_t length = wire::i32(bytes, at);
        at += 4;
        // A separator is written only when the element is not the first of its innermost run.
        if (position.back() > 0) output.append(", ");
        if (length == -1) {
            output.append("NULL");
        } else {
            if (length < 0) return fail("negative PostgreSQL array element length");
            const auto size = static_cast<std::size_t>(length);
            // Guards at + size against wrapping before the bounds check on the next line.
            if (size > std::numeric_limits<std::size_t>::max() - at)
                return fail("PostgreSQL array element length overflow");
            if (at + size > bytes.size()) return fail("truncated PostgreSQL array element");
            // Elements past the display cap are still decoded and checked, so malformed bytes
            // anywhere fail the whole value.
            if (auto status = element_text(type.element_oid, bytes.substr(at, size), piece); !status)
                return std::unexpected(std::move(status.error()));
            output.append(piece);
            at += size;
        }
        // Close finished inner dimensions and open the next ones.
        std::int32_t d = ndim - 1;
        ++position[static_cast<std::size_t>(d)];
        // Trace for {{1,2},{3,4}}. The text starts "[[". After 2, position[1] reaches 2, so "]" is
        // written and position[0] becomes 1, and ", [" follows. After 4, "]" is written and
        // nothing reopens. finish adds the last "]", giving "[[1, 2], [3, 4]]".
        while (d > 0 && position[static_cast<std::size_t>(d)] == lengths[static_cast<std::size_t>(d)]) {
            position[static_cast<std::size_t>(d)] = 0;
            output.append("]");
            --d;
            ++position[static_cast<std::size_t>(d)];
        }
        // Dimension 0 is never closed in this loop; finish closes it. Brackets reopen only when
        // another element follows.
        if (d < ndim - 1 && i + 1 < count) {
            output.append(", ");
            for (std::int32_t open = d + 1; open < ndim; ++open) output.append("[");
        }
    }
    // The elements the dimensions announce must use up every byte.
    if (at != bytes.size()) return fail("invalid trailing PostgreSQL array bytes");
    return PgArray{std::move(output).finish()};
}

}  // namespace dbc::pg
