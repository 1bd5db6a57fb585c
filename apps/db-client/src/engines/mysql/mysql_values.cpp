#include "engines/mysql/mysql_values.hpp"

#include <mysql.h>

#include <charconv>
#include <cstring>
#include <string>

#include "engines/utf8.hpp"

namespace dbc::mysql {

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
    // from_chars takes "-" but not "+", and would accept "+-5" once "+" is cut off.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

namespace {

// Most values are plain ASCII: eight bytes at a time before the full UTF-8 check.
bool is_ascii(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

std::optional<double> parse_double(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// b'0000000011': the bits of the big-endian value, as many as the column declares.
std::string bit_text(std::string_view bytes, unsigned width) {
    const std::size_t available = bytes.size() * 8;
    const std::size_t shown = width == 0 || width > available ? available : width;
    std::string out = "b'";
    for (std::size_t i = shown; i-- > 0;) {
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
    if (!is_ascii(text) && !is_valid_utf8(text)) return BlobCell{length};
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
    return std::string(text);
}

}  // namespace dbc::mysql
