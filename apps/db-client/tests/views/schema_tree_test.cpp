/*
 * Checks the schema tree: the rows rebuild_rows derives from a catalog, column labels, what a
 * click at a point does, scrolling, node ids and the accessibility tree. Expansion and selection
 * are kept by schema and table name, apart from any catalog. Toggles may therefore come before
 * rebuild_rows and survive a catalog that lacks the table. Rows reflect them only after the next
 * rebuild_rows.
 */
#include <gtest/gtest.h>

#include <vorn_ui/text.hpp>

#include "views/schema_tree.hpp"
#include "views/views_test_support.hpp"

namespace {

using dbc::ColumnTreeRow;
using dbc::OpenTable;
using dbc::SchemaTree;
using dbc::SchemaTreeRow;
using dbc::TableTreeRow;
using dbc::ToggleSchema;
using dbc::ToggleTable;
using dbc::TreeAction;
using dbc::testing::sample_catalog;

// Builds a column with the fields that labels and kind marks read.
dbc::TableColumn column(std::string name, std::string type, bool not_null, bool pk, dbc::ColumnKind kind) {
    dbc::TableColumn c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    c.not_null = not_null;
    c.primary_key = pk;
    c.kind = kind;
    return c;
}

// Two schemas: "main" with three small tables, "audit" with one.
dbc::Catalog small_catalog() {
    // The second field marks roster as a view, which its accessibility node reports as View.
    dbc::CatalogTable people{"people", false, 3, {}, {}, {}};
    people.columns = {column("id", "INTEGER", true, true, dbc::ColumnKind::Integer),
                      column("name", "TEXT", true, false, dbc::ColumnKind::Text),
                      column("note", "TEXT", false, false, dbc::ColumnKind::Text)};
    dbc::CatalogTable pets{"pets", false, std::nullopt, {column("id", "INTEGER", true, true, dbc::ColumnKind::Integer)}, {}, {}};
    dbc::CatalogTable roster{"roster", true, std::nullopt, {}, {}, {}};
    dbc::CatalogTable log{"log", false, 0, {}, {}, {}};
    // Schemas keep this order, main then audit, in rows and in accessibility children.
    return {{"main", {people, pets, roster}}, {"audit", {log}}};
}

class SchemaTreeTest : public ::testing::Test {
protected:
    // A tree whose rows are 24 px under a 26 px header: rows start at y = 26.
    SchemaTree tree_at(double height) {
        SchemaTree tree;
        tree.rect = {0, 0, 240, height};
        tree.row_height = 24;
        tree.header_height = 26;
        return tree;
    }
    // The point halfway down the given row, at x 100 by default.
    static vorn::ui::Point in_row(std::size_t row, double x = 100) { return {x, 26 + 24.0 * row + 12}; }
};

TEST_F(SchemaTreeTest, FreshTreeShowsMainExpandedWithTablesCollapsed) {
    SchemaTree tree;
    tree.rebuild_rows(sample_catalog());
    ASSERT_FALSE(tree.rows.empty());
    EXPECT_EQ(tree.rows[0], dbc::TreeRow(SchemaTreeRow{"main"}));
    // A fresh tree expands main only, so the rows are the schema row followed by one row per
    // table.
    const auto& tables = sample_catalog()[0].tables;
    ASSERT_EQ(tree.rows.size(), 1 + tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i)
        EXPECT_EQ(tree.rows[1 + i], dbc::TreeRow(TableTreeRow{"main", tables[i].name}));
}

TEST_F(SchemaTreeTest, RowsFollowExpansionInCatalogOrder) {
    SchemaTree tree;
    // Toggles only record state; rows change at rebuild_rows. audit starts collapsed, so this
    // toggle expands it.
    tree.toggle_table("main", "people");
    tree.toggle_schema("audit");
    tree.rebuild_rows(small_catalog());
    // Column rows carry their label and a kind mark, # for Integer and T for Text; pets has a
    // column but stays collapsed.
    const std::vector<dbc::TreeRow> expected = {
        SchemaTreeRow{"main"},
        TableTreeRow{"main", "people"},
        ColumnTreeRow{"main", "people", "id  PK  INTEGER", "#"},
        ColumnTreeRow{"main", "people", "name \u00b7  TEXT", "T"},
        ColumnTreeRow{"main", "people", "note  TEXT", "T"},
        TableTreeRow{"main", "pets"},
        TableTreeRow{"main", "roster"},
        SchemaTreeRow{"audit"},
        TableTreeRow{"audit", "log"},
    };
    EXPECT_EQ(tree.rows, expected);

    // Collapsing the schema hides its tables and their columns, but the table
    // stays expanded for when the schema opens again.
    tree.toggle_schema("main");
    tree.rebuild_rows(small_catalog());
    // Left: main, audit and log.
    EXPECT_EQ(tree.rows.size(), 3u);
    EXPECT_TRUE(tree.expanded_tables.contains({"main", "people"}));
}

TEST_F(SchemaTreeTest, ColumnLabelsMarkKeysAndNotNull) {
    struct Case {
        dbc::TableColumn column;
        const char* label;
    };
    const Case cases[] = {
        {column("id", "INTEGER", true, true, dbc::ColumnKind::Integer), "id  PK  INTEGER"},
        // A key column that is also NOT NULL shows only the key mark.
        {column("code", "TEXT", false, true, dbc::ColumnKind::Text), "code  PK  TEXT"},
        {column("name", "TEXT", true, false, dbc::ColumnKind::Text), "name \u00b7  TEXT"},
        {column("note", "varchar(20)", false, false, dbc::ColumnKind::Text), "note  varchar(20)"},
    };
    for (const Case& c : cases) EXPECT_EQ(dbc::column_row_label(c.column), c.label);
}

TEST_F(SchemaTreeTest, ClickActionsDependOnRowKindAndExpanderEdge) {
    SchemaTree tree = tree_at(400);
    tree.toggle_table("main", "people");
    // Rows: main, people, its three columns, pets, roster, and audit (collapsed), 8 in all.
    tree.rebuild_rows(small_catalog());

    struct Case {
        vorn::ui::Point at;
        std::optional<TreeAction> expected;
    };
    // On a table row the expander edge lies between x 30.7 and 30.8: left of it toggles, right of
    // it opens; a schema row toggles anywhere.
    const Case cases[] = {
        {in_row(0, 5), ToggleSchema{"main"}},
        {in_row(0, 200), ToggleSchema{"main"}},
        {in_row(1, 0), ToggleTable{"main", "people"}},
        {in_row(1, 30.7), ToggleTable{"main", "people"}},
        {in_row(1, 30.8), OpenTable{"main", "people"}},
        {in_row(1, 200), OpenTable{"main", "people"}},
        {in_row(3, 10), OpenTable{"main", "people"}},  // a column row opens its table
        {in_row(7, 100), ToggleSchema{"audit"}},
        {in_row(8, 100), std::nullopt},  // past the rows
        {{100, 25.9}, std::nullopt},     // the header band
        {{-1, 40}, std::nullopt},        // left of the tree
        {{240, 40}, std::nullopt},       // right edge belongs outside
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tree.row_action_at(c.at), c.expected) << "at " << c.at.x << "," << c.at.y;
    }

