#pragma once
// Text folding and the index terms of the search catalog.
#include <string>
#include <string_view>
#include <vector>

namespace vorn::actions {

// Compatibility-normalised, case-folded and with accents removed, as UTF-8:
// "Zürich" -> "zurich", "ÉTÉ" -> "ete", "Straße" -> "strasse". Invalid UTF-8
// bytes become U+FFFD, so any input gives valid UTF-8.
std::string normalize_search_text(std::string_view text);

// The words of a normalised text: runs of letters and digits, each once, in
// order of first appearance.
std::vector<std::string> index_tokens(std::string_view normalized);

// The trigrams (three code points) of each word of a normalised text, each
// once; words shorter than three code points give none.
std::vector<std::string> index_grams(std::string_view normalized);

}  // namespace vorn::actions
