#pragma once
// One provider's entries, resources and inverted index; immutable once built.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn_actions/search_catalog.hpp"

namespace vorn::actions::detail {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// A posting is an entry index shifted left by two, or'ed with the best field.
enum Field : std::uint32_t { Title = 0, SearchText = 1, Subtitle = 2 };

struct TokenPostings {
    std::string token;
    std::vector<std::uint32_t> postings;
};

struct ProviderIndex {
    std::vector<SearchEntry> entries;
    std::vector<std::string> folded_titles;
    std::vector<Resource> resources;
    std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> resource_by_key;
    std::vector<TokenPostings> tokens;  // sorted by token, for prefix ranges
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grams;  // entry indexes
};

struct Candidate {
    std::uint32_t entry;
    std::int32_t score;
};

std::string resource_key(std::string_view kind, std::string_view id);

std::expected<ProviderIndex, SearchCatalogError> build_provider_index(std::string_view provider,
                                                                      std::vector<SearchEntry> entries,
                                                                      std::vector<Resource> resources);

struct ParsedQuery {
    std::string folded;
    std::vector<std::string> words;
    std::vector<std::vector<std::uint64_t>> grams;  // per word
};

ParsedQuery parse_query(std::string_view query);

// Entries matching every word of the query, in entry order; all entries for a query without words.
std::vector<Candidate> match(const ProviderIndex& index, const ParsedQuery& query);

}  // namespace vorn::actions::detail
