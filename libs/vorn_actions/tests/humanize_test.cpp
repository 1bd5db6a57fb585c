/*
 * Table-driven test of humanize_identifier. It turns dotted, snake, kebab, colon-separated and
 * camel-case identifiers into a capitalised label of space-separated words.
 */
#include "vorn_actions/humanize.hpp"

#include <gtest/gtest.h>

using vorn::actions::context::humanize_identifier;

TEST(HumanizeIdentifier, ReadableLabels) {
    struct Case {
        std::string identifier;
        std::string label;
    };
    // Other cases pin down further behaviour. Upper-case runs such as "SQL" and "HTTP" stay upper
    // case. Repeated separators collapse into one space. NUL acts as a separator. Input made only
    // of separators yields an empty label. Non-ASCII letters pass through unchanged.
    const Case cases[] = {
        {"run_query", "Run query"},
        {"db.query.run", "Run query"},
        {"db.sidebar.toggle", "Toggle sidebar"},
        {"db.schema-tree", "Schema tree"},
        {"db.new-connection", "New connection"},
        {"db.tab:data", "Tab data"},
        {"exportCsv", "Export csv"},
        {"run_SQL", "Run SQL"},
        {"HTTPServer", "HTTP server"},
        {"save__query--now", "Save query now"},
        {"db.connection.remove:0b6c5e4e-3c55-4f5e-9f0b-2a7d1f1c9e10",
         "Remove connection 0b6c5e4e-3c55-4f5e-9f0b-2a7d1f1c9e10"},
        {std::string("db.table:public\0orders", 22), "Table public orders"},
        {"a.b.c.d", "D c"},
        {"version2Beta", "Version2 beta"},
        {"", ""},
        {"...", ""},
        {"_", ""},
        {"zürich_straße", "Zürich straße"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(humanize_identifier(c.identifier), c.label) << c.identifier;
    }
}