    tree.scroll_rows(2);  // 8 rows, 15 fit: nothing to scroll
    EXPECT_EQ(tree.first_visible_row, 0u);
}

TEST_F(SchemaTreeTest, ClicksFollowTheScrollPosition) {
    SchemaTree tree = tree_at(26 + 24 * 3 + 10);  // three whole rows fit
    tree.toggle_schema("audit");
    tree.toggle_table("main", "people");
    tree.rebuild_rows(small_catalog());
    ASSERT_EQ(tree.visible_row_count(), 3u);
    // Nine rows: main, people, its three columns, pets, roster, audit, log.
    ASSERT_EQ(tree.rows.size(), 9u);

    tree.scroll_rows(2);
    EXPECT_EQ(tree.first_visible_row, 2u);
    // Scrolled by 2, the first band shows data row 2, people's id column, which opens people.
    EXPECT_EQ(tree.row_action_at(in_row(0)), std::optional<TreeAction>(OpenTable{"main", "people"}));
    // The fourth band is below the last whole row but still inside the rectangle.
    EXPECT_EQ(tree.row_action_at({100, 26 + 24 * 3 + 4}), std::optional<TreeAction>(OpenTable{"main", "pets"}));

    tree.scroll_rows(100);
    // The last first row is 9 rows - 3 visible = 6.
    EXPECT_EQ(tree.first_visible_row, 6u) << "stops with the last row at the bottom";
    tree.scroll_rows(-100);
    EXPECT_EQ(tree.first_visible_row, 0u);
}

TEST_F(SchemaTreeTest, VisibleRowCountIsNeverNegative) {
    SchemaTree tree = tree_at(20);  // smaller than the header
    // 20 px is below the 26 px header, so the count is 0 rather than a wrapped negative.
    EXPECT_EQ(tree.visible_row_count(), 0u);
    tree.rebuild_rows(small_catalog());
    tree.scroll_rows(1);
    EXPECT_EQ(tree.first_visible_row, 1u) << "every row is below the fold";
    tree.scroll_rows(5);
    // With none visible, the scroll limit is the row count itself, 5 here: main, people, pets,
    // roster, audit.
    EXPECT_EQ(tree.first_visible_row, tree.rows.size());
}

