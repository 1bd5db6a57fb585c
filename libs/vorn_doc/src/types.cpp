/*
 * Converts change hashes and actor ids to and from lowercase hex, draws new actor ids from
 * OpenSSL's random bytes, and unwraps optional document values into one typed alternative. The hex
 * helpers are generic over array length: 32 bytes for change hashes and 16 for actor ids, so text
 * of any other length is rejected. The as_* accessors return nullopt, never throw, when the value
 * is absent or holds a different alternative.
 */
#include "vorn_doc/types.hpp"

#include <openssl/rand.h>

#include <cstdlib>
#include <random>

namespace vorn::doc {

namespace {

// Each byte becomes two digits, high nibble first, so 0x3a yields "3a" and the result is always
// exactly 2N characters.
template <std::size_t N>
std::string hex_of(const std::array<std::uint8_t, N>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(N * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

// Returns the nibble value for either letter case, or -1 for any other character so the caller can
// reject the whole string.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length is checked before any character is read; for an actor id the text must be exactly 32
// characters, and one bad digit anywhere yields nullopt.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> parse_hex(std::string_view text) {
    if (text.size() != N * 2) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        int hi = hex_digit(text[2 * i]);
        int lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

// Unwraps three levels in turn: the optional must be set, the Value must hold a Scalar, and the
// Scalar must hold exactly T, so a stored int64 is not returned by as_uint.
template <class T>
std::optional<T> scalar_as(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    const auto* s = std::get_if<Scalar>(&*value);
    if (!s) return std::nullopt;
    const auto* v = std::get_if<T>(s);
    if (!v) return std::nullopt;
    return *v;
}

}  // namespace

std::string to_hex(const ChangeHash& hash) { return hex_of(hash); }
std::string to_hex(const ActorId& actor) { return hex_of(actor); }
std::optional<ChangeHash> change_hash_from_hex(std::string_view text) { return parse_hex<32>(text); }
std::optional<ActorId> actor_from_hex(std::string_view text) { return parse_hex<16>(text); }

ActorId random_actor() {
    ActorId a{};
    // RAND_bytes reports success with 1; otherwise each byte is taken from the low eight bits of a
    // separate random_device draw.
    if (RAND_bytes(a.data(), static_cast<int>(a.size())) != 1) {
        // The system's random source failing is fatal for identity: never reuse an actor.
        std::random_device rd;
        for (auto& b : a) b = static_cast<std::uint8_t>(rd());
    }
    return a;
}

std::optional<std::string> as_string(const std::optional<Value>& value) { return scalar_as<std::string>(value); }
std::optional<bool> as_bool(const std::optional<Value>& value) { return scalar_as<bool>(value); }
std::optional<std::int64_t> as_int(const std::optional<Value>& value) { return scalar_as<std::int64_t>(value); }
std::optional<std::uint64_t> as_uint(const std::optional<Value>& value) { return scalar_as<std::uint64_t>(value); }
// Object references are not Scalars, so this checks the Value variant directly instead of going
// through scalar_as.
std::optional<ObjectRef> as_object(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    const auto* o = std::get_if<ObjectRef>(&*value);
    if (!o) return std::nullopt;
    return *o;
}

}  // namespace vorn::doc
