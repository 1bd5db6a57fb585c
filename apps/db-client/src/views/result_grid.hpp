#pragma once
// The result grid: one result set as a sortable, scrollable table. The grid keeps
// only presentation state; the result is passed in to every call that reads it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <vorn_ui/geometry.hpp>

#include "engines/result.hpp"
#include "views/paint_forward.hpp"

namespace dbc {

inline constexpr char STATEMENT_EXECUTED_TEXT[] = "Statement executed.";
inline constexpr char NO_COLUMNS_TEXT[] = "Query returned no columns.";

// The text a grid cell shows: format_cell, cut to 57 characters and "…" when
// longer than 60.
std::string grid_cell_text(const CellValue& cell);

class ResultGrid {
public:
    std::optional<std::size_t> sort_column;
    bool sort_ascending = true;
    std::optional<std::size_t> hovered_row;  // display position
    std::vector<double> column_widths;
    std::vector<std::size_t> display_order;  // row indexes in shown order
    std::size_t first_visible_row = 0;       // display position of the top row
    double horizontal_scroll = 0;
    vorn::ui::Rect rect;
    double header_height = 30;
    double row_height = 26;

    // Header and row height from the current font; run at the start of every paint.
    void measure_heights(vorn::ui::TextRenderer& text);
    // Adopts a new result: heights, column widths, scroll reset, display order.
    void set_result(const QueryResult& result, vorn::ui::TextRenderer& text);
    void paint(vorn::ui::Scene& scene, vorn::ui::TextRenderer& text, const vorn::ui::Theme& theme,
               const QueryResult& result) const;

    std::optional<std::size_t> header_column_at(vorn::ui::Point p) const;
    std::optional<std::size_t> row_at(vorn::ui::Point p) const;
    // The hovered row becomes the body row under `p`, or none.
    void update_hover(vorn::ui::Point p) { hovered_row = row_at(p); }

    // Same column: flip the direction; another column: sort by it ascending.
    void toggle_sort(std::size_t column, const QueryResult& result);
    void scroll_rows(std::int64_t delta, std::size_t row_count);
    void scroll_horizontal(double delta);

    std::size_t visible_row_count() const;
    double content_width() const;
    double max_horizontal_scroll() const;
    // The horizontal scroll bar's track and thumb, present only when the
    // columns are wider than the view by more than half a pixel.
    struct ScrollBar {
        vorn::ui::Rect track;
        vorn::ui::Rect thumb;
    };
    std::optional<ScrollBar> scroll_bar() const;

private:
    void rebuild_display_order(const QueryResult& result);
};

}  // namespace dbc
