/*
 * Converts PostgreSQL text-format values into the same cells the binary decoders produce, so a
 * column reads the same in either format. convert_pg_text dispatches on the type OID: integers and
 * floats are parsed, json is compacted, time fractions are padded, timestamptz is reparsed and
 * shifted to UTC, and bytea becomes its byte count. Arrays are rewritten by pg_text_array, which
 * calls convert_pg_text again for each element through append_element. Any other type, and any
 * value that fails to parse, keeps the server's text after utf8_lossy.
 */
#include "engines/pg/pg_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engines/pg/pg_array.hpp"
#include "engines/pg/pg_json.hpp"
#include "engines/pg/pg_temporal.hpp"
#include "engines/utf8.hpp"

namespace dbc::pg {

namespace {

using Converted = std::expected<CellValue, std::string>;

// Builds a successful result whose CellValue holds alternative T, constructed in place from the
// arguments.
template <class T, class... Args>
Converted cell(Args&&... args) {
    return Converted(std::in_place, std::in_place_type<T>, std::forward<Args>(args)...);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::uint64_t bytea_size(std::string_view text) {
    // Hex form has two digits per byte after the "\x" prefix, e.g. "\x0a0b" is 2 bytes.
    if (text.starts_with("\\x")) return (text.size() - 2) / 2;
    // Escape format: "\\" and "\ooo" stand for one byte each.
    std::uint64_t size = 0;
    // Each pass counts one byte and consumes two characters for "\\", four for "\ooo" and one for
    // anything else. Example: a, then \\, then \001 makes 3 bytes.
    for (std::size_t i = 0; i < text.size(); ++size) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\')
            i += 2;
        else if (text[i] == '\\' && i + 3 < text.size() && is_digit(text[i + 1]))
            i += 4;
        else
            i += 1;
    }
    return size;
}

// The fraction of a time of day padded to 3 or 6 digits, as the binary decoder writes it.
std::string pad_fraction(std::string_view text) {
    std::string out(text);
    const std::size_t dot = out.find('.');
    if (dot == std::string::npos) return out;
    std::size_t end = dot + 1;
    while (end < out.size() && is_digit(out[end])) ++end;
    const std::size_t digits = end - dot - 1;
    // Example: ".5" becomes ".500" and ".1234" becomes ".123400".
    const std::size_t want = digits <= 3 ? 3 : 6;
    if (digits < want) out.insert(end, want - digits, '0');
    return out;
}

template <class T>
bool parse_number(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Succeeds only when the whole text is consumed without error. So "12 " fails, an empty text
    // fails and an out-of-range value fails.
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::optional<double> parse_float(std::string_view text, bool single) {
    // The special values are matched by their exact text before numeric parsing.
    if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<double>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
    if (single) {
        float value = 0;
        // A float4 is parsed as float and widened through its shortest decimal text, so 0.1 stays
        // 0.1 instead of becoming the float's longer double expansion.
        if (parse_number(text, value)) return widen_float(value);
        return std::nullopt;
    }
    double value = 0;
    if (parse_number(text, value)) return value;
    return std::nullopt;
}

// The inverse of the calendar conversion: days since 1970-01-01. Example: 2000-01-01 gives 10957,
// which is why callers subtract that number to reach the 2000 epoch.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

// Reads exactly `width` digits (or at least `width` when `more` is set) at `at`.
bool read_digits(std::string_view text, std::size_t& at, std::size_t width, bool more, std::int64_t& value) {
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at]) && (more || at - start < width)) ++at;
    // More than 18 digits is rejected, so the accumulated value cannot overflow int64.
    if (at - start < width || at - start > 18) return false;
    value = 0;
    for (std::size_t i = start; i < at; ++i) value = value * 10 + (text[i] - '0');
    return true;
}

