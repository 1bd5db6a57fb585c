#pragma once
// UTF-8 to and from Unicode scalar values; text positions count scalar values.
#include <optional>
#include <string>
#include <string_view>

namespace vorn::doc::detail {

// nullopt for malformed input: bad sequences, overlong forms, surrogates, values past U+10FFFF.
std::optional<std::u32string> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t cp);
inline std::string encode_utf8(char32_t cp) {
    std::string s;
    append_utf8(s, cp);
    return s;
}

}  // namespace vorn::doc::detail
