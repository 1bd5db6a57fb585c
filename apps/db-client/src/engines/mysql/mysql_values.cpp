/*
 * Turns text-protocol MySQL values into cells. value_class is worked out once per column from the
 * field's type, flags and character set, and convert_value uses that class for every cell of the
 * column. Integers and floats are parsed, and fall back to the server's text when parsing fails.
 * BIT bytes become a bit string. Any text kept as text must be valid UTF-8, or the cell shrinks to
 * a byte count.
 */
#include "engines/mysql/mysql_values.hpp"

#include <mysql.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "engines/utf8.hpp"

namespace dbc::mysql {

// YEAR counts as an integer here; the three-argument overload overrides that so the server's text
// is kept.
ValueClass value_class(int field_type) {
    switch (static_cast<enum_field_types>(field_type)) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR: return ValueClass::Integer;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE: return ValueClass::Float;
        default: return ValueClass::Other;
    }
}

// A numeric column keeps its numeric class only without ZEROFILL. Only a non-numeric column can
// become Binary, and only when its character set is kBinaryCharset.
ValueClass value_class(int field_type, unsigned flags, unsigned charset) {
    constexpr unsigned kBinaryCharset = 63;
    switch (static_cast<enum_field_types>(field_type)) {
        case MYSQL_TYPE_BIT: return ValueClass::Bit;
        case MYSQL_TYPE_YEAR: return ValueClass::Other;
        default: break;
    }
    const ValueClass kind = value_class(field_type);
    if (kind != ValueClass::Other) return (flags & ZEROFILL_FLAG) != 0 ? ValueClass::Other : kind;
    return charset == kBinaryCharset ? ValueClass::Binary : ValueClass::Other;
}

std::optional<std::int64_t> parse_int64(std::string_view text) {
    // One pass over the digits: this runs for every integer cell of a result.
    std::size_t i = 0;
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || negative)) i = 1;
    // Rejects empty text and a sign with no digits after it.
    if (i == text.size()) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
        // The bound is checked before multiplying, so value * 10 + digit never wraps. A byte below
        // '0' wraps the unsigned subtraction past 9, so it is rejected like any other non-digit.
        if (digit > 9 || value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // "-9223372036854775808" gives value 2^63, which equals the negative limit, and 0 - value then
    // converts to the int64 minimum. An unsigned BIGINT such as 18446744073709551615 passes the
    // loop but exceeds the limit, so its cell stays text.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (value > limit) return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

namespace {

std::optional<double> parse_double(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars must consume the whole text; trailing characters or a leading "+" make the cell
    // fall back to text.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// b'0000000011': the bits of the big-endian value, as many as the column declares.
std::string bit_text(std::string_view bytes, unsigned width) {
    const std::size_t available = bytes.size() * 8;
    // A width of 0, or one larger than the bytes hold, shows every bit that was sent.
    const std::size_t shown = width == 0 || width > available ? available : width;
    std::string out = "b'";
    for (std::size_t i = shown; i-- > 0;) {
        // Bit i sits in the (i / 8)-th byte from the end. For bytes 00 03 and width 10, i = 9 and
        // 8 read byte 0, and i = 7 down to 0 read byte 1.
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - 1 - i / 8]);
        out += (byte >> (i % 8)) & 1 ? '1' : '0';
    }
    out += '\'';
    return out;
}

}  // namespace

CellValue convert_value(ValueClass kind, const char* data, std::size_t length, unsigned bit_width) {
    if (data == nullptr) return NullCell{};
    const std::string_view text(data, length);
    if (kind == ValueClass::Bit) return bit_text(text, bit_width);
    // A parsed number is ASCII, so the UTF-8 check is needed only for what stays text.
    switch (kind) {
        case ValueClass::Integer:
            if (auto value = parse_int64(text)) return *value;
            break;
        case ValueClass::Float:
            if (auto value = parse_double(text)) return *value;
            break;
        case ValueClass::Other:
        case ValueClass::Bit:
        case ValueClass::Binary: break;
    }
    std::string copy;
    // Invalid UTF-8 keeps only the byte count. This also covers a number that failed to parse.
    if (!assign_valid_utf8(copy, text)) return BlobCell{length};
    // Binary text holding NULs is rebuilt from `text`, with each NUL written as a backslash and a
    // zero. `copy` goes unused on this path.
    if (kind == ValueClass::Binary && text.find('\0') != std::string_view::npos) {
        std::string shown;
        shown.reserve(length + 8);
        for (char c : text) {
            if (c == '\0')
                shown += "\\0";
            else
                shown += c;
        }
        return shown;
    }
    return copy;
}

}  // namespace dbc::mysql
