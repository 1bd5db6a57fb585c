/*
 * Validates UTF-8 and repairs it. A fast path skips ASCII in 64-byte SSE2 blocks or 8-byte words,
 * testing only the high bits, and hands each non-ASCII run to valid_sequence, which checks one
 * encoded character byte by byte. assign_valid_utf8 copies and tests for ASCII in one pass,
 * validating the copy fully only when a high bit appears, and utf8_lossy rebuilds the text only
 * when that check fails.
 */
#include "engines/utf8.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dbc {

namespace {

// Length of the valid sequence at the start of bytes, or 0 with `bad` set to the
// length of the maximal invalid prefix that one replacement character stands for.
std::size_t valid_sequence(std::string_view bytes, std::size_t& bad) {
    // Requires non-empty input. bad starts at 1 so a rejected lead byte (a stray continuation
    // byte, C0, C1, or F5 and above) is replaced on its own.
    const auto b0 = static_cast<std::uint8_t>(bytes[0]);
    bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    // lo and hi bound only the second byte; the tightened ranges below reject overlong forms (E0,
    // F0), UTF-16 surrogates (ED) and values past U+10FFFF (F4).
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
        // Each accepted continuation widens the invalid prefix: for E2 82 followed by 'A', bad
        // ends at 2, so one replacement covers E2 82 and 'A' is read afresh.
        bad = i + 1;
    }
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    // Most database text is ASCII, often with a few accented letters: skip ASCII 32 bytes
    // at a time, check each multibyte sequence, then go back to skipping.
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    for (;;) {
#if defined(__SSE2__)
        while (end - at >= 64) {
            const auto* p = reinterpret_cast<const __m128i*>(at);
            const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                             _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
            // A high bit anywhere in the 64 bytes drops to the 8-byte loop, which narrows down
            // where the non-ASCII byte lies.
            if (_mm_movemask_epi8(any) != 0) break;
            at += 64;
        }
#endif
        while (end - at >= 8) {
            std::uint64_t w;
            std::memcpy(&w, at, 8);
            if ((w & kHigh) != 0) break;
            at += 8;
        }
        while (at != end && static_cast<unsigned char>(*at) < 0x80) ++at;
        // Empty input and all-ASCII text end here as valid.
        if (at == end) return true;
        // Sequences until the next ASCII byte.
        do {
            std::size_t bad = 0;
            const std::size_t n = valid_sequence(std::string_view(at, static_cast<std::size_t>(end - at)), bad);
            if (n == 0) return false;
            at += n;
        } while (at != end && static_cast<unsigned char>(*at) >= 0x80);
    }
}

bool assign_valid_utf8(std::string& out, std::string_view bytes) {
    bool ascii = true;
    // The operation's own size argument is not used: libstdc++ 12 passes the capacity there.
    out.resize_and_overwrite(bytes.size(), [&](char* to, std::size_t) {
        const std::size_t size = bytes.size();
        const char* from = bytes.data();
        std::size_t i = 0;
#if defined(__SSE2__)
        __m128i seen = _mm_setzero_si128();
        for (; i + 64 <= size; i += 64) {
            const auto* p = reinterpret_cast<const __m128i*>(from + i);
            auto* q = reinterpret_cast<__m128i*>(to + i);
            const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
            const __m128i c = _mm_loadu_si128(p + 2), d = _mm_loadu_si128(p + 3);
            _mm_storeu_si128(q, a);
            _mm_storeu_si128(q + 1, b);
            _mm_storeu_si128(q + 2, c);
            _mm_storeu_si128(q + 3, d);
            seen = _mm_or_si128(seen, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
        }
        ascii = _mm_movemask_epi8(seen) == 0;
#endif
        // Bytes past the last full 64-byte block are copied and scanned here; without SSE2, ascii
        // stays true and these loops cover everything from index 0.
        std::memcpy(to + i, from + i, size - i);
        std::uint64_t high = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, from + i, 8);
            high |= w;
        }
        for (; i < size; ++i) high |= static_cast<unsigned char>(from[i]);
        ascii = ascii && (high & 0x8080808080808080ULL) == 0;
        return size;
    });
    // Only text with a high bit set pays for full validation, which runs on the copy.
    return ascii || is_valid_utf8(out);
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    if (assign_valid_utf8(out, bytes)) return out;
    out.clear();
    // Eight extra bytes leave room for a few three-byte replacements before the string regrows.
    out.reserve(bytes.size() + 8);
    std::size_t bad = 0;
    while (!bytes.empty()) {
        const std::size_t n = valid_sequence(bytes, bad);
        // For "a\xE2\x82!" this emits a, then one U+FFFD for both bad bytes, then !.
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
