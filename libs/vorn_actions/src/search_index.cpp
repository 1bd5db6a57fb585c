/*
 * Builds the per-provider search index and matches parsed queries against it. Building first
 * checks that each entry addresses this provider, a known resource and a known verb. It then folds
 * each entry's title, search text and subtitle into words, records postings per word, sorts the
 * tokens and maps each packed trigram to the tokens containing it. Matching takes the query words
 * in order, and an entry must match every word by exact token, token prefix or enough shared
 * trigrams. Its score is the sum of each word's best hit plus a bonus when the folded title equals
 * or starts with the folded query.
 */
#include "search_index.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "search_terms.hpp"
#include "vorn_actions/search_text.hpp"

namespace vorn::actions::detail {
namespace {

// Score points. Any whole-word or prefix hit outranks any trigram hit.
constexpr std::int32_t exact_points = 1000;
// For example, "doc" as a prefix of "document" (3 of 8 code points) scores 600 + 399 * 3 / 8 =
// 749. Because the token is longer, this stays below 999.
constexpr std::int32_t prefix_base_points = 600;  // plus up to 399 for covering more of the word
// For example, 3 of 4 trigrams found gives 250 * 3 / 4 = 187.
constexpr std::int32_t gram_points = 250;         // times the share of the word's trigrams found
constexpr std::int32_t title_equal_bonus = 100;
constexpr std::int32_t title_prefix_bonus = 50;
// A posting stores the entry index shifted left by two, with the field in the low two bits. An
// index must therefore stay below 2^30 to fit in 32 bits.
constexpr std::uint32_t max_entries = std::uint32_t{1} << 30;

// Title hits count fully, search-text hits three quarters, subtitle hits half.
std::int32_t weighted(std::int32_t points, std::uint32_t field) {
    // Field 0 is the title, 1 the search text and 2 the subtitle. An exact subtitle hit gives 1000
    // * 2 / 4 = 500.
    static constexpr std::int32_t quarters[] = {4, 3, 2};
    return points * quarters[field] / 4;
}

SearchCatalogError invalid(SearchCatalogError::Code code, std::string text) {
    return SearchCatalogError{code, std::move(text)};
}

}  // namespace

std::expected<ProviderIndex, SearchCatalogError> build_provider_index(std::string_view provider,
                                                                      std::vector<SearchEntry> entries,
                                                                      std::vector<Resource> resources) {
    using Code = SearchCatalogError::Code;
    if (entries.size() >= max_entries) {
        return std::unexpected(invalid(Code::InvalidEntry, "too many search entries for one provider"));
    }
    ProviderIndex index;
    index.resources = std::move(resources);
    index.resource_by_key.reserve(index.resources.size());
    for (std::size_t i = 0; i < index.resources.size(); ++i) {
        const auto& resource = index.resources[i];
        // try_emplace keeps the first resource when two share a kind and id. Later ones are still
        // stored but can never be found by key.
        index.resource_by_key.try_emplace(ResourceKey{resource.kind, resource.id}, i);
    }
    for (const auto& entry : entries) {
        const auto& address = entry.address;
        // Any invalid entry rejects the whole build. A failed replace therefore keeps the
        // provider's previous index.
        if (address.provider != provider) {
            return std::unexpected(invalid(Code::InvalidEntry,
                                           fmt::format("search entry \"{}\" names provider \"{}\", not \"{}\"",
                                                       entry.title, address.provider, provider)));
        }
        auto found = index.resource_by_key.find(ResourceKey{address.resource_kind, address.resource_id});
        if (found == index.resource_by_key.end()) {
            return std::unexpected(invalid(Code::UnknownResource,
                                           fmt::format("search entry \"{}\" points to unknown resource {} \"{}\"",
                                                       entry.title, address.resource_kind, address.resource_id)));
        }
        if (index.resources[found->second].find_verb(address.verb) == nullptr) {
            return std::unexpected(invalid(Code::UnknownVerb,
                                           fmt::format("search entry \"{}\" points to unknown verb \"{}\"",
                                                       entry.title, address.verb)));
        }
    }

    // The transparent hash and equal_to<> let find take the word view without building a string.
    std::unordered_map<std::string, std::vector<std::uint32_t>, StringViewHash, std::equal_to<>> token_map;
    index.folded_titles.reserve(entries.size());
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        const std::string* texts[] = {&entry.title, &entry.search_text, &entry.subtitle};
        for (std::uint32_t field = Title; field <= Subtitle; ++field) {
            auto folded = normalize_search_text(*texts[field]);
            for (auto word : word_views(folded)) {
                auto slot = token_map.find(word);
                if (slot == token_map.end()) {
                    slot = token_map.emplace(std::string(word), std::vector<std::uint32_t>{}).first;
                }
                // Fields are visited best first, so an entry's first posting is its best.
                if (slot->second.empty() || (slot->second.back() >> 2) != i) {
                    slot->second.push_back((i << 2) | field);
                }
            }
            // The folded titles are kept in entry order for the title bonus in match.
            if (field == Title) index.folded_titles.push_back(std::move(folded));
        }
    }
    index.tokens.reserve(token_map.size());
    for (auto& [token, postings] : token_map) {
        index.tokens.push_back(TokenPostings{token, std::move(postings)});
    }
    // Sorting lets match find every token with a given prefix by lower_bound followed by a forward
    // scan.
    std::sort(index.tokens.begin(), index.tokens.end(),
              [](const TokenPostings& a, const TokenPostings& b) { return a.token < b.token; });
    std::vector<std::uint64_t> token_grams;
    for (std::uint32_t t = 0; t < index.tokens.size(); ++t) {
        token_grams.clear();
        append_packed_grams(index.tokens[t].token, token_grams);
        std::sort(token_grams.begin(), token_grams.end());
        // Each trigram lists a token once, even when the token contains that trigram twice, as
        // "banana" does "ana".
        token_grams.erase(std::unique(token_grams.begin(), token_grams.end()), token_grams.end());
        // Tokens are visited in increasing order, so each trigram's token list is sorted and has
        // no duplicates.
        for (auto gram : token_grams) index.grams[gram].push_back(t);
    }
    index.entries = std::move(entries);
    return index;
}

