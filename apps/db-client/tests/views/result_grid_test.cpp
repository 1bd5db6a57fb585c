/*
 * Checks the result grid's column widths, sort orders, header-click sorting, vertical and
 * horizontal scrolling, hit tests and cell truncation. Each test builds a QueryResult, hands it to
 * set_result with the fixture's TextRenderer, and reads the grid's public fields and queries. Sort
 * orders are lists of data-row indexes in display order. Expected widths are measured with the
 * same renderer, so they do not depend on a font's exact metrics.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <vorn_ui/text.hpp>

#include "views/cell_order.hpp"
#include "views/result_grid.hpp"

namespace {

using dbc::CellValue;
using dbc::NullCell;
using dbc::QueryResult;
using dbc::ResultGrid;
using Order = std::vector<std::size_t>;

// Marks the result as row-returning; every test result here is built through this helper.
QueryResult result_of(std::vector<std::string> columns, std::vector<dbc::Row> rows) {
    QueryResult r;
    r.columns = std::move(columns);
    r.rows = std::move(rows);
    r.returned_rows = true;
    return r;
}

// One column named v, one cell per row, for the sort cases.
QueryResult one_column(std::vector<CellValue> cells) {
    std::vector<dbc::Row> rows;
    for (CellValue& c : cells) rows.push_back({std::move(c)});
    return result_of({"v"}, std::move(rows));
}

std::string repeat(const std::string& unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
}

class ResultGridTest : public ::testing::Test {
protected:
    vorn::ui::TextRenderer text_;

    // Measures at size 13, the size the expected column widths below are derived from.
    double measure(const std::string& s) { return text_.measure(s, 13).width; }
};

TEST_F(ResultGridTest, WidthsComeFromHeaderAndSampledCells) {
    const std::string long_header = repeat("wide_header_", 5);
    // A header's width is its measured text plus 36; sixty characters of it must exceed the 360
    // cap.
    const double header_w = measure(long_header) + 36;
    ASSERT_GT(header_w, 360) << "the header must be wider than the sampled bound";

    const std::string forty = repeat("x", 40);
    // A sampled cell adds 20 to its measured text; forty x's land between the 70 minimum and the
    // 360 cap, so neither bound hides the rule.
    const double forty_w = measure(forty) + 20;
    ASSERT_LT(forty_w, 360);
    ASSERT_GT(forty_w, 70);

    struct Case {
        const char* name;
        QueryResult result;
        std::vector<double> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"narrow cells keep the minimum", result_of({"a"}, {{std::int64_t{1}}, {NullCell{}}}), {70}});
    cases.push_back({"a long header keeps its width beyond 360",
                     result_of({long_header}, {{std::string("short")}}), {header_w}});
    // Once a cell is wider than the header, the width is capped at 360, even though the header
    // alone would be wider.
    cases.push_back({"a sampled cell wider than the header caps it at 360",
                     result_of({long_header}, {{repeat("W", 40)}}), {360}});
    // The 30 W's past the 40th character are not measured, so the width equals that of forty x's.
    cases.push_back({"a cell is measured by its first 40 characters",
                     result_of({"a"}, {{forty + repeat("W", 30)}}), {forty_w}});
    {
        // Only the first 60 rows are sampled.
        std::vector<dbc::Row> rows(60, dbc::Row{std::string("x")});
        rows.push_back({forty});
        cases.push_back({"row 61 is not sampled", result_of({"a"}, std::move(rows)), {70}});
    }
    // Row one lacks column b and row two has a third cell; neither breaks the widths, and column b
    // takes the forty-character cell.
    cases.push_back({"short rows and extra cells are tolerated",
                     result_of({"a", "b"}, {{std::string("x")}, {std::string("y"), forty, forty}}), {70, forty_w}});

    for (Case& c : cases) {
        ResultGrid grid;
        grid.set_result(c.result, text_);
        ASSERT_EQ(grid.column_widths.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(grid.column_widths[i], c.expected[i], 1e-9) << c.name << " column " << i;
    }
}

TEST_F(ResultGridTest, SortOrders) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        QueryResult result;
        Order ascending;
        Order descending;
    };
    // Ascending {10, 9, NULL} puts NULL (row 2) first, then 9 and 10: {2, 1, 0}. Equal keys keep
    // data order in both directions, so b, A, a gives {0, 1, 2} descending rather than a reversal.
    const Case cases[] = {
        {"nulls first, numbers numerically",
         one_column({std::int64_t{10}, std::int64_t{9}, NullCell{}}), {2, 1, 0}, {0, 1, 2}},
        {"text case-insensitive, equal texts keep data order",
         one_column({std::string("b"), std::string("A"), std::string("a")}), {1, 2, 0}, {0, 1, 2}},
        {"number pairs numerically, other pairs by lower-cased text",
         one_column({std::int64_t{10}, 9.5, std::string("Zeta"), std::string("alpha")}), {1, 0, 3, 2}, {2, 3, 0, 1}},
        {"ints and floats compare as numbers", one_column({2.5, std::int64_t{2}, std::int64_t{-3}}), {2, 1, 0},
         {0, 1, 2}},
        {"full Unicode lower-casing",
         one_column({std::string("\u00e9clair"), std::string("\u00c9clair"), std::string("b")}), {2, 0, 1},
         {0, 1, 2}},
        {"lower-cased text compares bytewise, prefix first",
         one_column({std::string("abc"), std::string("AB"), std::string("a\u00ff"), std::string("ab")}),
         {1, 3, 0, 2}, {2, 0, 1, 3}},
        {"NaN equals every number", one_column({nan, std::int64_t{1}}), {0, 1}, {0, 1}},
        {"blobs by their display text", one_column({dbc::BlobCell{20}, dbc::BlobCell{100}}), {1, 0}, {0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dbc::sorted_row_order(c.result, 0, true), c.ascending) << c.name;
        EXPECT_EQ(dbc::sorted_row_order(c.result, 0, false), c.descending) << c.name;
    }
}

TEST_F(ResultGridTest, MissingCellsSortAsNulls) {
    const QueryResult r = result_of({"a", "b"}, {{std::int64_t{1}, std::int64_t{5}},
                                                 {std::int64_t{2}},
                                                 {std::int64_t{3}, NullCell{}},
                                                 {std::int64_t{4}, std::int64_t{-1}}});
    // Row 1 has no cell in column b and sorts like row 2's NULL. Ascending, the two nulls lead in
    // data order, then -1 and 5: {1, 2, 3, 0}. Descending, they trail: {0, 3, 1, 2}.
    EXPECT_EQ(dbc::sorted_row_order(r, 1, true), (Order{1, 2, 3, 0}));
    EXPECT_EQ(dbc::sorted_row_order(r, 1, false), (Order{0, 3, 1, 2}));
    // A sort column past the columns leaves the data order.
    EXPECT_EQ(dbc::sorted_row_order(r, 2, true), (Order{0, 1, 2, 3}));
}

TEST_F(ResultGridTest, HeaderClicksCycleAscendingDescendingAscending) {
    const QueryResult r = result_of({"id", "name"}, {{std::int64_t{10}, std::string("b")},
                                                     {std::int64_t{9}, std::string("A")},
                                                     {NullCell{}, std::string("a")}});
    ResultGrid grid;
    grid.rect = {100, 50, 700, 400};
    grid.set_result(r, text_);
    EXPECT_EQ(grid.display_order, (Order{0, 1, 2}));

    const double first_w = grid.column_widths[0];
    // The grid starts at x 100, y 50; points 5 px down lie in the header band, and each column
    // starts where the previous one's width ends.
    const vorn::ui::Point on_id{100 + 1, 50 + 5};
    const vorn::ui::Point on_name{100 + first_w + 1, 50 + 5};
    const vorn::ui::Point beside{100 + grid.content_width() + 5, 50 + 5};
    EXPECT_EQ(grid.header_column_at(on_id), 0u);
    EXPECT_EQ(grid.header_column_at(on_name), 1u);
    EXPECT_EQ(grid.header_column_at(beside), std::nullopt);
    EXPECT_EQ(grid.header_column_at({101, 50 + grid.header_height}), std::nullopt) << "body, not header";

    // Ascending by id puts the NULL row 2 first: {2, 1, 0}.
    const std::pair<bool, Order> clicks[] = {{true, {2, 1, 0}}, {false, {0, 1, 2}}, {true, {2, 1, 0}}};
    for (const auto& [ascending, order] : clicks) {
        grid.toggle_sort(*grid.header_column_at(on_id), r);
        EXPECT_EQ(grid.sort_column, 0u);
        EXPECT_EQ(grid.sort_ascending, ascending);
        EXPECT_EQ(grid.display_order, order);
    }
    // Switching to another column starts it ascending: A, a, b gives {1, 2, 0}.
    grid.toggle_sort(1, r);
    EXPECT_TRUE(grid.sort_ascending);
    EXPECT_EQ(grid.display_order, (Order{1, 2, 0}));

    // The sort survives a new result; a sort column the new result lacks shows data order.
    grid.set_result(r, text_);
    // set_result kept the sort column and direction and sorted the new rows again.
    EXPECT_EQ(grid.display_order, (Order{1, 2, 0}));
    grid.set_result(result_of({"only"}, {{std::int64_t{2}}, {std::int64_t{1}}}), text_);
    // sort_column itself stays 1.
    EXPECT_EQ(grid.sort_column, 1u);
    EXPECT_EQ(grid.display_order, (Order{0, 1}));
}

TEST_F(ResultGridTest, VerticalScrollClampsToTheLastPage) {
    std::vector<dbc::Row> rows;
    for (int i = 0; i < 12; ++i) rows.push_back({std::int64_t{i}});
    const QueryResult r = result_of({"n"}, rows);

    ResultGrid grid;
    grid.set_result(r, text_);
    // The extra 3 px do not make a sixth row: only whole rows count as visible.
    grid.rect = {0, 0, 300, grid.header_height + 5 * grid.row_height + 3};
    ASSERT_EQ(grid.visible_row_count(), 5u);

    grid.scroll_rows(3, r.rows.size());
    EXPECT_EQ(grid.first_visible_row, 3u);
    grid.scroll_rows(100, r.rows.size());
    // With 12 rows and 5 visible, the last first row is 12 - 5 = 7.
    EXPECT_EQ(grid.first_visible_row, 7u);
    grid.scroll_rows(-2, r.rows.size());
    EXPECT_EQ(grid.first_visible_row, 5u);
    grid.scroll_rows(-100, r.rows.size());
    EXPECT_EQ(grid.first_visible_row, 0u);
    // Extreme deltas clamp like any other.
    grid.scroll_rows(3, r.rows.size());
    grid.scroll_rows(std::numeric_limits<std::int64_t>::max(), r.rows.size());
    EXPECT_EQ(grid.first_visible_row, 7u);
    grid.scroll_rows(std::numeric_limits<std::int64_t>::min(), r.rows.size());
    EXPECT_EQ(grid.first_visible_row, 0u);

    // The row count is passed with each call; with 3 or 0 rows, fewer than fit, the position stays
    // 0.
    grid.scroll_rows(4, 3);  // fewer rows than fit
    EXPECT_EQ(grid.first_visible_row, 0u);
    grid.scroll_rows(4, 0);
    EXPECT_EQ(grid.first_visible_row, 0u);

    // A new result resets the scroll position.
    grid.scroll_rows(4, r.rows.size());
    grid.set_result(r, text_);
    EXPECT_EQ(grid.first_visible_row, 0u);
}

TEST_F(ResultGridTest, RowHitsFollowScrollAndStopAtTheData) {
    std::vector<dbc::Row> rows;
    for (int i = 0; i < 8; ++i) rows.push_back({std::int64_t{i}});
    const QueryResult r = result_of({"n"}, rows);
    ResultGrid grid;
    grid.set_result(r, text_);
    grid.rect = {10, 20, 310, 20 + grid.header_height + 5 * grid.row_height};
    const double body = 20 + grid.header_height;
    // One pixel into the k-th visible row band.
    auto row_y = [&](int k) { return body + grid.row_height * k + 1; };

    EXPECT_EQ(grid.row_at({50, body - 1}), std::nullopt) << "header";
    EXPECT_EQ(grid.row_at({50, row_y(0)}), 0u);
    EXPECT_EQ(grid.row_at({50, row_y(4)}), 4u);
    EXPECT_EQ(grid.row_at({50, row_y(5)}), std::nullopt) << "below the visible rows";
    EXPECT_EQ(grid.row_at({9, row_y(0)}), std::nullopt) << "left of the grid";
    // x 310 is the rect's right edge and still hits, unlike the schema tree, whose right edge lies
    // outside.
    EXPECT_EQ(grid.row_at({310, row_y(0)}), 0u) << "the right edge is inclusive";

    grid.scroll_rows(10, r.rows.size());
    // Eight rows with five visible stop the scroll at 3, so band 4 is data row 7.
    EXPECT_EQ(grid.first_visible_row, 3u);
    EXPECT_EQ(grid.row_at({50, row_y(4)}), 7u);

    // A shorter result leaves positions past its rows unmatched.
    const QueryResult shorter = result_of({"n"}, {{std::int64_t{1}}, {std::int64_t{2}}});
    // set_result also resets the scroll, so band 1 is row 1 of the two.
    grid.set_result(shorter, text_);
    EXPECT_EQ(grid.row_at({50, row_y(1)}), 1u);
    EXPECT_EQ(grid.row_at({50, row_y(2)}), std::nullopt);

    grid.update_hover({50, row_y(1)});
    EXPECT_EQ(grid.hovered_row, 1u);
    grid.update_hover({50, body - 1});
    EXPECT_EQ(grid.hovered_row, std::nullopt);
}

TEST_F(ResultGridTest, HorizontalScrollAndScrollBar) {
    const QueryResult r = result_of({"a", "b", "c"}, {});
    ResultGrid grid;
    grid.set_result(r, text_);
    ASSERT_EQ(grid.content_width(), 210);

    struct Case {
        double view_width;
        double max_scroll;
        bool bar;
    };
    // The bar appears only when the overflow exceeds half a pixel: 0.5 shows none, 0.6 shows one.
    const Case cases[] = {{300, 0, false}, {210, 0, false}, {209.5, 0.5, false}, {209.4, 0.6, true}, {100, 110, true}};
    for (const Case& c : cases) {
        grid.rect = {0, 0, c.view_width, 200};
        EXPECT_NEAR(grid.max_horizontal_scroll(), c.max_scroll, 1e-9) << c.view_width;
        EXPECT_EQ(grid.scroll_bar().has_value(), c.bar) << c.view_width;
    }

    grid.rect = {0, 0, 100, 200};
    grid.scroll_horizontal(40);
    EXPECT_EQ(grid.horizontal_scroll, 40);
    grid.scroll_horizontal(500);
    // Clamped to the maximum, 210 - 100 = 110; x 0 then lands at content x 110, inside column b's
    // span from 70 to 140.
    EXPECT_EQ(grid.horizontal_scroll, 110);
    auto bar = grid.scroll_bar();
    ASSERT_TRUE(bar);
    // The thumb is the view width squared over the content width: 100 * 100 / 210, about 47.6.
    EXPECT_NEAR(bar->thumb.width(), 100 * 100 / 210.0, 1e-9);
    EXPECT_NEAR(bar->thumb.x1, 100, 1e-9) << "fully scrolled: the thumb reaches the right end";
    // The track is a 3 px band ending 1 px above the bottom of the 200 px rect.
    EXPECT_EQ(bar->track, (vorn::ui::Rect{0, 196, 100, 199}));
    // Scrolled columns shift the header hit test.
    EXPECT_EQ(grid.header_column_at({0, 5}), 1u);
    grid.scroll_horizontal(-1000);
    EXPECT_EQ(grid.horizontal_scroll, 0);

    // A very wide result still gets a thumb of 8 % of the view.
    std::vector<std::string> many(200, "c");
    grid.set_result(result_of(many, {}), text_);
    bar = grid.scroll_bar();
    ASSERT_TRUE(bar);
    // 200 columns make content 14000 wide, so a proportional thumb would be about 0.7 px; it is
    // held at 8 % of the 100 px view.
    EXPECT_NEAR(bar->thumb.width(), 8, 1e-9);
    EXPECT_NEAR(bar->thumb.x0, 0, 1e-9);
}

TEST_F(ResultGridTest, CellTextIsCutAfterSixtyCharacters) {
    struct Case {
        std::string cell;
        std::string shown;
    };
    const Case cases[] = {
        {repeat("a", 60), repeat("a", 60)},
        {repeat("a", 61), repeat("a", 57) + "\u2026"},
        {repeat("\u00e9", 61), repeat("\u00e9", 57) + "\u2026"},  // characters, not bytes
        {repeat("\u00e9", 60), repeat("\u00e9", 60)},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(dbc::grid_cell_text(CellValue{c.cell}), c.shown);
    EXPECT_EQ(dbc::grid_cell_text(CellValue{NullCell{}}), "NULL");
}

}  // namespace