bool expect(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

// One array element, rendered as the binary array decoder renders the same type.
void append_element(const PgTypeInfo& array, std::string_view element, std::string& out) {
    // Builds a scalar type from the array's element fields, so an element goes through the same
    // conversion as a plain column of that type.
    PgTypeInfo scalar;
    scalar.oid = array.element_oid;
    scalar.name = array.element_name;
    scalar.category = array.element_category;
    auto converted = convert_pg_text(scalar, element);
    if (!converted) {
        // An element whose conversion fails, such as malformed json, is shown as a quoted string
        // of its raw text.
        append_json_string(out, utf8_lossy(element));
        return;
    }
    const CellValue& value = *converted;
    if (const auto* text = std::get_if<std::string>(&value)) {
        // Numeric, boolean and json text is already valid JSON and is written unquoted; every
        // other string element is quoted.
        const bool plain = array.element_category == 'N' || array.element_category == 'B' ||
                           array.element_oid == oid::JSON || array.element_oid == oid::JSONB;
        if (plain)
            out += *text;
        else
            append_json_string(out, *text);
        return;
    }
    // Integer, float and blob cells take their format_cell text.
    out += format_cell(value);
}

}  // namespace

bool has_binary_decoder(const PgTypeInfo& type) {
    // An array is read in binary only when its element type is displayable.
    if (type.is_array) return is_displayable_array_element(type.element_oid);
    switch (type.oid) {
        case oid::BOOL:
        case oid::BYTEA:
        case oid::NAME:
        case oid::INT8:
        case oid::INT2:
        case oid::INT4:
        case oid::TEXT:
        case oid::JSON:
        case oid::FLOAT4:
        case oid::FLOAT8:
        case oid::BPCHAR:
        case oid::VARCHAR:
        case oid::DATE:
        case oid::TIME:
        case oid::TIMESTAMP:
        case oid::TIMESTAMPTZ:
        case oid::NUMERIC:
        case oid::UUID:
        case oid::JSONB: return true;
        default: return false;
    }
}

std::string pg_text_timestamptz(std::string_view text) {
    std::size_t at = 0;
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int64_t micros = 0;
    // The fields are read in ISO order. A year needs at least four digits so years after 9999
    // still parse, and any mismatch returns the input unchanged.
    if (!read_digits(text, at, 4, true, year) || !expect(text, at, '-') || !read_digits(text, at, 2, false, month) ||
        !expect(text, at, '-') || !read_digits(text, at, 2, false, day) || !expect(text, at, ' ') ||
        !read_digits(text, at, 2, false, hour) || !expect(text, at, ':') ||
        !read_digits(text, at, 2, false, minute) || !expect(text, at, ':') ||
        !read_digits(text, at, 2, false, second))
        return std::string(text);
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::size_t digits = 0;
        while (at < text.size() && is_digit(text[at])) {
            // Digits past the sixth are dropped, not rounded, and shorter fractions are scaled up,
            // so ".5" becomes 500000 µs.
            if (digits < 6) micros = micros * 10 + (text[at] - '0');
            ++digits;
            ++at;
        }
        for (; digits < 6; ++digits) micros *= 10;
    }
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::string(text);
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    std::int64_t offset_hours = 0, offset_minutes = 0, offset_seconds = 0;
    if (!read_digits(text, at, 2, false, offset_hours)) return std::string(text);
    // Minutes and seconds of the offset are optional, so "+02" and "+05:30" are both accepted.
    if (at < text.size() && text[at] == ':' && !read_digits(text, ++at, 2, false, offset_minutes))
        return std::string(text);
    if (at < text.size() && text[at] == ':' && !read_digits(text, ++at, 2, false, offset_seconds))
        return std::string(text);
    bool bc = false;
    if (text.substr(at) == " BC") {
        bc = true;
        at = text.size();
    }
    if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31) return std::string(text);
    // "0001 BC" becomes year 0, matching the numbering that date_text reverses.
    if (bc) year = 1 - year;
    const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - 10'957;
    const std::int64_t offset = sign * ((offset_hours * 60 + offset_minutes) * 60 + offset_seconds);
    // Subtracting the offset gives UTC. Example: "2024-01-02 03:04:05.5+02" gives 3845 seconds, so
    // "2024-01-02T01:04:05.500+00:00". A negative seconds_of_day moves back a day through
    // timestamp_text's rounding.
    const std::int64_t seconds_of_day = (hour * 60 + minute) * 60 + second - offset;
    return format_pg_timestamptz(days * 86'400'000'000 + seconds_of_day * 1'000'000 + micros);
}

