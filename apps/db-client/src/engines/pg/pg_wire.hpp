/*
 * Reads big-endian integers at a byte offset. Wider reads are built from two narrower halves, and
 * the signed variants reinterpret the unsigned bits with a cast.
 */
#pragma once
// Big-endian reads from binary wire values. Callers check the length first.
#include <cstdint>
#include <string_view>

namespace dbc::pg::wire {

inline std::uint16_t u16(std::string_view b, std::size_t at) {
    // Each byte is cast to uint8_t first so a char of 0x80 or more does not sign-extend, e.g.
    // bytes FF 01 give 0xFF01.
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(b[at]) << 8) | static_cast<std::uint8_t>(b[at + 1]));
}
inline std::int16_t i16(std::string_view b, std::size_t at) { return static_cast<std::int16_t>(u16(b, at)); }
inline std::uint32_t u32(std::string_view b, std::size_t at) {
    return (std::uint32_t{u16(b, at)} << 16) | u16(b, at + 2);
}
inline std::int32_t i32(std::string_view b, std::size_t at) { return static_cast<std::int32_t>(u32(b, at)); }
inline std::uint64_t u64(std::string_view b, std::size_t at) {
    return (std::uint64_t{u32(b, at)} << 32) | u32(b, at + 4);
}
inline std::int64_t i64(std::string_view b, std::size_t at) { return static_cast<std::int64_t>(u64(b, at)); }

}  // namespace dbc::pg::wire
