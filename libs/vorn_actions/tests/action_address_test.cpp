/*
 * Tests ActionAddress text encoding. Addresses whose parts hold separators, percent signs, NUL,
 * control bytes, non-ASCII text or an encoded address must survive a round trip and must contain
 * no raw newline. Parts that differ only in where a slash falls must encode differently. Malformed
 * texts must be refused with a non-empty message, and lowercase hex escapes are accepted.
 */
#include "vorn_actions/action_address.hpp"

#include <gtest/gtest.h>

using vorn::actions::ActionAddress;

TEST(ActionAddress, AnyPartRoundTrips) {
    // Each case puts into some part a character the encoding has to escape or carry: the '/'
    // separator, the '%' escape, NUL, newline, DEL, UTF-8, or text that looks like a whole
    // address. The all-empty case checks that empty parts survive too.
    const ActionAddress cases[] = {
        {"Database", "database.table", "relation/0b6c5e4e-3c55-4f5e-9f0b-2a7d1f1c9e10/public/orders", "browse"},
        {"Database", "database.connection", "connection:0b6c5e4e-3c55-4f5e-9f0b-2a7d1f1c9e10", "connect"},
        {"", "", "", ""},
        {"a/b", "%", "%2F", "/"},
        {"Database", "database.column", std::string("col/\0/x", 7), "browse"},
        {"Database", "database.schema", "schema/c/Zürich ümlaut", "focus"},
        {"Database", "database.schema", "line\nbreak\ttab\x7f", "focus"},
        {"p", "k", "action:p/k/i/v", "v"},
    };
    for (const auto& address : cases) {
        auto text = address.encode();
        auto decoded = ActionAddress::decode(text);
        ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error();
        EXPECT_EQ(*decoded, address) << text;
        // A raw newline in the output would mean control bytes were not escaped.
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
}

TEST(ActionAddress, DistinctAddressesEncodeDistinctly) {
    // A slash inside a part must not read as a separator.
    ActionAddress a{"p", "k", "x/y", "z"};
    ActionAddress b{"p", "k/x", "y", "z"};
    EXPECT_NE(a.encode(), b.encode());
}

TEST(ActionAddress, MalformedTextIsRefused) {
    const char* cases[] = {
        "",
        "Database/database.table/x/browse",  // no scheme
        "action:p/k/i",                      // three parts
        "action:p/k/i/v/extra",              // five parts
        "action:p/k/%2/v",                   // short escape
        "action:p/k/%zz/v",                  // not hex
        "action:p/k/i/v%",                   // escape at the end
        "action:p/k/a\nb/v",                 // raw control byte
    };
    for (const char* text : cases) {
        auto decoded = ActionAddress::decode(text);
        EXPECT_FALSE(decoded.has_value()) << text;
        // The guard keeps a wrong success from reaching error(), which would have no value to
        // read.
        if (!decoded) {
            EXPECT_FALSE(decoded.error().empty());
        }
    }
}

TEST(ActionAddress, LowerCaseEscapesAreAccepted) {
    // Lowercase "%2f" must decode to '/', just as "%2F" does.
    auto decoded = ActionAddress::decode("action:p/k/a%2fb/v");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->resource_id, "a/b");
}
