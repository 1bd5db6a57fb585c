#pragma once
// Cutting display text by characters (code points), not bytes, so a cut never
// splits a UTF-8 sequence.
#include <cstddef>
#include <string>
#include <string_view>

namespace dbc {

// The first `max_chars` characters of `text` (all of it when shorter).
std::string_view first_chars(std::string_view text, std::size_t max_chars);
// `text` when it has at most `limit` characters, else its first `limit` - 3
// characters followed by "…".
std::string cut_with_ellipsis(std::string_view text, std::size_t limit);

}  // namespace dbc
