/*
 * Tests SearchCatalog with a workspace of 12 entries. Results are ranked whole-word matches first,
 * then prefixes, then trigrams. Every query word must match, and accents and case are folded. Odd
 * queries neither fail nor repeat results. Invalid UTF-8 is indexed by its valid words, and equal
 * scores keep catalog order. Pages add up to the full ranking, and cursors go stale when the
 * catalog changes. Replacement is all or nothing. Addresses resolve to verbs, and concurrent
 * readers never see a partly replaced provider.
 */
#include "vorn_actions/search_catalog.hpp"

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

using namespace vorn::actions;

namespace {

constexpr const char* provider = "Database";

// add() creates a resource with a single verb and an entry addressing exactly that verb, so every
// entry resolves.
struct Catalog {
    std::vector<SearchEntry> entries;
    std::vector<Resource> resources;

    void add(std::string kind, std::string id, std::string title, std::string subtitle, std::string verb,
             std::string search_text) {
        resources.push_back(Resource{kind, id, title, {ActionSpec{.id = verb, .label = verb}}});
        entries.push_back(SearchEntry{title, subtitle, ActionAddress{provider, kind, id, verb}, search_text});
    }
};

// A small workspace: two connections, two schemas, tables and their columns.
Catalog workspace() {
    Catalog c;
    c.add("database.connection", "connection:1", "Orders production", "postgres@db.example:5432/shop", "connect",
          "Orders production postgres@db.example:5432/shop");
    c.add("database.connection", "connection:2", "Zürich analytics", "analyst@zrh:3306/stats", "connect",
          "Zürich analytics analyst@zrh:3306/stats");
    c.add("database.schema", "schema/c/public", "public", "Schema in shop", "focus", "public");
    c.add("database.schema", "schema/c/reporting", "reporting", "Schema in shop", "focus", "reporting");
    c.add("database.table", "relation/c/public/orders", "orders", "public.orders", "browse", "public orders Table");
    c.add("database.table", "relation/c/public/order_items", "order_items", "public.order_items", "browse",
          "public order_items Table");
    c.add("database.table", "relation/c/public/customers", "customers", "public.customers", "browse",
          "public customers Table");
    c.add("database.view", "relation/c/reporting/monthly_orders", "monthly_orders", "reporting.monthly_orders",
          "browse", "reporting monthly_orders View");
    c.add("database.column", "column/c/public/orders/id", "id", "public.orders · integer", "browse",
          "public orders id integer");
    c.add("database.column", "column/c/public/orders/customer_id", "customer_id", "public.orders · integer",
          "browse", "public orders customer_id integer");
    c.add("database.column", "column/c/public/customers/name", "name", "public.customers · text", "browse",
          "public customers name text");
    // This is the only accented title; the folding tests rely on it.
    c.add("database.column", "column/c/public/customers/ete_city", "ÉTÉ city", "public.customers · text", "browse",
          "public customers ÉTÉ city text");
    return c;
}

std::vector<std::string> titles(const SearchPage& page) {
    std::vector<std::string> out;
    for (const auto& result : page.results) out.push_back(result.title);
    return out;
}

// Running this again with the same content still replaces the provider, which the cursor test uses
// to move to a new revision.
SearchCatalog& filled(SearchCatalog& catalog) {
    auto c = workspace();
    auto replaced = catalog.replace_provider(provider, c.entries, c.resources);
    EXPECT_TRUE(replaced.has_value());
    return catalog;
}

}  // namespace

