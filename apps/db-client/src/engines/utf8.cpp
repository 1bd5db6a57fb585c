#include "engines/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace dbc {

namespace {

// Length of the valid sequence at the start of bytes, or 0 with `bad` set to the
// length of the maximal invalid prefix that one replacement character stands for.
std::size_t valid_sequence(std::string_view bytes, std::size_t& bad) {
    const auto b0 = static_cast<std::uint8_t>(bytes[0]);
    bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= bytes.size()) return 0;
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        const std::uint8_t min = i == 1 ? lo : 0x80;
        const std::uint8_t max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) return 0;
        bad = i + 1;
    }
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    // Most database text is ASCII: skip it eight bytes at a time.
    while (bytes.size() >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, bytes.data(), 8);
        if (chunk & 0x8080808080808080ULL) break;
        bytes.remove_prefix(8);
    }
    std::size_t bad = 0;
    while (!bytes.empty()) {
        const std::size_t n = valid_sequence(bytes, bad);
        if (n == 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t bad = 0;
    while (!bytes.empty()) {
        const std::size_t n = valid_sequence(bytes, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(bad);
        } else {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    return out;
}

}  // namespace dbc
