#pragma once
// Index terms in the compact forms the catalog's inverted index keys on.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace vorn::actions::detail {

struct StringViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The words of a normalised text as views into it, each once.
std::vector<std::string_view> word_views(std::string_view normalized);

// Appends the trigrams of one word, each packed as three 21-bit code points.
void append_packed_grams(std::string_view word, std::vector<std::uint64_t>& out);

std::size_t code_point_count(std::string_view text);

}  // namespace vorn::actions::detail