TEST(SearchCatalog, RanksWholeWordsThenPrefixesThenGrams) {
    SearchCatalog catalog({provider});
    filled(catalog);

    // Whole word "orders" in the title first; then titles where it is a
    // prefix-free whole word elsewhere; "order_items" only by prefix.
    auto page = catalog.query_page("orders", 0, 20);
    ASSERT_GE(page.results.size(), 3u);
    EXPECT_EQ(page.results[0].title, "orders");
    auto all = titles(page);
    auto position = [&](const std::string& title) {
        return std::find(all.begin(), all.end(), title) - all.begin();
    };
    // "Orders production" has "orders" as a title word, while "id" has it only in its search text.
    EXPECT_LT(position("Orders production"), position("id"));  // title word beats search-text word
    EXPECT_LT(position("id"), static_cast<long>(all.size()));

    // "customer_id" splits into "customer" and "id". "cust" covers 4 of the 8 code points of
    // "customer" but only 4 of the 9 in "customers". "name" and "ÉTÉ city" match only through
    // their search text.
    auto prefix = catalog.query_page("cust", 0, 20);
    ASSERT_FALSE(prefix.results.empty());
    // Title prefixes first, the one covering more of its word ("customer") ahead.
    EXPECT_EQ(titles(prefix), (std::vector<std::string>{"customer_id", "customers", "name", "ÉTÉ city"}));

    // An infix matches only through trigrams, below every word or prefix hit.
    auto typo = catalog.query_page("monthly rders", 0, 20);
    ASSERT_EQ(titles(typo), (std::vector<std::string>{"monthly_orders"}));
    auto exact = catalog.query_page("monthly orders", 0, 20);
    ASSERT_EQ(titles(exact), (std::vector<std::string>{"monthly_orders"}));
    EXPECT_GT(exact.results[0].score, typo.results[0].score);

    // A typo keeps most trigrams; a word sharing too few does not match.
    auto misspelt = catalog.query_page("custmers", 0, 20);
    ASSERT_FALSE(misspelt.results.empty());
    EXPECT_EQ(misspelt.results[0].title, "customers");
    EXPECT_TRUE(catalog.query_page("cusxyzabc", 0, 20).results.empty());
}

TEST(SearchCatalog, EveryQueryWordMustMatch) {
    SearchCatalog catalog({provider});
    filled(catalog);
    // Only "name" has both words, one in its title and one in its search text. "customers" itself
    // lacks "name".
    EXPECT_EQ(titles(catalog.query_page("customers name", 0, 20)), (std::vector<std::string>{"name"}));
    EXPECT_TRUE(catalog.query_page("customers xylophone", 0, 20).results.empty());
}

TEST(SearchCatalog, FoldsAccentsAndCase) {
    SearchCatalog catalog({provider});
    filled(catalog);
    struct Case {
        std::string query;
        std::string first_title;
    };
    const Case cases[] = {
        {"zurich", "Zürich analytics"},
        {"ZÜRICH", "Zürich analytics"},
        {"ete", "ÉTÉ city"},
        {"ÉTÉ", "ÉTÉ city"},
        {"Été CITY", "ÉTÉ city"},
    };
    for (const auto& c : cases) {
        auto page = catalog.query_page(c.query, 0, 5);
        ASSERT_FALSE(page.results.empty()) << c.query;
        EXPECT_EQ(page.results[0].title, c.first_title) << c.query;
    }
}

TEST(SearchCatalog, OddQueriesNeverFailNorRepeat) {
    SearchCatalog catalog({provider});
    filled(catalog);
    // The queries are empty, blank, ill-formed UTF-8, very long, repeated words, containing NUL,
    // non-Latin scripts, one letter, and punctuation. With a limit of 1000, each whole result set
    // fits on one page, so total must equal the result count.
    const std::string queries[] = {
        "",
        "   ",
        "\xff\xfe\xc3",
        std::string(5000, 'o'),
        "orders orders ORDERS",
        std::string("ord\0ers", 7),
        "🦄 日本語 ✕",
        "o",
        "%/:",
    };
    for (const auto& query : queries) {
        auto page = catalog.query_page(query, 0, 1000);
        std::set<std::string> seen;
        for (const auto& result : page.results) {
            EXPECT_TRUE(seen.insert(result.action_address()).second) << "duplicate for " << query;
        }
        EXPECT_EQ(page.total, page.results.size());
    }
    // A query with no words lists every entry.
    EXPECT_EQ(catalog.query_page("", 0, 1000).total, workspace().entries.size());
    EXPECT_TRUE(catalog.query_page(std::string(5000, 'o'), 0, 10).results.empty());
}