ParsedQuery parse_query(std::string_view query) {
    ParsedQuery parsed;
    parsed.folded = normalize_search_text(query);
    for (auto word : word_views(parsed.folded)) {
        parsed.words.emplace_back(word);
        auto& grams = parsed.grams.emplace_back();
        append_packed_grams(word, grams);
        std::sort(grams.begin(), grams.end());
        // A repeated trigram in the query word counts once, both toward the hits and toward the
        // share's denominator.
        grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    }
    return parsed;
}

std::vector<Candidate> match(const ProviderIndex& index, const ParsedQuery& query) {
    const auto count = static_cast<std::uint32_t>(index.entries.size());
    std::vector<Candidate> found;
    // A query with no words matches every entry with score 0, and no title bonus is added.
    if (query.words.empty()) {
        found.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) found.push_back({i, 0});
        return found;
    }

    // Per entry: the sum so far, the number of query words matched so far, and
    // this word's best score (valid while its stamp is the current word).
    std::vector<std::int32_t> total(count, 0);
    std::vector<std::uint32_t> matched(count, 0);
    std::vector<std::int32_t> best(count, 0);
    std::vector<std::uint32_t> stamp(count, 0);
    // gram_hits is valid while gram_stamp equals the current word's stamp. gram_seen with
    // gram_round makes an entry count a trigram once, even when several of its tokens hold it.
    std::vector<std::uint32_t> gram_hits(count, 0);
    std::vector<std::uint32_t> gram_stamp(count, 0);
    std::vector<std::uint32_t> gram_seen(count, 0);
    std::uint32_t gram_round = 0;
    std::vector<std::uint32_t> touched;

    for (std::uint32_t w = 0; w < query.words.size(); ++w) {
        const auto& word = query.words[w];
        // Stamps start at 1, so the zero-initialised stamps never look current.
        const auto word_stamp = w + 1;
        touched.clear();
        auto offer = [&](std::uint32_t entry, std::int32_t score) {
            // matched[entry] equals w only if the entry matched every earlier word. An entry that
            // misses one word is ignored for the rest of the query.
            if (matched[entry] != w) return;  // missed an earlier word
            if (stamp[entry] != word_stamp) {
                stamp[entry] = word_stamp;
                best[entry] = score;
                touched.push_back(entry);
            } else if (score > best[entry]) {
                best[entry] = score;
            }
        };

        const auto word_length = code_point_count(word);
        auto first = std::lower_bound(index.tokens.begin(), index.tokens.end(), word,
                                      [](const TokenPostings& t, const std::string& w) { return t.token < w; });
        for (auto it = first; it != index.tokens.end() && it->token.starts_with(word); ++it) {
            std::int32_t points = exact_points;
            // A token that starts with the word and has the same byte length is the word itself,
            // which makes it an exact hit.
            if (it->token.size() != word.size()) {
                auto token_length = code_point_count(it->token);
                points = prefix_base_points +
                         static_cast<std::int32_t>(399 * word_length / std::max<std::size_t>(token_length, 1));
            }
            for (auto posting : it->postings) offer(posting >> 2, weighted(points, posting & 3));
        }

        const auto& grams = query.grams[w];
        if (!grams.empty()) {
            // Count the word's trigrams per entry; an entry whose several words
            // share a trigram counts it once.
            std::vector<std::uint32_t> hit_entries;
            for (auto gram : grams) {
                auto holders = index.grams.find(gram);
                if (holders == index.grams.end()) continue;
                // A new round per trigram resets gram_seen without clearing it.
                ++gram_round;
                for (auto token : holders->second) {
                    for (auto posting : index.tokens[token].postings) {
                        auto entry = posting >> 2;
                        if (matched[entry] != w || gram_seen[entry] == gram_round) continue;
                        gram_seen[entry] = gram_round;
                        if (gram_stamp[entry] != word_stamp) {
                            gram_stamp[entry] = word_stamp;
                            gram_hits[entry] = 0;
                            hit_entries.push_back(entry);
                        }
                        ++gram_hits[entry];
                    }
                }
            }
            // At least half of the word's distinct trigrams must be found, rounded up: 5 trigrams
            // need 3, and 4 need 2.
            const auto needed = (grams.size() + 1) / 2;
            for (auto entry : hit_entries) {
                if (gram_hits[entry] >= needed) {
                    // Trigram scores are not weighted by field, and offer keeps whichever is
                    // higher, this or the entry's token hit.
                    offer(entry, static_cast<std::int32_t>(gram_points * gram_hits[entry] / grams.size()));
                }
            }
        }

        // Only entries hit by this word move on to the next one, and each adds its single best
        // hit.
        for (auto entry : touched) {
            total[entry] += best[entry];
            matched[entry] = w + 1;
        }
        // When no entry matched this word, none can match all words, so the empty result is
        // returned early.
        if (touched.empty()) return found;
    }

    const auto all = static_cast<std::uint32_t>(query.words.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        if (matched[i] != all) continue;
        auto score = total[i];
        const auto& title = index.folded_titles[i];
        // The bonus compares the whole folded query string with the folded title, not the query's
        // separate words.
        if (title == query.folded) {
            score += title_equal_bonus;
        } else if (title.starts_with(query.folded)) {
            score += title_prefix_bonus;
        }
        found.push_back({i, score});
    }
    return found;
}

}  // namespace vorn::actions::detail
