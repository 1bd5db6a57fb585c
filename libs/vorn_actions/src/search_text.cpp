/*
 * Turns text into the folded form the search index stores, then into words and trigrams.
 * normalize_search_text lowercases ASCII byte by byte and sends each run of non-ASCII bytes
 * through ICU: NFKC_Casefold, then NFD, then dropping non-spacing marks, then NFC. A per-thread
 * cache holds the results for short runs. for_each_word splits UTF-8 text into runs of letters,
 * digits and marks, and for_each_gram slides a three-code-point window over one word. word_views,
 * index_tokens, index_grams and append_packed_grams build on these two. The word and gram
 * functions expect text that has already been normalised.
 */
#include "vorn_actions/search_text.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "search_terms.hpp"

namespace vorn::actions {
namespace {

bool is_ascii_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The first try uses a buffer of twice the input plus 16 units. On overflow ICU reports the length
// it needs, so the retry uses exactly that size. Any other failure returns the input unchanged, so
// the text stays unfolded instead of being lost.
std::u16string normalize_with(const UNormalizer2* normalizer, const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string out(text.size() * 2 + 16, u'\0');
    auto length = unorm2_normalize(normalizer, text.data(), static_cast<int32_t>(text.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(static_cast<std::size_t>(length), u'\0');
        length = unorm2_normalize(normalizer, text.data(), static_cast<int32_t>(text.size()), out.data(),
                                  static_cast<int32_t>(out.size()), &status);
    }
    if (U_FAILURE(status)) {
        return text;
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::u16string to_utf16(std::string_view text) {
    std::u16string out(text.size(), u'\0');  // never more UTF-16 units than UTF-8 bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    // Ill-formed UTF-8 becomes U+FFFD rather than failing. If conversion does fail anyway, the
    // empty result means the run adds nothing to the output.
    if (U_FAILURE(status)) {
        return {};
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

void append_utf8(std::string& out, const std::u16string& text) {
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair (two units) needs
    // four, so size * 3 is always enough. If conversion fails, nothing is appended.
    std::string buffer(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(buffer.data(), static_cast<int32_t>(buffer.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_SUCCESS(status)) {
        out.append(buffer, 0, static_cast<std::size_t>(length));
    }
}

// Folds a run of non-ASCII bytes: compatibility forms and case folded
// (NFKC_Casefold), then decomposed, non-spacing marks dropped, recomposed.
void append_folded_run(std::string& out, std::string_view run) {
    // All three getters share one status, so a failure fetching any instance leaves it failed. The
    // run is then appended only converted, without folding.
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
    const UNormalizer2* decompose = unorm2_getNFDInstance(&status);
    const UNormalizer2* compose = unorm2_getNFCInstance(&status);
    auto wide = to_utf16(run);
    if (U_FAILURE(status)) {
        append_utf8(out, wide);
        return;
    }
    // Folding comes before decomposing so that accents end up as separate marks. For example "É"
    // folds to "é", decomposes to "e" plus U+0301, and the mark is then dropped, leaving "e".
    auto decomposed = normalize_with(decompose, normalize_with(fold, wide));
    std::u16string stripped;
    stripped.reserve(decomposed.size());
    for (std::size_t i = 0; i < decomposed.size();) {
        UChar32 c;
        auto start = i;
        U16_NEXT(decomposed.data(), i, decomposed.size(), c);
        // Only the non-spacing category (Mn) is dropped; spacing and enclosing marks stay in the
        // text.
        if (u_charType(c) != U_NON_SPACING_MARK) {
            stripped.append(decomposed, start, i - start);
        }
    }
    append_utf8(out, normalize_with(compose, stripped));
}

// The same short runs ("ü", "·", "é") recur across a catalog; folding each
// once per thread keeps a rebuild cheap.
void append_folded_run_cached(std::string& out, std::string_view run) {
    // Runs longer than 16 bytes skip the cache, and the cache holds at most 4096 entries per
    // thread.
    constexpr std::size_t max_cached_run = 16;
    constexpr std::size_t max_cache_size = 4096;
    if (run.size() > max_cached_run) {
        append_folded_run(out, run);
        return;
    }
    // The transparent hash together with std::equal_to<> lets find take the string_view directly,
    // so a lookup needs no temporary string.
    thread_local std::unordered_map<std::string, std::string, detail::StringViewHash, std::equal_to<>> cache;
    if (auto found = cache.find(run); found != cache.end()) {
        out += found->second;
        return;
    }
    std::string folded;
    append_folded_run(folded, run);
    out += folded;
    // When the cache is full it is cleared wholesale rather than evicting one entry, which keeps
    // per-thread memory bounded.
    if (cache.size() >= max_cache_size) cache.clear();
    cache.emplace(std::string(run), std::move(folded));
}

// Inside ASCII only letters and digits count as word characters, so '_', '.' and '@' split words.
// Beyond ASCII, alphabetic characters, digits and every mark category count, so marks left after
// folding stay inside their word.
bool is_word_code_point(UChar32 c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    }
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// Calls visit(word) for each word of a UTF-8 text.
template <typename Visit>
void for_each_word(std::string_view text, Visit visit) {
    const auto size = static_cast<int32_t>(text.size());
    int32_t word_start = -1;
    int32_t i = 0;
    while (i < size) {
        auto start = i;
        UChar32 c;
        if (is_ascii_byte(text[static_cast<std::size_t>(i)])) {
            c = static_cast<unsigned char>(text[static_cast<std::size_t>(i++)]);
        } else {
            U8_NEXT(text.data(), i, size, c);
        }
        // U8_NEXT yields a negative code point for ill-formed bytes, and these end a word like any
        // separator.
        bool in_word = c >= 0 && is_word_code_point(c);
        if (in_word && word_start < 0) {
            word_start = start;
        } else if (!in_word && word_start >= 0) {
            visit(text.substr(static_cast<std::size_t>(word_start), static_cast<std::size_t>(start - word_start)));
            word_start = -1;
        }
    }
    // A word that runs to the end of the text has no separator after it, so it is emitted here.
    if (word_start >= 0) {
        visit(text.substr(static_cast<std::size_t>(word_start)));
    }
}

// Trigrams of one word, as views into it.
template <typename Visit>
void for_each_gram(std::string_view word, Visit visit) {
    // offsets holds the start bytes of the last three code points. Once three have been seen, each
    // step emits the span from the oldest start to the current end. For example "abcd" yields
    // "abc" and then "bcd". A word of fewer than three code points yields no trigram.
    std::size_t offsets[3] = {0, 0, 0};
    std::size_t seen = 0;
    int32_t i = 0;
    const auto size = static_cast<int32_t>(word.size());
    while (i < size) {
        auto start = static_cast<std::size_t>(i);
        UChar32 c;
        U8_NEXT(word.data(), i, size, c);
        offsets[0] = offsets[1];
        offsets[1] = offsets[2];
        offsets[2] = start;
        if (++seen >= 3) visit(word.substr(offsets[0], static_cast<std::size_t>(i) - offsets[0]));
    }
}

}  // namespace

namespace detail {

// Words come out in order of first appearance, with repeats skipped.
std::vector<std::string_view> word_views(std::string_view normalized) {
    // Most texts have a few words, where a linear check beats hashing them.
    constexpr std::size_t linear_limit = 16;
    std::vector<std::string_view> words;
    std::unordered_set<std::string_view> seen;
    for_each_word(normalized, [&](std::string_view word) {
        // The first 16 distinct words are found by a linear search. When a 17th distinct word
        // arrives, the set is filled with the words kept so far, and from then on the set alone
        // decides what is new.
        if (words.size() < linear_limit) {
            if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
            return;
        }
        if (seen.empty()) seen.insert(words.begin(), words.end());
        if (seen.insert(word).second) words.push_back(word);
    });
    return words;
}

void append_packed_grams(std::string_view word, std::vector<std::uint64_t>& out) {
    std::uint64_t window = 0;
    std::size_t seen = 0;
    int32_t i = 0;
    const auto size = static_cast<int32_t>(word.size());
    while (i < size) {
        UChar32 c;
        U8_NEXT(word.data(), i, size, c);
        // An ill-formed sequence is packed as U+FFFD, so it still takes up a position in the
        // window.
        if (c < 0) c = 0xFFFD;
        // Each code point takes 21 bits, so three fill bits 0 to 62. Each shift pushes the oldest
        // code point above bit 62, and the mask removes it. For example, after "a", "b", "c" the
        // window is ('a'<<42)|('b'<<21)|'c'.
        window = ((window << 21) | static_cast<std::uint64_t>(c)) & ((std::uint64_t{1} << 63) - 1);
        if (++seen >= 3) out.push_back(window);
    }
}

std::size_t code_point_count(std::string_view text) {
    // Counts every byte that is not a continuation byte (10xxxxxx). For example "é" is C3 A9 and
    // counts as 1. In ill-formed input, a stray lead byte counts as a code point of its own.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace detail

std::string normalize_search_text(std::string_view text) {
    // ASCII folds on its own; each run of other bytes goes through ICU. Cutting
    // at ASCII is safe because marks are dropped anyway, so nothing composes
    // across the cut.
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (is_ascii_byte(c)) {
            // Only A to Z change; every other ASCII byte is copied as it is.
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
            ++i;
            continue;
        }
        auto end = i;
        while (end < text.size() && !is_ascii_byte(text[end])) ++end;
        // The whole maximal run of non-ASCII bytes is folded at once, so a multi-byte sequence is
        // never split across two calls.
        append_folded_run_cached(out, text.substr(i, end - i));
        i = end;
    }
    return out;
}

std::vector<std::string> index_tokens(std::string_view normalized) {
    std::vector<std::string> tokens;
    // Each word is copied into an owned string, so the tokens outlive the input they were taken
    // from.
    for (auto word : detail::word_views(normalized)) tokens.emplace_back(word);
    return tokens;
}

// Returns the distinct trigrams of all words in first-seen order. Duplicates are caught as views
// into normalized before anything is copied.
std::vector<std::string> index_grams(std::string_view normalized) {
    std::vector<std::string> grams;
    std::unordered_set<std::string_view> seen;
    for_each_word(normalized, [&](std::string_view word) {
        for_each_gram(word, [&](std::string_view gram) {
            if (seen.insert(gram).second) grams.emplace_back(gram);
        });
    });
    return grams;
}

}  // namespace vorn::actions
