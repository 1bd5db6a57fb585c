/*
 * Formats PostgreSQL's binary date, time, timestamp and timestamptz values, counted in days or
 * microseconds from 2000-01-01, as text. Each decode function checks the byte length through
 * from_bytes, reads a big-endian integer and passes it to its format function. Timestamps are
 * split into whole days and microseconds of the day. Days become a calendar date through
 * civil_from_days after a shift to the 1970 epoch, and the extreme integer values stand for
 * infinity.
 */
#include "engines/pg/pg_temporal.hpp"

#include <limits>

#include <fmt/format.h>

#include "engines/pg/pg_wire.hpp"

namespace dbc::pg {

namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
constexpr std::int64_t kEpochShiftDays = 10'957;  // 1970-01-01 → 2000-01-01

// The year is signed so that dates before year 1 come out as 0 or negative.
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Proleptic Gregorian calendar from days since 1970-01-01 (valid far beyond PostgreSQL's range).
CivilDate civil_from_days(std::int64_t z) {
    // Moves the epoch to 0000-03-01 so the leap day falls at the end of each computed year, inside
    // 400-year eras of 146097 days. Example: z = 0 gives era 4, doe 135080, yoe 369, doy 306,
    // month 1, day 1 and year 1970.
    z += 719'468;
    // The negative branch makes the division round down instead of toward zero.
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const auto doe = static_cast<unsigned>(z - era * 146'097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// The date part and whether the year is before 1 (shown as PostgreSQL does: 1 BC is year 0).
std::string date_text(std::int64_t days_since_2000, bool& bc) {
    const CivilDate d = civil_from_days(days_since_2000 + kEpochShiftDays);
    bc = d.year < 1;
    // Year 0 is shown as 1 BC and year -1 as 2 BC.
    const std::int64_t shown = bc ? 1 - d.year : d.year;
    return fmt::format("{:04}-{:02}-{:02}", shown, d.month, d.day);
}

std::string fraction_text(std::int64_t micros) {
    if (micros == 0) return {};
    // Whole milliseconds are shown with three digits and anything finer with six. Examples: 500000
    // µs becomes ".500" and 123456 µs becomes ".123456".
    if (micros % 1000 == 0) return fmt::format(".{:03}", micros / 1000);
    return fmt::format(".{:06}", micros);
}

std::string time_text(std::int64_t micros) {
    // Hours are not wrapped at 24, so kMicrosPerDay prints as "24:00:00".
    const std::int64_t seconds = micros / 1'000'000;
    return fmt::format("{:02}:{:02}:{:02}{}", seconds / 3600, seconds / 60 % 60, seconds % 60,
                       fraction_text(micros % 1'000'000));
}

std::string timestamp_text(std::int64_t micros, char separator, std::string_view zone) {
    if (micros == std::numeric_limits<std::int64_t>::max()) return "infinity";
    if (micros == std::numeric_limits<std::int64_t>::min()) return "-infinity";
    // C++ division truncates toward zero, so a negative count is moved back one day with a
    // positive remainder. Example: -1 µs gives day -1 and 23:59:59.999999 on 1999-12-31.
    std::int64_t days = micros / kMicrosPerDay;
    std::int64_t rest = micros % kMicrosPerDay;
    if (rest < 0) {
        rest += kMicrosPerDay;
        days -= 1;
    }
    bool bc = false;
    std::string out = date_text(days, bc);
    out += separator;
    out += time_text(rest);
    // The zone goes before " BC", so the era marker always ends the text.
    out += zone;
    if (bc) out += " BC";
    return out;
}

// Rejects any value that is not exactly sizeof(T) bytes before reading, so the wire reads stay in
// bounds. T chooses between a 32-bit and a 64-bit read.
template <class T, class Format>
std::expected<std::string, std::string> from_bytes(std::string_view bytes, const char* error, Format format) {
    if (bytes.size() != sizeof(T)) return std::unexpected(std::string(error));
    if constexpr (sizeof(T) == 4)
        return format(wire::i32(bytes, 0));
    else
        return format(wire::i64(bytes, 0));
}

}  // namespace

std::string format_pg_date(std::int32_t days) {
    // The extreme 32-bit values are PostgreSQL's infinite dates.
    if (days == std::numeric_limits<std::int32_t>::max()) return "infinity";
    if (days == std::numeric_limits<std::int32_t>::min()) return "-infinity";
    bool bc = false;
    std::string out = date_text(days, bc);
    if (bc) out += " BC";
    return out;
}

std::string format_pg_time(std::int64_t micros) { return time_text(micros); }

std::string format_pg_timestamp(std::int64_t micros) { return timestamp_text(micros, ' ', ""); }

std::string format_pg_timestamptz(std::int64_t micros) { return timestamp_text(micros, 'T', "+00:00"); }

std::expected<std::string, std::string> decode_pg_date(std::string_view bytes) {
    return from_bytes<std::int32_t>(bytes, "invalid PostgreSQL date", format_pg_date);
}

std::expected<std::string, std::string> decode_pg_time(std::string_view bytes) {
    // The range check runs only for 8-byte values; any other length is rejected by from_bytes
    // below.
    if (bytes.size() == 8) {
        const std::int64_t micros = wire::i64(bytes, 0);
        // 24:00:00 is a valid time of day; anything outside the day is not.
        if (micros < 0 || micros > kMicrosPerDay) return std::unexpected(std::string("invalid PostgreSQL time"));
    }
    return from_bytes<std::int64_t>(bytes, "invalid PostgreSQL time", format_pg_time);
}

std::expected<std::string, std::string> decode_pg_timestamp(std::string_view bytes) {
    return from_bytes<std::int64_t>(bytes, "invalid PostgreSQL timestamp", format_pg_timestamp);
}

std::expected<std::string, std::string> decode_pg_timestamptz(std::string_view bytes) {
    return from_bytes<std::int64_t>(bytes, "invalid PostgreSQL timestamptz", format_pg_timestamptz);
}

}  // namespace dbc::pg
