/*
 * Holds named search providers, each with an immutable shared index, and answers ranked, paged
 * queries across all of them. A mutex guards only the provider list and a revision counter.
 * Queries, stats and lookups copy a snapshot under the lock and then read the shared indexes
 * without it. replace_provider builds its new index unlocked and swaps it in. Each successful add
 * or replace bumps the revision, which a page's cursor carries so cursor_is_current can tell
 * whether the data has changed since.
 */
#include "vorn_actions/search_catalog.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "search_index.hpp"

namespace vorn::actions {
namespace {

SearchCatalogError unknown_provider(std::string_view provider) {
    return SearchCatalogError{SearchCatalogError::Code::UnknownProvider,
                              fmt::format("unknown search provider \"{}\"", provider)};
}

// One match before ranking: the provider's position in the snapshot, the entry's index in that
// provider's index, and the score.
struct Ranked {
    std::size_t provider;
    std::uint32_t entry;
    std::int32_t score;
};

}  // namespace

SearchCatalog::SearchCatalog() = default;

// Errors are dropped, so a name listed twice is added once.
SearchCatalog::SearchCatalog(const std::vector<std::string>& providers) {
    for (const auto& provider : providers) {
        (void)add_provider(provider);
    }
}

SearchCatalog::~SearchCatalog() = default;

std::expected<void, SearchCatalogError> SearchCatalog::add_provider(std::string_view provider) {
    std::lock_guard lock(mutex_);
    for (const auto& existing : providers_) {
        if (existing.name == provider) {
            return std::unexpected(SearchCatalogError{SearchCatalogError::Code::DuplicateProvider,
                                                      fmt::format("search provider \"{}\" exists already", provider)});
        }
    }
    providers_.push_back(Provider{std::string(provider), std::make_shared<const detail::ProviderIndex>()});
    ++revision_;
    return {};
}

std::expected<std::uint64_t, SearchCatalogError> SearchCatalog::replace_provider(std::string_view provider,
                                                                                 std::vector<SearchEntry> entries,
                                                                                 std::vector<Resource> resources) {
    {
        std::lock_guard lock(mutex_);
        // Checked first so that an unknown name fails before the costly index build.
        if (std::none_of(providers_.begin(), providers_.end(), [&](const Provider& p) { return p.name == provider; })) {
            return std::unexpected(unknown_provider(provider));
        }
    }
    // Index outside the lock: readers keep using the old snapshot meanwhile.
    auto built = detail::build_provider_index(provider, std::move(entries), std::move(resources));
    if (!built) {
        return std::unexpected(std::move(built.error()));
    }
    std::shared_ptr<const detail::ProviderIndex> index =
        std::make_shared<const detail::ProviderIndex>(std::move(*built));
    {
        std::lock_guard lock(mutex_);
        // Looked up again under the lock, because the list may have changed while indexing ran
        // unlocked.
        for (auto& existing : providers_) {
            if (existing.name == provider) {
                // Swap, so the old index is freed after the lock is released.
                std::swap(existing.index, index);
                return ++revision_;
            }
        }
    }
    return std::unexpected(unknown_provider(provider));
}

SearchCatalog::Snapshot SearchCatalog::snapshot() const {
    std::lock_guard lock(mutex_);
    // Copies the provider list but shares the index pointers. A snapshot stays usable after a
    // later replace, and the old index lives until the last snapshot using it is gone.
    return Snapshot{providers_, revision_};
}

SearchPage SearchCatalog::query_page(std::string_view query, std::size_t offset, std::size_t limit) const {
    auto current = snapshot();
    // Parsed once here and then matched against every provider's index.
    auto parsed = detail::parse_query(query);

    std::vector<Ranked> ranked;
    for (std::size_t p = 0; p < current.providers.size(); ++p) {
        // An empty query matches every entry with score 0, so it lists everything in provider
        // order, then entry order.
        for (auto candidate : detail::match(*current.providers[p].index, parsed)) {
            ranked.push_back(Ranked{p, candidate.entry, candidate.score});
        }
    }
    auto better = [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.provider != b.provider) return a.provider < b.provider;
        return a.entry < b.entry;
    };

    SearchPage page;
    page.total = ranked.size();
    // With 25 hits, offset 20 and limit 10, begin is 20 and end is 25. An offset of 30 gives begin
    // = end = 25, an empty page and a total of 25.
    const auto begin = std::min(offset, ranked.size());
    const auto end = begin + std::min(limit, ranked.size() - begin);
    // Only the first end elements are put in order, which covers the page. The elements after end
    // stay unsorted.
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(end), ranked.end(), better);
    page.results.reserve(end - begin);
    for (auto i = begin; i < end; ++i) {
        const auto& hit = ranked[i];
        const auto& provider = current.providers[hit.provider];
        const auto& entry = provider.index->entries[hit.entry];
        page.results.push_back(SearchResult{provider.name, entry.title, entry.subtitle, entry.address, hit.score});
    }
    page.has_more = end < ranked.size();
    // The cursor holds the revision, the folded query and the position where the next page starts.
    page.next = SearchCursor{current.revision, std::move(parsed.folded), end};
    return page;
}

SearchStats SearchCatalog::stats() const {
    auto current = snapshot();
    SearchStats stats;
    stats.providers = current.providers.size();
    stats.revision = current.revision;
    for (const auto& provider : current.providers) {
        stats.entries += provider.index->entries.size();
        stats.resources += provider.index->resources.size();
        stats.tokens += provider.index->tokens.size();
        stats.grams += provider.index->grams.size();
    }
    return stats;
}

bool SearchCatalog::cursor_is_current(const SearchCursor& cursor) const {
    std::lock_guard lock(mutex_);
    // Any add or replace makes older cursors stale, even when it touched a different provider.
    return cursor.revision == revision_;
}

std::uint64_t SearchCatalog::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

std::vector<Resource> SearchCatalog::resources(std::string_view provider) const {
    auto current = snapshot();
    for (const auto& p : current.providers) {
        // Returns a copy. An unknown provider gives an empty list, the same as a provider with no
        // resources.
        if (p.name == provider) return p.index->resources;
    }
    return {};
}

std::expected<ResolvedVerb, SearchCatalogError> SearchCatalog::resolve(const ActionAddress& address) const {
    auto current = snapshot();
    for (const auto& p : current.providers) {
        // Provider names are unique because add_provider refuses duplicates, so at most one
        // provider is examined.
        if (p.name != address.provider) continue;
        const auto& index = *p.index;
        auto found = index.resource_by_key.find(detail::ResourceKey{address.resource_kind, address.resource_id});
        if (found == index.resource_by_key.end()) {
            return std::unexpected(SearchCatalogError{
                SearchCatalogError::Code::UnknownResource,
                fmt::format("no {} resource \"{}\" in \"{}\"", address.resource_kind, address.resource_id, p.name)});
        }
        const auto& resource = index.resources[found->second];
        const auto* verb = resource.find_verb(address.verb);
        if (verb == nullptr) {
            return std::unexpected(SearchCatalogError{
                SearchCatalogError::Code::UnknownVerb,
                fmt::format("resource \"{}\" has no verb \"{}\"", resource.title, address.verb)});
        }
        return ResolvedVerb{resource, *verb};
    }
    return std::unexpected(unknown_provider(address.provider));
}

}  // namespace vorn::actions
