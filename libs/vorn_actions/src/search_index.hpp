#pragma once
// One provider's entries, resources and inverted index; immutable once built.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "search_terms.hpp"
#include "vorn_actions/search_catalog.hpp"

namespace vorn::actions::detail {

// A posting is an entry index shifted left by two, or'ed with the best field.
enum Field : std::uint32_t { Title = 0, SearchText = 1, Subtitle = 2 };

struct TokenPostings {
    std::string token;
    std::vector<std::uint32_t> postings;
};

// A resource's identity as views into the resource list it belongs to.
struct ResourceKey {
    std::string_view kind;
    std::string_view id;
    bool operator==(const ResourceKey&) const = default;
};

struct ResourceKeyHash {
    std::size_t operator()(const ResourceKey& key) const {
        auto h = std::hash<std::string_view>{}(key.id);
        return h ^ (std::hash<std::string_view>{}(key.kind) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

struct ProviderIndex {
    ProviderIndex() = default;
    ProviderIndex(const ProviderIndex&) = delete;  // would leave the keys viewing the source
    ProviderIndex& operator=(const ProviderIndex&) = delete;
    ProviderIndex(ProviderIndex&&) = default;       // vectors keep their buffers
    ProviderIndex& operator=(ProviderIndex&&) = default;

    std::vector<SearchEntry> entries;
    std::vector<std::string> folded_titles;
    std::vector<Resource> resources;
    // Keys view into `resources`, which never changes after the index is built.
    std::unordered_map<ResourceKey, std::size_t, ResourceKeyHash> resource_by_key;
    std::vector<TokenPostings> tokens;  // sorted by token, for prefix ranges
    // Trigram -> indexes into `tokens` of the words holding it. Words repeat
    // across entries, so this is far smaller than trigram -> entries.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grams;
};

struct Candidate {
    std::uint32_t entry;
    std::int32_t score;
};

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
