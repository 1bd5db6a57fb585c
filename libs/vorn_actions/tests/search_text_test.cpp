/*
 * Unit tests for the search helpers. normalize_search_text must fold case, accents, ligatures and
 * full-width forms to one spelling and turn bad UTF-8 into U+FFFD. index_tokens must give each
 * word once, in first-seen order. index_grams must give every three-character window of each word.
 */
#include "vorn_actions/search_text.hpp"

#include <gtest/gtest.h>

using namespace vorn::actions;

TEST(NormalizeSearchText, FoldsCaseAccentsAndCompatibilityForms) {
    struct Case {
        std::string text;
        std::string folded;
    };
    const Case cases[] = {
        {"Zürich", "zurich"},
        {"ÉTÉ", "ete"},
        {"e\u0301te\u0301", "ete"},  // already decomposed
        {"Straße", "strasse"},
        {"ＳＥＬＥＣＴ", "select"},   // full-width
        {"ﬁle", "file"},            // ligature
        {"ΣΊΣΥΦΟΣ", "σισυφοσ"},
        {"Crème Brûlée_2", "creme brulee_2"},
        {"public.Orders", "public.orders"},
        {"", ""},
        {"日本語", "日本語"},
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},  // invalid byte becomes U+FFFD
        {"\xc3", "\xef\xbf\xbd"},            // truncated sequence
    };
    // The input is streamed after a failed check so the report names the failing case.
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_search_text(c.text), c.folded) << c.text;
    }
}

TEST(IndexTokens, WordsOnceInOrder) {
    EXPECT_EQ(index_tokens("public orders customer_id integer orders"),
              (std::vector<std::string>{"public", "orders", "customer", "id", "integer"}));
    // A middle dot and a comma separate words as spaces do, and a non-Latin word stays whole.
    EXPECT_EQ(index_tokens("zurich · 日本語, v2"), (std::vector<std::string>{"zurich", "日本語", "v2"}));
    EXPECT_TRUE(index_tokens(" .,;- ").empty());
}

TEST(IndexGrams, TrigramsOfEachWord) {
    // "ab" is shorter than three characters, so it adds no gram.
    EXPECT_EQ(index_grams("order ab"), (std::vector<std::string>{"ord", "rde", "der"}));
    EXPECT_EQ(index_grams("zürich"), (std::vector<std::string>{"zür", "üri", "ric", "ich"}));
    // The two overlapping windows of "aaaa" are the same gram, which is kept once.
    EXPECT_EQ(index_grams("aaaa"), (std::vector<std::string>{"aaa"}));
    EXPECT_TRUE(index_grams("ab cd").empty());
}
