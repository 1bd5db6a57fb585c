/*
 * Tests for the structure view's builders and its painter. structure_sections turns a CatalogTable
 * into labelled sections of rows, where each row is a list of cells placed at fixed x offsets with
 * a tone, plus stripe and badge flags. structure_title sums the table up in one line.
 * paint_structure draws the sections into a scene and returns the rectangles it used for each one.
 * Tables come either from the shared sample catalog or are built inline with the column helper.
 */
#include <gtest/gtest.h>

#include <vorn_ui/canvas.hpp>
#include <vorn_ui/text.hpp>
#include <vorn_ui/theme.hpp>

#include "views/structure_view.hpp"
#include "views/views_test_support.hpp"

namespace {

using dbc::CatalogTable;
using dbc::StructureCell;
using dbc::StructureTone;
using dbc::testing::sample_table;

// Returns the section labels in order, so a whole layout can be compared as one vector.
std::vector<std::string> labels(const std::vector<dbc::StructureSection>& sections) {
    std::vector<std::string> out;
    for (const auto& s : sections) out.push_back(s.label);
    return out;
}

// Builds an INTEGER column. not_null defaults to false, so most callers only say whether the
// column is part of the primary key.
dbc::TableColumn column(std::string name, bool pk, bool not_null = false) {
    dbc::TableColumn c;
    c.name = std::move(name);
    c.data_type = "INTEGER";
    c.kind = dbc::ColumnKind::Integer;
    c.primary_key = pk;
    c.not_null = not_null;
    return c;
}

TEST(StructureViewTest, SectionsAppearOnlyWithRows) {
    // This table has no foreign keys and no indexes; each of the two copies below adds exactly one
    // of them.
    CatalogTable plain{"plain", false, std::nullopt, {column("a", false)}, {}, {}};
    CatalogTable with_fk = plain;
    with_fk.foreign_keys = {{"a", "other", "id"}};
    CatalogTable with_index = plain;
    with_index.indexes = {{"idx_a", false, {"a"}}};

    struct Case {
        const char* name;
        // A reference is enough here: sample tables live in the static sample catalog, and the
        // local tables outlive the array.
        const CatalogTable& table;
        std::vector<std::string> sections;
    };
    const Case cases[] = {
        {"sample table with key, foreign keys and indexes", sample_table("tracks"), {"COLUMNS", "KEYS", "INDEXES"}},
        {"sample view", sample_table("track_catalog"), {"COLUMNS"}},
        {"sample table with a key and no index", sample_table("artists"), {"COLUMNS", "KEYS"}},
        {"no key, no index", plain, {"COLUMNS"}},
        {"foreign key only", with_fk, {"COLUMNS", "KEYS"}},
        {"index only", with_index, {"COLUMNS", "INDEXES"}},
    };
    // Streaming the case name marks which row of the table failed.
    for (const Case& c : cases) EXPECT_EQ(labels(dbc::structure_sections(c.table)), c.sections) << c.name;
}

TEST(StructureViewTest, TitleShowsRowCountOnlyWhenKnown) {
    // The 0 arguments convert to false, so none of the four columns is a key.
    CatalogTable orders{"orders", false, std::nullopt, {column("a", 0), column("b", 0), column("c", 0), column("d", 0)}, {}, {}};
    // The format is the name, three spaces, then the column count in parentheses.
    EXPECT_EQ(dbc::structure_title(orders), "orders   (4 columns)");
    orders.row_count = 120;
    EXPECT_EQ(dbc::structure_title(orders), "orders   (4 columns, 120 rows)");
    // Zero is still shown, so a known empty table reads differently from a table with no count.
    orders.row_count = 0;
    EXPECT_EQ(dbc::structure_title(orders), "orders   (4 columns, 0 rows)");
}

TEST(StructureViewTest, ColumnRowsCarryNullKeyAndDefault) {
    dbc::TableColumn id = column("id", true, true);
    dbc::TableColumn note;
    note.name = "note";
    note.data_type = "TEXT";
    note.kind = dbc::ColumnKind::Text;
    dbc::TableColumn price = column("price", false, true);
    price.default_value = "0.99";
    // Column cells sit at x 0 (name), 200 (type), 360 (nullability), 430 (key) and 510 (default).
    // A cell with nothing to show is left out rather than drawn empty.
    const CatalogTable t{"t", false, 1, {id, note, price}, {}, {}};

    const auto sections = dbc::structure_sections(t);
    const auto& rows = sections[0].rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].cells, (std::vector<StructureCell>{{0, "id", StructureTone::Text},
                                                          {200, "INTEGER", StructureTone::Muted},
                                                          {360, "NOT NULL", StructureTone::CategoryC},
                                                          {430, "PK", StructureTone::CategoryB}}));
    // Nullable without default: "nullable" and nothing under Key or Default.
    EXPECT_EQ(rows[1].cells, (std::vector<StructureCell>{{0, "note", StructureTone::Text},
                                                          {200, "TEXT", StructureTone::Muted},
                                                          {360, "nullable", StructureTone::Muted}}));
    // price is not a key, yet its default still sits at the default offset, 510.
    EXPECT_EQ(rows[2].cells.back(), (StructureCell{510, "0.99", StructureTone::Muted}));
    EXPECT_EQ(rows[1].badge, dbc::ColumnKind::Text);
    // Here the first column row is plain, the second striped and the third plain.
    EXPECT_FALSE(rows[0].striped);
    EXPECT_TRUE(rows[1].striped);
    EXPECT_FALSE(rows[2].striped);
}

