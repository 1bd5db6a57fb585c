// Text-protocol values of every column class, with a fuzzed BIT width: a cell, never a
// crash; what stays text is valid UTF-8 (invalid bytes become a byte count). The fast
// UTF-8 check and integer parser agree with plain byte-at-a-time versions.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engines/mysql/mysql_values.hpp"
#include "engines/utf8.hpp"

namespace {

// UTF-8 as RFC 3629 defines it, one byte at a time.
bool plain_valid_utf8(std::string_view bytes) {
    // The lead byte sets the number of continuation bytes and narrows the first one's range. E0
    // needs A0–BF (no overlongs), ED needs 80–9F (no surrogates), F0 needs 90–BF, and F4 needs
    // 80–8F (nothing above U+10FFFF). C0, C1, F5–FF and stray continuation bytes fail.
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t more = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b < 0x80) more = 0;
        else if (b >= 0xC2 && b <= 0xDF) more = 1;
        else if (b == 0xE0) more = 2, lo = 0xA0;
        else if (b == 0xED) more = 2, hi = 0x9F;
        else if (b >= 0xE1 && b <= 0xEF) more = 2;
        else if (b == 0xF0) more = 3, lo = 0x90;
        else if (b == 0xF4) more = 3, hi = 0x8F;
        else if (b >= 0xF1 && b <= 0xF3) more = 3;
        else return false;
        // Since i < size, the subtraction cannot underflow. It rejects a sequence cut short by the
        // end of the input.
        if (bytes.size() - i - 1 < more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
        }
        i += more + 1;
    }
    return true;
}

// Allows at most one leading sign. "", "-", "+" and "+-5" fail, and non-digits are rejected before
// from_chars runs. Out-of-range values fail too. Example: "+42" gives 42, while
// "9223372036854775808" gives nullopt.
std::optional<std::int64_t> plain_int64(std::string_view text) {
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    if (text.empty() || text == "-" || (plus && text.starts_with('-'))) return std::nullopt;
    for (std::size_t i = text.starts_with('-') ? 1 : 0; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte picks one of five value classes, the second is the BIT width, and the rest is
    // the value text. Inputs shorter than 2 bytes are skipped.
    const auto kind = static_cast<dbc::mysql::ValueClass>(data[0] % 5);
    const unsigned width = data[1];
    const char* text = reinterpret_cast<const char*>(data + 2);
    const dbc::CellValue cell = dbc::mysql::convert_value(kind, text, size - 2, width);
    if (const auto* shown = std::get_if<std::string>(&cell); shown && !dbc::is_valid_utf8(*shown)) __builtin_trap();
    const std::string repaired = dbc::utf8_lossy(std::string_view(text, size - 2));
    if (!dbc::is_valid_utf8(repaired)) __builtin_trap();

    const std::string_view bytes(text, size - 2);
    const bool valid = plain_valid_utf8(bytes);
    std::string copy;
    // The fast check and assign_valid_utf8 must both agree with the byte-at-a-time reference, and
    // the copy must equal the input bytes.
    if (dbc::is_valid_utf8(bytes) != valid || dbc::assign_valid_utf8(copy, bytes) != valid || copy != bytes)
        __builtin_trap();
    // The parser must match the reference on every input, both in the value and in rejection.
    if (dbc::mysql::parse_int64(bytes) != plain_int64(bytes)) __builtin_trap();
    return 0;
}