TEST(SearchCatalog, EntriesWithInvalidUtf8AreIndexedByTheirValidWords) {
    SearchCatalog catalog({provider});
    Catalog c;
    // \xe9 on its own is ill-formed UTF-8, so the search text holds broken bytes next to the valid
    // words "caf" and "menu".
    c.add("database.table", "relation/c/s/caf\xe9", "caf\xe9 menu", "s.caf\xe9", "browse", "caf\xe9 menu \xff\xfe");
    ASSERT_TRUE(catalog.replace_provider(provider, c.entries, c.resources));
    EXPECT_EQ(titles(catalog.query_page("menu", 0, 5)), (std::vector<std::string>{"caf\xe9 menu"}));
    EXPECT_EQ(catalog.query_page("caf", 0, 5).total, 1u);
    // A query of accents alone folds to nothing and lists everything.
    EXPECT_EQ(catalog.query_page("\u0301\u0308", 0, 5).total, 1u);
}

TEST(SearchCatalog, EqualScoresKeepCatalogOrder) {
    SearchCatalog catalog({provider});
    Catalog c;
    // All 30 entries are the same apart from their id, so they tie and must come back in the order
    // they were added.
    for (int i = 0; i < 30; ++i) {
        auto n = std::to_string(i);
        c.add("database.table", "relation/c/s/t" + n, "events", "s.events", "browse", "events");
    }
    ASSERT_TRUE(catalog.replace_provider(provider, c.entries, c.resources));
    auto page = catalog.query_page("events", 0, 30);
    ASSERT_EQ(page.results.size(), 30u);
    for (std::size_t i = 0; i < page.results.size(); ++i) {
        EXPECT_EQ(page.results[i].address.resource_id, "relation/c/s/t" + std::to_string(i));
    }
}

TEST(SearchCatalog, PagesCoverTheRankingAndStaleCursorsAreDetected) {
    SearchCatalog catalog({provider});
    filled(catalog);
    auto whole = catalog.query_page("public", 0, 100);
    ASSERT_GE(whole.total, 5u);

    std::vector<std::string> paged;
    SearchCursor cursor;
    // The loop follows next.offset until has_more is false. Joined in order, the pages must equal
    // the one large page, and the last cursor's offset must equal total.
    for (std::size_t offset = 0;;) {
        auto page = catalog.query_page("public", offset, 2);
        EXPECT_EQ(page.total, whole.total);
        EXPECT_TRUE(catalog.cursor_is_current(page.next));
        for (const auto& result : page.results) paged.push_back(result.action_address());
        cursor = page.next;
        if (!page.has_more) break;
        offset = page.next.offset;
    }
    std::vector<std::string> expected;
    for (const auto& result : whole.results) expected.push_back(result.action_address());
    EXPECT_EQ(paged, expected);
    EXPECT_EQ(cursor.offset, whole.total);

    auto first = catalog.query_page("public", 0, 2);
    // Same content, but the catalog moves to a new revision, and the cursor handed out before it
    // must be reported as stale.
    filled(catalog);  // same content, new revision
    EXPECT_FALSE(catalog.cursor_is_current(first.next));
    EXPECT_TRUE(catalog.cursor_is_current(catalog.query_page("public", 0, 2).next));

    // An offset past the end gives an empty page with has_more false, and a limit of zero gives an
    // empty page.
    EXPECT_TRUE(catalog.query_page("public", 1000, 5).results.empty());
    EXPECT_TRUE(catalog.query_page("public", 0, 0).results.empty());
    EXPECT_FALSE(catalog.query_page("public", 1000, 5).has_more);
}

