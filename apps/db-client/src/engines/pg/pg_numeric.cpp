/*
 * Decodes PostgreSQL's binary numeric into exact decimal text. The value is an 8-byte header of
 * digit count, weight, sign and display scale, then base-10000 digits; weight is the power of
 * 10000 of the first digit. Special sign values map straight to NaN or infinity words. Otherwise
 * the integer part is built from digit positions 0..weight and the fraction from the positions
 * after it, cut to dscale places.
 */
#include "engines/pg/pg_numeric.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "engines/pg/pg_wire.hpp"

namespace dbc::pg {

namespace {

// These are the only accepted sign field values; any other value fails the decode.
constexpr std::uint16_t kPositive = 0x0000;
constexpr std::uint16_t kNegative = 0x4000;
constexpr std::uint16_t kNaN = 0xC000;
constexpr std::uint16_t kPlusInfinity = 0xD000;
constexpr std::uint16_t kMinusInfinity = 0xF000;

// Writes one base-10000 digit as exactly four decimal characters with leading zeros, e.g. 42
// becomes "0042", which every group after the leading one needs.
void append_four(std::string& out, std::uint16_t digit) {
    char buf[4] = {static_cast<char>('0' + digit / 1000), static_cast<char>('0' + digit / 100 % 10),
                   static_cast<char>('0' + digit / 10 % 10), static_cast<char>('0' + digit % 10)};
    out.append(buf, 4);
}

}  // namespace

std::expected<PgNumeric, std::string> PgNumeric::decode(std::string_view bytes) {
    auto fail = [](const char* text) { return std::unexpected(std::string(text)); };
    if (bytes.size() < 8) return fail("invalid PostgreSQL numeric");
    const std::int16_t ndigits = wire::i16(bytes, 0);
    const std::int16_t weight = wire::i16(bytes, 2);
    const std::uint16_t sign = wire::u16(bytes, 4);
    const std::uint16_t dscale = wire::u16(bytes, 6);
    if (ndigits < 0) return fail("negative numeric digit count");
    // The length must match the digit count exactly: 8 header bytes plus 2 bytes per digit.
    if (bytes.size() != 8 + 2 * static_cast<std::size_t>(ndigits)) return fail("invalid PostgreSQL numeric length");
    switch (sign) {
        case kNaN: return PgNumeric{"NaN"};
        case kPlusInfinity: return PgNumeric{"Infinity"};
        case kMinusInfinity: return PgNumeric{"-Infinity"};
        case kPositive:
        case kNegative: break;
        default: return fail("invalid PostgreSQL numeric sign");
    }
    std::vector<std::uint16_t> digits(static_cast<std::size_t>(ndigits));
    bool all_zero = true;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        digits[i] = wire::u16(bytes, 8 + 2 * i);
        if (digits[i] > 9999) return fail("invalid PostgreSQL numeric digit");
        if (digits[i] != 0) all_zero = false;
    }
    // Zero never carries a sign: -0.00 shows as 0.00.
    if (all_zero) return PgNumeric{dscale == 0 ? std::string("0") : "0." + std::string(dscale, '0')};

    // Positions outside the stored digits read as 0. This supplies the implicit zero groups before
    // the first digit and after the last one.
    auto digit_at = [&](long position) -> std::uint16_t {
        if (position < 0 || position >= static_cast<long>(digits.size())) return 0;
        return digits[static_cast<std::size_t>(position)];
    };
    std::string out;
    if (sign == kNegative) out += '-';
    // A negative weight means the value is below 1, so the integer part is a single 0.
    if (weight < 0) {
        out += '0';
    } else {
        // The leading group is printed without padding and later groups with it. Example: digits
        // {12, 3400}, weight 0, dscale 2 gives "12", then "3400" cut to "34", so "12.34".
        out += fmt::format("{}", digits[0]);
        for (long position = 1; position <= weight; ++position) append_four(out, digit_at(position));
    }
    if (dscale != 0) {
        out += '.';
        const std::size_t start = out.size();
        // Whole groups are appended until at least dscale digits exist, and resize then trims the
        // surplus. Example: digits {500}, weight -1, dscale 2 gives "0500" cut to "05", so "0.05".
        for (long position = long{weight} + 1; out.size() - start < dscale; ++position)
            append_four(out, digit_at(position));
        out.resize(start + dscale);
    }
    return PgNumeric{std::move(out)};
}

}  // namespace dbc::pg
