#include "vorn_actions/search_text.hpp"

#include "search_terms.hpp"

#include <algorithm>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace vorn::actions {
namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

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
    if (U_FAILURE(status)) {
        return {};
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string to_utf8(const std::u16string& text) {
    std::string out(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        return {};
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

bool is_word_code_point(UChar32 c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    }
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// Calls visit(word, code point offsets) for each word of a UTF-8 text.
template <typename Visit>
void for_each_word(std::string_view text, Visit visit) {
    std::vector<std::size_t> offsets;
    int32_t i = 0;
    const auto size = static_cast<int32_t>(text.size());
    while (i < size) {
        auto start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, size, c);
        if (c >= 0 && is_word_code_point(c)) {
            offsets.push_back(static_cast<std::size_t>(start));
            continue;
        }
        if (!offsets.empty()) {
            visit(text.substr(offsets.front(), static_cast<std::size_t>(start) - offsets.front()), offsets);
            offsets.clear();
        }
    }
    if (!offsets.empty()) {
        visit(text.substr(offsets.front()), offsets);
    }
}

}  // namespace

std::string normalize_search_text(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (auto& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
    const UNormalizer2* decompose = unorm2_getNFDInstance(&status);
    const UNormalizer2* compose = unorm2_getNFCInstance(&status);
    auto wide = to_utf16(text);
    if (U_FAILURE(status)) {
        return to_utf8(wide);
    }
    auto decomposed = normalize_with(decompose, normalize_with(fold, wide));
    std::u16string stripped;
    stripped.reserve(decomposed.size());
    for (std::size_t i = 0; i < decomposed.size();) {
        UChar32 c;
        auto start = i;
        U16_NEXT(decomposed.data(), i, decomposed.size(), c);
        if (u_charType(c) != U_NON_SPACING_MARK) {
            stripped.append(decomposed, start, i - start);
        }
    }
    return to_utf8(normalize_with(compose, stripped));
}

std::vector<std::string> index_tokens(std::string_view normalized) {
    std::vector<std::string> tokens;
    std::unordered_set<std::string_view> seen;
    for_each_word(normalized, [&](std::string_view word, const std::vector<std::size_t>&) {
        if (seen.insert(word).second) tokens.emplace_back(word);
    });
    return tokens;
}

namespace detail {

std::vector<std::string_view> word_views(std::string_view normalized) {
    std::vector<std::string_view> words;
    std::unordered_set<std::string_view> seen;
    for_each_word(normalized, [&](std::string_view word, const std::vector<std::size_t>&) {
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
        if (c < 0) c = 0xFFFD;
        window = ((window << 21) | static_cast<std::uint64_t>(c)) & ((std::uint64_t{1} << 63) - 1);
        if (++seen >= 3) out.push_back(window);
    }
}

std::size_t code_point_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace detail

std::vector<std::string> index_grams(std::string_view normalized) {
    std::vector<std::string> grams;
    std::unordered_set<std::string_view> seen;
    for_each_word(normalized, [&](std::string_view word, const std::vector<std::size_t>& offsets) {
        const auto base = offsets.front();
        for (std::size_t k = 0; k + 2 < offsets.size(); ++k) {
            auto begin = offsets[k] - base;
            auto end = k + 3 < offsets.size() ? offsets[k + 3] - base : word.size();
            auto gram = normalized.substr(base + begin, end - begin);
            if (seen.insert(gram).second) grams.emplace_back(gram);
        }
    });
    return grams;
}

}  // namespace vorn::actions