TEST(SearchCatalog, ReplacementIsWholeAndFailuresChangeNothing) {
    SearchCatalog catalog({provider});
    filled(catalog);
    auto before = catalog.stats();
    EXPECT_EQ(before.providers, 1u);
    EXPECT_EQ(before.entries, workspace().entries.size());
    EXPECT_EQ(before.resources, workspace().resources.size());
    EXPECT_GT(before.tokens, 0u);
    EXPECT_GT(before.grams, 0u);

    struct Case {
        std::string name;
        std::string provider;
        void (*spoil)(Catalog&);
        SearchCatalogError::Code code;
    };
    // Each case spoils one thing. Erasing the first resource leaves entry 0 without its resource,
    // and entry 3 (the "reporting" schema) gets a verb its resource lacks.
    const Case cases[] = {
        {"unknown provider", "Files", [](Catalog&) {}, SearchCatalogError::Code::UnknownProvider},
        {"entry of another provider", provider, [](Catalog& c) { c.entries[0].address.provider = "Files"; },
         SearchCatalogError::Code::InvalidEntry},
        {"entry without resource", provider, [](Catalog& c) { c.resources.erase(c.resources.begin()); },
         SearchCatalogError::Code::UnknownResource},
        {"entry without verb", provider, [](Catalog& c) { c.entries[3].address.verb = "drop"; },
         SearchCatalogError::Code::UnknownVerb},
    };
    for (const auto& c : cases) {
        auto spoiled = workspace();
        // Dropping an entry first means that if a refused replacement were applied, the entry
        // count would show it.
        spoiled.entries.resize(spoiled.entries.size() - 1);  // would be visible if applied
        c.spoil(spoiled);
        auto replaced = catalog.replace_provider(c.provider, spoiled.entries, spoiled.resources);
        ASSERT_FALSE(replaced.has_value()) << c.name;
        EXPECT_EQ(replaced.error().code, c.code) << c.name;
        EXPECT_FALSE(replaced.error().text.empty()) << c.name;
        auto after = catalog.stats();
        EXPECT_EQ(after.entries, before.entries) << c.name;
        // A refused replacement must not move the revision either, so existing cursors stay valid.
        EXPECT_EQ(after.revision, before.revision) << c.name;
    }

    // An empty replacement empties the provider.
    ASSERT_TRUE(catalog.replace_provider(provider, {}, {}));
    EXPECT_EQ(catalog.stats().entries, 0u);
    EXPECT_TRUE(catalog.query_page("orders", 0, 10).results.empty());
}

TEST(SearchCatalog, ProvidersAreNamedOnce) {
    SearchCatalog catalog;
    ASSERT_TRUE(catalog.add_provider(provider));
    // A second provider with the same name is refused; a different name is accepted.
    auto again = catalog.add_provider(provider);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().code, SearchCatalogError::Code::DuplicateProvider);
    ASSERT_TRUE(catalog.add_provider("Files"));
    EXPECT_EQ(catalog.stats().providers, 2u);
}

TEST(SearchCatalog, ResolvesAddressesToVerbs) {
    SearchCatalog catalog({provider});
    filled(catalog);
    // A limit of 1 keeps only the top result, which must be the "customers" table.
    auto page = catalog.query_page("customers", 0, 1);
    ASSERT_EQ(page.results.size(), 1u);
    auto decoded = ActionAddress::decode(page.results[0].action_address());
    ASSERT_TRUE(decoded.has_value());
    auto resolved = catalog.resolve(*decoded);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->resource.title, "customers");
    EXPECT_EQ(resolved->verb.id, "browse");

    ActionAddress missing = *decoded;
    missing.verb = "drop";
    EXPECT_EQ(catalog.resolve(missing).error().code, SearchCatalogError::Code::UnknownVerb);
    missing = *decoded;
    missing.resource_id = "relation/c/public/gone";
    EXPECT_EQ(catalog.resolve(missing).error().code, SearchCatalogError::Code::UnknownResource);
    // The resource is still missing, yet the expected error is about the provider.
    missing.provider = "Files";
    EXPECT_EQ(catalog.resolve(missing).error().code, SearchCatalogError::Code::UnknownProvider);
    EXPECT_EQ(catalog.resources(provider).size(), workspace().resources.size());
}

TEST(SearchCatalog, ReadersSeeWholeProvidersWhileItIsReplaced) {
    SearchCatalog catalog({provider});
    Catalog small;
    small.add("database.table", "relation/c/s/a", "alpha", "s.alpha", "browse", "alpha");
    Catalog large = workspace();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // The writer alternates between 1 entry and 12 entries for 200 replacements. The reader sees a
    // total of 0 before the first replacement, and any total other than 0, 1 or 12 counts as a
    // torn read.
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            const auto& c = (i % 2 == 0) ? small : large;
            (void)catalog.replace_provider(provider, c.entries, c.resources);
        }
        stop = true;
    });
    while (!stop) {
        auto total = catalog.query_page("", 0, 100).total;
        if (total != 0 && total != small.entries.size() && total != large.entries.size()) ++torn;
    }
    writer.join();
    EXPECT_EQ(torn.load(), 0);
}