TEST(StructureViewTest, KeysAndIndexesRows) {
    CatalogTable t{"line_items", false, std::nullopt, {column("order_id", true), column("line", true), column("sku", false)}, {}, {}};
    // Two primary-key columns and two foreign keys make four key rows, with the primary-key rows
    // first.
    t.foreign_keys = {{"order_id", "orders", "id"}, {"sku", "products", "sku"}};
    t.indexes = {{"idx_pair", true, {"order_id", "sku"}}, {"idx_sku", false, {"sku"}}};
    const auto sections = dbc::structure_sections(t);
    ASSERT_EQ(labels(sections), (std::vector<std::string>{"COLUMNS", "KEYS", "INDEXES"}));

    const auto& keys = sections[1].rows;
    ASSERT_EQ(keys.size(), 4u);
    // A composite primary key: one striped row per key column, foreign keys unfilled.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(keys[i].striped);
        EXPECT_EQ(keys[i].cells[0], (StructureCell{0, "PRIMARY KEY", StructureTone::CategoryB}));
        // Primary-key rows put an em dash in the reference cell, at the same 360 offset where
        // foreign-key rows show table.column.
        EXPECT_EQ(keys[i].cells[2], (StructureCell{360, "\u2014", StructureTone::Muted}));
    }
    EXPECT_EQ(keys[1].cells[1].text, "line");
    EXPECT_FALSE(keys[3].striped);
    // Foreign-key rows use a different category tone from primary-key rows. They put the local
    // column at 220 and the target as table.column.
    EXPECT_EQ(keys[3].cells, (std::vector<StructureCell>{{0, "FOREIGN KEY", StructureTone::CategoryD},
                                                          {220, "sku", StructureTone::Text},
                                                          {360, "products.sku", StructureTone::Muted}}));

    const auto& indexes = sections[2].rows;
    ASSERT_EQ(indexes.size(), 2u);
    // Index cells hold the name at 0, uniqueness at 240, and the indexed columns at 330, in index
    // order and joined by a comma and a space.
    EXPECT_EQ(indexes[0].cells, (std::vector<StructureCell>{{0, "idx_pair", StructureTone::Text},
                                                             {240, "UNIQUE", StructureTone::CategoryA},
                                                             {330, "order_id, sku", StructureTone::Muted}}));
    // A non-unique index shows an em dash where UNIQUE would be.
    EXPECT_EQ(indexes[1].cells[1], (StructureCell{240, "\u2014", StructureTone::Muted}));
    // The first index row is plain and the second striped.
    EXPECT_FALSE(indexes[0].striped);
    EXPECT_TRUE(indexes[1].striped);
}

TEST(StructureViewTest, PaintStacksSectionsDownward) {
    vorn::ui::Canvas canvas(700, 700);
    vorn::ui::TextRenderer text;
    const vorn::ui::Theme theme = vorn::ui::Theme::dark_theme();
    vorn::ui::Scene& scene = canvas.begin_frame(1.0, theme.surface);
    // The rect reads as x0, y0, x1, y1, as the header band's right edge of 690 below shows.
    const auto bands = dbc::paint_structure(text, scene, theme, {10, 10, 690, 690}, sample_table("tracks"));
    canvas.end_frame();

    ASSERT_EQ(bands.size(), 3u);
    // Row height is the measured height of "Ag" at size 12.5 plus 10, but never under 26. Each
    // column of the sample table takes one row.
    const double row_h = std::max(text.measure("Ag", 12.5).height + 10, 26.0);
    EXPECT_NEAR(bands[0].rows.height(), row_h * sample_table("tracks").columns.size(), 1e-9);
    for (std::size_t i = 1; i < bands.size(); ++i) {
        // The next section's label starts one section gap below the previous rows.
        EXPECT_GT(bands[i].header_band.y0, bands[i - 1].rows.y1 + 18);
    }
    // The header band spans the full width of the given rect, from 10 to 690.
    EXPECT_EQ(bands[0].header_band.x0, 10);
    EXPECT_EQ(bands[0].header_band.x1, 690);
}

}  // namespace
