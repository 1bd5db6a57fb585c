#pragma once
// The searchable catalog of resources and verbs, shared by the application
// (which replaces a provider's entries) and the toolkit's search (which reads).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_actions/action_address.hpp"
#include "vorn_actions/resource.hpp"

namespace vorn::actions {

struct SearchEntry {
    std::string title;
    std::string subtitle;
    ActionAddress address;  // the resource and the verb that Enter invokes
    std::string search_text;
};

struct SearchResult {
    std::string provider;
    std::string title;
    std::string subtitle;
    ActionAddress address;
    std::int32_t score = 0;

    std::string action_address() const { return address.encode(); }
};

// Where a page ended; only valid for the catalog revision it carries.
struct SearchCursor {
    std::uint64_t revision = 0;
    std::string query;  // normalised
    std::size_t offset = 0;
};

struct SearchPage {
    std::vector<SearchResult> results;
    std::size_t total = 0;  // matches of the whole query, on every page
    SearchCursor next;      // the page after this one
    bool has_more = false;
};

struct SearchStats {
    std::size_t providers = 0;
    std::size_t entries = 0;
    std::size_t resources = 0;
    std::size_t tokens = 0;  // distinct words indexed
    std::size_t grams = 0;   // distinct trigrams indexed
    std::uint64_t revision = 0;
};

struct SearchCatalogError {
    enum class Code { UnknownProvider, DuplicateProvider, InvalidEntry, UnknownResource, UnknownVerb };
    Code code;
    std::string text;
};

struct ResolvedVerb {
    Resource resource;
    ActionSpec verb;
};

namespace detail {
struct ProviderIndex;
}

// Thread-safe: every member may be called from any thread. Readers work on a
// snapshot, so a replacement never shows half of a provider.
//
// Ranking: each word of the query must match each entry found, as a whole
// word (best), as the prefix of a word, or through at least half of its
// trigrams (typos, infixes). Hits in the title count more than in the search
// text, and those more than in the subtitle. Equal scores keep catalog order.
class SearchCatalog {
public:
    SearchCatalog();
    // A provider named twice is kept once.
    explicit SearchCatalog(const std::vector<std::string>& providers);
    ~SearchCatalog();
    SearchCatalog(const SearchCatalog&) = delete;
    SearchCatalog& operator=(const SearchCatalog&) = delete;

    std::expected<void, SearchCatalogError> add_provider(std::string_view provider);

    // Replaces every entry and resource of `provider` at once; on failure the
    // catalog is unchanged. Returns the new revision.
    std::expected<std::uint64_t, SearchCatalogError> replace_provider(std::string_view provider,
                                                                      std::vector<SearchEntry> entries,
                                                                      std::vector<Resource> resources);

    // An empty query lists every entry in catalog order.
    SearchPage query_page(std::string_view query, std::size_t offset, std::size_t limit) const;
    SearchStats stats() const;
    bool cursor_is_current(const SearchCursor& cursor) const;
    std::uint64_t revision() const;

    std::vector<Resource> resources(std::string_view provider) const;
    std::expected<ResolvedVerb, SearchCatalogError> resolve(const ActionAddress& address) const;

private:
    struct Provider {
        std::string name;
        std::shared_ptr<const detail::ProviderIndex> index;
    };
    struct Snapshot {
        std::vector<Provider> providers;
        std::uint64_t revision = 0;
    };
    Snapshot snapshot() const;

    mutable std::mutex mutex_;
    std::vector<Provider> providers_;
    std::uint64_t revision_ = 0;
};

}  // namespace vorn::actions