std::string pg_text_array(const PgTypeInfo& type, std::string_view text) {
    std::string out;
    std::size_t at = 0;
    // A dimension prefix such as "[0:1]=" is copied verbatim. Without an '=' the text is returned
    // as it is.
    if (text.starts_with('[')) {
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) return utf8_lossy(text);
        out.append(text.substr(0, equals + 1));
        at = equals + 1;
    }
    // Elements of type box are separated by ';', because box text itself contains commas.
    const char delimiter = type.element_name == "box" ? ';' : ',';
    std::string element;
    // The size limit is checked before each character, so the output can pass DISPLAY_BYTES by one
    // element before the loop stops.
    while (at < text.size() && out.size() <= PgArray::DISPLAY_BYTES) {
        const char c = text[at];
        if (c == '{') {
            out += '[';
            ++at;
        } else if (c == '}') {
            out += ']';
            ++at;
        } else if (c == delimiter) {
            out += ", ";
            ++at;
        } else if (c == '"') {
            element.clear();
            ++at;
            // Inside quotes a backslash takes the next character literally; the closing quote is
            // skipped after the loop.
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '\\' && at + 1 < text.size()) ++at;
                element += text[at++];
            }
            ++at;
            append_element(type, element, out);
        } else {
            const std::size_t end = text.find_first_of(std::string{delimiter, '}'}, at);
            const std::string_view bare = text.substr(at, end == std::string_view::npos ? text.size() - at : end - at);
            at += bare.size();
            // Only an unquoted NULL is an SQL null. A quoted "NULL" takes the quoted path above
            // and stays text.
            if (bare == "NULL")
                out += "NULL";
            else
                append_element(type, bare, out);
        }
    }
    if (out.size() > PgArray::DISPLAY_BYTES) {
        std::size_t keep = PgArray::DISPLAY_BYTES;
        while (keep > 0 && (static_cast<unsigned char>(out[keep]) & 0xC0) == 0x80) --keep;
        out.resize(keep);
        out += "]\u2026 [truncated]";
    }
    return out;
}

std::expected<CellValue, std::string> convert_pg_text(const PgTypeInfo& type, std::string_view text) {
    if (type.is_array) return cell<std::string>(pg_text_array(type, text));
    switch (type.oid) {
        case oid::BOOL:
            // Any other boolean text falls through to the plain text cell.
            if (text == "t") return cell<std::string>("true");
            if (text == "f") return cell<std::string>("false");
            break;
        // Only the byte count is kept for bytea.
        case oid::BYTEA: return cell<BlobCell>(BlobCell{bytea_size(text)});
        case oid::INT2:
        case oid::INT4:
        case oid::INT8: {
            std::int64_t value = 0;
            // Integer text that fails to parse falls through to the server's text.
            if (parse_number(text, value)) return cell<std::int64_t>(value);
            break;
        }
        case oid::FLOAT4:
        case oid::FLOAT8:
            if (auto value = parse_float(text, type.oid == oid::FLOAT4)) return cell<double>(*value);
            break;
        case oid::JSON:
        case oid::JSONB: {
            auto compact = compact_json(text);
            // Malformed json is the only conversion that returns an error.
            if (!compact) return std::unexpected(std::move(compact.error()));
            return cell<std::string>(std::move(*compact));
        }
        case oid::TIME:
        // Time and timestamp keep the server's text and only get their fraction padded.
        case oid::TIMESTAMP: return cell<std::string>(pad_fraction(text));
        case oid::TIMESTAMPTZ: return cell<std::string>(pg_text_timestamptz(text));
        default: break;
    }
    return cell<std::string>(utf8_lossy(text));
}

}  // namespace dbc::pg
