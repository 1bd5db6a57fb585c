#pragma once
// Texts of PostgreSQL's binary date and time values (microsecond precision, UTC for timestamptz).
// Values a calendar cannot show keep PostgreSQL's own words: "infinity", "-infinity",
// years after 9999 in full and years before 1 with a trailing " BC".
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace dbc::pg {

// Days since 2000-01-01 → "YYYY-MM-DD".
std::string format_pg_date(std::int32_t days);
// Microseconds since midnight → "HH:MM:SS" with ".mmm" or ".uuuuuu" when not whole.
std::string format_pg_time(std::int64_t micros);
// Microseconds since 2000-01-01 00:00 → "YYYY-MM-DD HH:MM:SS[.f]".
std::string format_pg_timestamp(std::int64_t micros);
// Microseconds since 2000-01-01 00:00 UTC → "YYYY-MM-DDTHH:MM:SS[.f]+00:00".
std::string format_pg_timestamptz(std::int64_t micros);

// The same from the wire bytes, with a length check.
std::expected<std::string, std::string> decode_pg_date(std::string_view bytes);
std::expected<std::string, std::string> decode_pg_time(std::string_view bytes);
std::expected<std::string, std::string> decode_pg_timestamp(std::string_view bytes);
std::expected<std::string, std::string> decode_pg_timestamptz(std::string_view bytes);

}  // namespace dbc::pg
