#pragma once
// Builds big-endian binary values the way the server sends them.
#include <cstdint>
#include <string>
#include <string_view>

namespace dbc::pg::testing {

class WireBytes {
public:
    WireBytes& i16(std::int16_t v) { return be(static_cast<std::uint16_t>(v), 2); }
    WireBytes& u16(std::uint16_t v) { return be(v, 2); }
    WireBytes& i32(std::int32_t v) { return be(static_cast<std::uint32_t>(v), 4); }
    WireBytes& i64(std::int64_t v) { return be(static_cast<std::uint64_t>(v), 8); }
    WireBytes& raw(std::string_view bytes) {
        bytes_ += bytes;
        return *this;
    }
    // A length-prefixed array element.
    WireBytes& element(std::string_view bytes) { return i32(static_cast<std::int32_t>(bytes.size())).raw(bytes); }
    const std::string& str() const { return bytes_; }
    operator std::string_view() const { return bytes_; }

private:
    WireBytes& be(std::uint64_t v, int width) {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes_ += static_cast<char>((v >> shift) & 0xFF);
        return *this;
    }
    std::string bytes_;
};

// A binary numeric: ndigits, weight, sign, dscale and the base-10000 digits.
inline std::string numeric_bytes(std::int16_t weight, std::uint16_t sign, std::uint16_t dscale,
                                 std::initializer_list<std::uint16_t> digits) {
    WireBytes b;
    b.i16(static_cast<std::int16_t>(digits.size())).i16(weight).u16(sign).u16(dscale);
    for (auto d : digits) b.u16(d);
    return b.str();
}

// A one-dimensional array header: ndim 1, no-null flag, element OID, length, lower bound 1.
inline WireBytes array_header(std::uint32_t element_oid, std::int32_t count) {
    WireBytes b;
    b.i32(1).i32(0).i32(static_cast<std::int32_t>(element_oid)).i32(count).i32(1);
    return b;
}

}  // namespace dbc::pg::testing
