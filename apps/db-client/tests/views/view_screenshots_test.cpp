// Each view painted offscreen over the sample database, saved as PNG next to the
// test binary for a look, and checked for ink where its text belongs.
#include <gtest/gtest.h>

#include <vorn_ui/canvas.hpp>
#include <vorn_ui/colors.hpp>
#include <vorn_ui/text.hpp>
#include <vorn_ui/theme.hpp>

#include "engines/sqlite/sample.hpp"
#include "views/result_grid.hpp"
#include "views/schema_tree.hpp"
#include "views/structure_view.hpp"
#include "views/view_palette.hpp"
#include "views/views_test_support.hpp"

namespace {

using dbc::testing::ink_pixels;
using dbc::testing::rightmost_ink;
using vorn::ui::Rect;

// Each test gets its own text renderer and a fresh dark theme, so pixels can be compared against
// the theme's colours directly.
class ViewScreenshotTest : public ::testing::Test {
protected:
    vorn::ui::TextRenderer text_;
    vorn::ui::Theme theme_ = vorn::ui::Theme::dark_theme();

    // A failed save only fails an expectation, so the pixel checks after it still run and report.
    void save(const vorn::ui::Canvas& canvas, const char* name) {
        const auto saved = canvas.save_png(name);
        EXPECT_TRUE(saved.has_value()) << (saved ? "" : saved.error());
    }
};

TEST_F(ViewScreenshotTest, SchemaTree) {
    vorn::ui::Canvas canvas(260, 480);
    dbc::SchemaTree tree;
    tree.rect = {0, 0, 260, 480};
    tree.toggle_table("main", "albums");
    tree.select_table("main", "tracks");
    // A header of 26 plus 24 per row puts y on the top edge of row 9, and x = 4 sits on the
    // highlight's left edge. Both numbers are asserted further down.
    tree.pointer = {4, 26 + 24 * 9};  // the left edge of the highlight counts as inside
    const auto bg = theme_.surface;
    tree.paint(text_, canvas.begin_frame(1.0, bg), theme_, dbc::testing::sample_catalog());
    canvas.end_frame();
    save(canvas, "view_schema_tree.png");

    // The heading lies inside the header strip, to the left of x = 80.
    EXPECT_GT(ink_pixels(canvas, {14, 0, 80, tree.header_height}, bg), 30) << "SCHEMA heading";
    // Returns the pixel band of a given row: it starts below the header, moves down one row_height
    // per row and spans the full width.
    auto band = [&](std::size_t row) {
        const double top = tree.header_height + tree.row_height * static_cast<double>(row);
        return Rect{0, top, 260, top + tree.row_height};
    };
    // All rows fit, so the band just past the last row is still inside the tree and must be blank.
    ASSERT_LT(tree.rows.size(), tree.visible_row_count());
    for (std::size_t i = 0; i < tree.rows.size(); ++i) EXPECT_GT(ink_pixels(canvas, band(i), bg), 40) << "row " << i;
    EXPECT_EQ(ink_pixels(canvas, band(tree.rows.size()), bg), 0) << "nothing below the last row";

    // The selected table's highlight reaches 4 px from the right edge; other
    // table rows have no fill there.
    std::size_t selected = 0, other = 0;
    for (std::size_t i = 0; i < tree.rows.size(); ++i) {
        // Keeps the last row whose table is tracks as the selected one, and the last other table
        // row. Rows that hold something other than a TableTreeRow are skipped.
        if (const auto* t = std::get_if<dbc::TableTreeRow>(&tree.rows[i])) (t->table == "tracks" ? selected : other) = i;
    }
    const int mid = static_cast<int>(band(selected).center().y);
    // x = 254 lies just inside the point where the highlight stops, 4 px from the right edge.
    const vorn::ui::Color selection_fill = canvas.pixel(254, mid);
    EXPECT_NE(selection_fill, bg);
    EXPECT_EQ(canvas.pixel(254, static_cast<int>(band(other).center().y)), bg);
    // The row under the pointer gets the fainter hover fill.
    ASSERT_EQ(tree.row_height, 24);
    ASSERT_EQ(tree.header_height, 26);
    const vorn::ui::Color hover_fill = canvas.pixel(254, static_cast<int>(band(9).center().y));
    EXPECT_NE(hover_fill, bg);
    // The hover fill must differ from both the background and the selection fill.
    EXPECT_NE(hover_fill, selection_fill);
}

TEST_F(ViewScreenshotTest, SchemaTreeBadgeColours) {
    auto col = [](const char* name, dbc::ColumnKind kind) {
        dbc::TableColumn c;
        c.name = name;
        c.data_type = "T";
        c.kind = kind;
        return c;
    };
    // One schema holds one table with an integer, a text and a temporal column.
    const dbc::Catalog catalog{{"main",
                                {{"people",
                                  false,
                                  std::nullopt,
                                  {col("id", dbc::ColumnKind::Integer), col("first name", dbc::ColumnKind::Text),
                                   col("born", dbc::ColumnKind::Temporal)},
                                  {},
                                  {}}}}};
    vorn::ui::Canvas canvas(260, 200);
    dbc::SchemaTree tree;
    tree.rect = {0, 0, 260, 200};
    // Expanding the table lists its columns as rows under it.
    tree.toggle_table("main", "people");
    tree.paint(text_, canvas.begin_frame(1.0, theme_.surface), theme_, catalog);
    canvas.end_frame();

    // Sampled 1 px inside the badge's left edge, clear of the glyph.
    auto badge_at = [&](std::size_t row) {
        // row + 0.5 gives the vertical centre of the row.
        return canvas.pixel(35, static_cast<int>(tree.header_height + tree.row_height * (row + 0.5)));
    };
    EXPECT_EQ(badge_at(2), theme_.category_d);
    EXPECT_EQ(badge_at(3), theme_.muted_text) << "a name with a space matches no column";
    // The temporal badge is an even blend of category D and category A.
    EXPECT_EQ(badge_at(4), vorn::ui::Colors::mix(theme_.category_d, theme_.category_a, 0.5));
}

TEST_F(ViewScreenshotTest, ResultGrid) {
    const dbc::QueryResult result =
        dbc::testing::sample_query("SELECT * FROM tracks ORDER BY track_id");
    vorn::ui::Canvas canvas(640, 360);
    dbc::ResultGrid grid;
    grid.rect = {0, 0, 640, 360};
    grid.set_result(result, text_);
    // Toggling column 0 a second time flips the order set by the first toggle.
    grid.toggle_sort(0, result);
    grid.toggle_sort(0, result);  // descending
    // The pointer sits 3 px into the third body row, so the paint includes a hover fill there.
    grid.update_hover({100, grid.header_height + grid.row_height * 2 + 3});
    const dbc::ViewPalette palette = dbc::ViewPalette::from_theme(theme_);
    const auto bg = palette.surface;
    grid.paint(canvas.begin_frame(1.0, bg), text_, theme_, result);
    canvas.end_frame();
    save(canvas, "view_result_grid.png");

    const double w0 = grid.column_widths[0];
    // Header ink is measured against the header fill, not the body surface.
    EXPECT_GT(ink_pixels(canvas, {10, 2, w0 - 2, grid.header_height - 2}, palette.header_fill), 40) << "header label";
    // Numbers end 10 px left of their column's right edge.
    const Rect first_row{1, grid.header_height + 2, w0 - 1, grid.header_height + grid.row_height - 2};
    EXPECT_GT(ink_pixels(canvas, first_row, bg), 20);
    // Numbers are right-aligned: the last ink column lands within 2 px of the first column's right
    // edge minus 10.
    EXPECT_NEAR(rightmost_ink(canvas, first_row, bg), w0 - 10, 2.0);
    // Text starts at the column's left plus 10.
    const Rect name_cell{w0 + 1, first_row.y0, w0 + grid.column_widths[1] - 1, first_row.y1};
    EXPECT_GT(ink_pixels(canvas, name_cell, bg), 20);
    // Pixels 2 to 9 past the column's left edge stay blank, so text begins at the 10 px padding.
    EXPECT_EQ(ink_pixels(canvas, {w0 + 2, first_row.y0, w0 + 9, first_row.y1}, bg), 0) << "padding before text";

    // Eight columns are wider than the view: the thumb sits at the left of the track.
    const auto bar = grid.scroll_bar();
    ASSERT_TRUE(bar);
    // y = 358 is 2 px above the bottom edge, on the horizontal scroll track, and x = 5 lands on
    // the thumb.
    EXPECT_EQ(canvas.pixel(5, 358), theme_.muted_text);
    // 3 px past the thumb's right edge, the track no longer shows the thumb colour.
    EXPECT_NE(canvas.pixel(static_cast<int>(bar->thumb.x1) + 3, 358), theme_.muted_text);
}

TEST_F(ViewScreenshotTest, ResultGridWithoutRowsAndWithShortRows) {
    const dbc::ViewPalette palette = dbc::ViewPalette::from_theme(theme_);
    const auto bg = palette.surface;
    dbc::ResultGrid grid;
    grid.rect = {0, 0, 400, 300};
    vorn::ui::Canvas canvas(400, 300);

    dbc::QueryResult empty;
    empty.returned_rows = true;
    empty.columns = {"a", "b"};
    grid.set_result(empty, text_);
    // The frame is cleared to black, yet the body must match the palette surface, so the grid
    // fills its own area.
    grid.paint(canvas.begin_frame(1.0, vorn::ui::kBlack), text_, theme_, empty);
    canvas.end_frame();
    // The body bottom is the header plus as many rows as fit.
    const double body_bottom = grid.header_height + grid.row_height * static_cast<double>(grid.visible_row_count());
    // Column lines run down to the body bottom; the body holds nothing else.
    EXPECT_NE(canvas.pixel(70, static_cast<int>(body_bottom) - 2), bg);
    EXPECT_EQ(ink_pixels(canvas, {1, grid.header_height + 2, 69, body_bottom - 1}, bg), 0);
    EXPECT_EQ(ink_pixels(canvas, {71, grid.header_height + 2, 139, body_bottom - 1}, bg), 0);

    dbc::QueryResult short_rows = empty;
    // One value for two columns leaves the second cell missing.
    short_rows.rows = {{std::int64_t{1}}};
    grid.set_result(short_rows, text_);
    grid.paint(canvas.begin_frame(1.0, vorn::ui::kBlack), text_, theme_, short_rows);
    canvas.end_frame();
    // The missing cell shows "NULL" where text starts.
    const Rect missing{71, grid.header_height + 2, 139, grid.header_height + grid.row_height - 2};
    EXPECT_GT(ink_pixels(canvas, missing, bg), 20);
    // NULL starts at 80, which is the second column's left edge of 70 plus 10 padding, drawn at
    // size 13.
    EXPECT_NEAR(rightmost_ink(canvas, missing, bg), 80 + text_.measure("NULL", 13).width, 2.0);
}

TEST_F(ViewScreenshotTest, ResultGridMessagesWithoutColumns) {
    struct Case {
        bool returned_rows;
        const char* message;
    };
    // With no columns the grid shows a message instead, chosen only by whether the statement
    // returned rows.
    const Case cases[] = {{false, "Statement executed."}, {true, "Query returned no columns."}};
    for (const Case& c : cases) {
        dbc::QueryResult result;
        result.returned_rows = c.returned_rows;
        vorn::ui::Canvas canvas(400, 120);
        dbc::ResultGrid grid;
        grid.rect = {0, 0, 400, 120};
        grid.set_result(result, text_);
        grid.paint(canvas.begin_frame(1.0, vorn::ui::kBlack), text_, theme_, result);
        canvas.end_frame();

        const auto bg = theme_.surface;
        // The message starts at x = 16 and is drawn at size 14.
        const double right = 16 + text_.measure(c.message, 14).width;
        const int drawn_right = rightmost_ink(canvas, {0, 0, 400, 120}, bg);
        EXPECT_NEAR(drawn_right, right, 3.0) << c.message;
        // An empty strip left of the message means no grid outline or header band was painted.
        EXPECT_EQ(ink_pixels(canvas, {0, 0, 16, 120}, bg), 0) << "no outline or header: " << c.message;
    }
}

TEST_F(ViewScreenshotTest, StructureView) {
    vorn::ui::Canvas canvas(720, 560);
    const auto bg = theme_.surface;
    const auto bands = dbc::paint_structure(text_, canvas.begin_frame(1.0, bg), theme_, {8, 8, 712, 552},
                                            dbc::testing::sample_table("tracks"));
    canvas.end_frame();
    save(canvas, "view_structure.png");

    // The title lies in the top 20 px of the rect.
    EXPECT_GT(ink_pixels(canvas, {12, 8, 300, 8 + 20}, bg), 100) << "title";
    ASSERT_EQ(bands.size(), 3u);
    for (const auto& band : bands) {
        // Each section label sits in the 14 px just above the top of its header band.
        EXPECT_GT(ink_pixels(canvas, {8, band.header_band.y0 - 14, 120, band.header_band.y0}, bg), 20) << band.label;
        EXPECT_GT(ink_pixels(canvas, band.rows, bg), 200) << band.label;
    }
}

}  // namespace