TEST_F(SchemaTreeTest, TogglesAndSelectionAreKeyedByName) {
    SchemaTree tree;
    tree.toggle_table("main", "people");
    tree.toggle_table("main", "people");
    // Toggling twice removes the key, so the set holds only expanded entries.
    EXPECT_TRUE(tree.expanded_tables.empty());
    tree.toggle_schema("main");
    // A fresh tree already holds main in expanded_schemas; one toggle removes it.
    EXPECT_TRUE(tree.expanded_schemas.empty());
    tree.toggle_schema("main");
    tree.toggle_table("main", "people");
    tree.select_table("main", "people");
    EXPECT_EQ(tree.selected_table, (dbc::TableKey{"main", "people"}));

    // A new catalog without the table drops its rows but keeps the state; the
    // table reappears expanded when a catalog holds it again.
    tree.rebuild_rows(dbc::Catalog{{"main", {}}});
    EXPECT_EQ(tree.rows.size(), 1u);
    tree.rebuild_rows(small_catalog());
    // Row 2 is people's first column, so people's expansion survived the catalog without it.
    EXPECT_EQ(tree.rows[2], dbc::TreeRow(ColumnTreeRow{"main", "people", "id  PK  INTEGER", "#"}));
}

TEST_F(SchemaTreeTest, NodeIdsUseTheNulSeparator) {
    const std::string id = dbc::table_node_id("main", "albums");
    // The id is db.table:, the schema, a NUL byte and the table: 9 + 4 + 1 + 6 = 20 bytes, hence
    // the explicit length, since the literal holds a NUL.
    EXPECT_EQ(id, std::string("db.table:main\0albums", 20));
    EXPECT_EQ(dbc::parse_table_node_id(id), (dbc::TableKey{"main", "albums"}));
    // Names with colons and dots survive the round trip.
    EXPECT_EQ(dbc::parse_table_node_id(dbc::table_node_id("a:b", "c.d")), (dbc::TableKey{"a:b", "c.d"}));
    EXPECT_EQ(dbc::schema_node_id("public"), "db.schema:public");
    EXPECT_EQ(dbc::parse_schema_node_id("db.schema:public"), "public");

    // Without the NUL, or with the other prefix, parsing yields nullopt.
    EXPECT_EQ(dbc::parse_table_node_id("db.table:mainalbums"), std::nullopt);
    EXPECT_EQ(dbc::parse_table_node_id("db.schema:main"), std::nullopt);
    EXPECT_EQ(dbc::parse_schema_node_id("db.table:main"), std::nullopt);
}

TEST_F(SchemaTreeTest, AccessibilityListsSchemasWithTheirTables) {
    SchemaTree tree = tree_at(400);
    tree.select_table("main", "roster");
    tree.rebuild_rows(small_catalog());
    // accessibility takes the catalog, not only the rows, so it lists the tables of collapsed
    // schemas.
    const vorn::ui::AccessNode root = tree.accessibility(small_catalog());
    EXPECT_EQ(root.id, "db.schema-tree");
    EXPECT_EQ(root.label, "Schema");
    EXPECT_EQ(root.role, vorn::ui::Role::Tree);
    ASSERT_EQ(root.children.size(), 2u);

    const vorn::ui::AccessNode& main = root.children[0];
    EXPECT_EQ(main.id, "db.schema:main");
    EXPECT_TRUE(main.states.expanded);
    ASSERT_EQ(main.children.size(), 3u);
    const vorn::ui::AccessNode* roster = root.find(dbc::table_node_id("main", "roster"));
    ASSERT_NE(roster, nullptr);
    EXPECT_EQ(roster->label, "roster");
    EXPECT_EQ(roster->description, "View");
    EXPECT_TRUE(roster->states.selected);
    EXPECT_EQ(main.children[0].description, "Table");
    // The first table is row 1, below the 26 px header: y from 26 + 24 = 50 to 74.
    EXPECT_EQ(main.children[0].rect, (vorn::ui::Rect{0, 50, 240, 74}));

    // Tables of a collapsed schema are still reachable for assistive tools.
    const vorn::ui::AccessNode& audit = root.children[1];
    EXPECT_TRUE(audit.states.collapsed);
    ASSERT_EQ(audit.children.size(), 1u);
    EXPECT_EQ(audit.children[0].id, dbc::table_node_id("audit", "log"));
}

}  // namespace
