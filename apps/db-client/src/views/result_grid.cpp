/*
 * Sizes, scrolls, hit-tests and paints a result table whose rows appear through display_order, a
 * permutation that sorted_row_order builds from the sort column and direction. set_result measures
 * heights, derives column widths from the header names and a sample of rows, resets scrolling and
 * rebuilds the order; toggle_sort only rebuilds the order. Hit tests and painting turn a vertical
 * offset into a display position by adding first_visible_row. Painting then maps that position to
 * a row index through display_order. The result is never stored, so each reading call takes it as
 * a parameter.
 */
#include "views/result_grid.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <vorn_ui/scene.hpp>
#include <vorn_ui/text.hpp>
#include <vorn_ui/theme.hpp>

#include "views/cell_order.hpp"
#include "views/row_scroll.hpp"
#include "views/text_cut.hpp"
#include "views/view_palette.hpp"

namespace dbc {

using vorn::ui::Color;
using vorn::ui::Point;
using vorn::ui::Rect;

namespace {

constexpr double kFontPx = 13;
constexpr double kMinColumnWidth = 70;
constexpr double kMaxSampledWidth = 360;
constexpr double kCellPadding = 10;
constexpr double kSortMarkerRoom = 16;
constexpr std::size_t kSampledRows = 60;
// Sizing measures only the first 40 characters of a cell, while 60 can be shown. A column sized
// from a long cell can therefore be narrower than its text, which is drawn with the column's inner
// width as its limit.
constexpr std::size_t kMeasuredChars = 40;
constexpr std::size_t kShownChars = 60;
constexpr vorn::ui::Stroke kLine{1.0, vorn::ui::LineCap::Butt, vorn::ui::LineJoin::Miter, 4.0};

bool is_number(const CellValue& cell) {
    const CellTag tag = cell_tag(cell);
    return tag == CellTag::Int || tag == CellTag::Float;
}

// Returned for cells past the end of a short row, so they paint in the null colour. The value is
// static, so the returned reference stays valid.
const CellValue& null_cell() {
    static const CellValue null = NullCell{};
    return null;
}

}  // namespace

// The text is formatted first and cut afterwards, so the 60-character limit applies to what is
// displayed, not to the raw value.
std::string grid_cell_text(const CellValue& cell) { return cut_with_ellipsis(format_cell(cell), kShownChars); }

void ResultGrid::measure_heights(vorn::ui::TextRenderer& text) {
    const double h = text.measure("Ag", kFontPx).height;
    // Rows get 8 pixels and the header 12 pixels above the text height, never less than 26 and 30.
    // Text 15 high gives 26 and 30; text 20 high gives 28 and 32.
    row_height = std::max(h + 8, 26.0);
    header_height = std::max(h + 12, 30.0);
}

void ResultGrid::set_result(const QueryResult& result, vorn::ui::TextRenderer& text) {
    measure_heights(text);

    const std::size_t columns = result.columns.size();
    // Each column starts at its header width: label width plus padding on both sides plus room for
    // the sort arrow, at least 70. A 50-pixel name gives 50 + 20 + 16 = 86.
    column_widths.assign(columns, kMinColumnWidth);
    for (std::size_t c = 0; c < columns; ++c) {
        const double w = text.measure(result.columns[c], kFontPx).width + 2 * kCellPadding + kSortMarkerRoom;
        column_widths[c] = std::max(w, kMinColumnWidth);
    }
    // Widths come from a sample so that a large result adopts in constant time.
    const std::size_t sampled = std::min(result.rows.size(), kSampledRows);
    // Only the first 60 rows in result order are sampled, whatever the current sort.
    for (std::size_t r = 0; r < sampled; ++r) {
        const Row& row = result.rows[r];
        // A row shorter or longer than the column list is measured only over the columns that both
        // share.
        for (std::size_t c = 0; c < std::min(row.size(), columns); ++c) {
            const std::string shown = format_cell(row[c]);
            const double measured = text.measure(first_chars(shown, kMeasuredChars), kFontPx).width;
            const double w = std::max(measured + 2 * kCellPadding, kMinColumnWidth);
            // A cell wider than the current width replaces it with its own width, capped at 360.
            // An 80-pixel text asks for 80 + 20 = 100.
            if (w > column_widths[c]) column_widths[c] = std::min(w, kMaxSampledWidth);
        }
    }

    // Both scroll offsets return to zero because they describe the previous result. The sort
    // column and direction carry over, and the new order is built with them.
    first_visible_row = 0;
    horizontal_scroll = 0;
    rebuild_display_order(result);
}

void ResultGrid::rebuild_display_order(const QueryResult& result) {
    display_order = sorted_row_order(result, sort_column, sort_ascending);
}

void ResultGrid::toggle_sort(std::size_t column, const QueryResult& result) {
    if (sort_column == column) {
        sort_ascending = !sort_ascending;
    } else {
        sort_column = column;
        sort_ascending = true;
    }
    rebuild_display_order(result);
}

std::size_t ResultGrid::visible_row_count() const {
    return rows_fitting(rect.height(), header_height, row_height);
}

double ResultGrid::content_width() const {
    double sum = 0;
    for (double w : column_widths) sum += w;
    return sum;
}

// Zero when all columns fit, which pins the horizontal scroll at 0.
double ResultGrid::max_horizontal_scroll() const { return std::max(content_width() - rect.width(), 0.0); }

void ResultGrid::scroll_rows(std::int64_t delta, std::size_t row_count) {
    first_visible_row = scrolled_first_row(first_visible_row, delta, row_count, visible_row_count());
}

void ResultGrid::scroll_horizontal(double delta) {
    // A NaN or infinite delta is ignored. Otherwise the offset stays between 0 and the maximum;
    // 900 pixels of columns in a 600-wide view clamps it to 0..300.
    if (!std::isfinite(delta)) return;
    horizontal_scroll = std::clamp(horizontal_scroll + delta, 0.0, max_horizontal_scroll());
}

std::optional<ResultGrid::ScrollBar> ResultGrid::scroll_bar() const {
    const double max_scroll = max_horizontal_scroll();
    // The comparison is negated so that a NaN maximum also hides the bar.
    if (!(max_scroll > 0.5)) return std::nullopt;
    const double view_w = rect.width();
    const Rect track{rect.x0, rect.y1 - 4, rect.x1, rect.y1 - 1};
    // The thumb takes the view-to-content share of the track, never less than 8 percent. A 600
    // view over 900 of content gives a 400-wide thumb; at scroll 150 of 300 it starts 100 pixels
    // in.
    const double ratio = std::clamp(view_w / content_width(), 0.08, 1.0);
    const double thumb_w = view_w * ratio;
    const double thumb_x = rect.x0 + (horizontal_scroll / max_scroll) * (view_w - thumb_w);
    return ScrollBar{track, {thumb_x, track.y0, thumb_x + thumb_w, track.y1}};
}

std::optional<std::size_t> ResultGrid::header_column_at(Point p) const {
    // Only points inside the header band and the grid's horizontal span count. Columns are then
    // walked from the scrolled left edge, and a point right of the last column gives none.
    if (!(p.y >= rect.y0 && p.y < rect.y0 + header_height && p.x >= rect.x0 && p.x <= rect.x1)) return std::nullopt;
    double left = rect.x0 - horizontal_scroll;
    for (std::size_t i = 0; i < column_widths.size(); ++i) {
        if (p.x >= left && p.x < left + column_widths[i]) return i;
        left += column_widths[i];
    }
    return std::nullopt;
}

std::optional<std::size_t> ResultGrid::row_at(Point p) const {
    if (!(p.y >= rect.y0 + header_height && p.x >= rect.x0 && p.x <= rect.x1)) return std::nullopt;
    // The offset below the header is divided by the row height and floored; 60 pixels down with
    // 26-pixel rows gives window row 2.
    const double k = std::max(std::floor((p.y - rect.y0 - header_height) / row_height), 0.0);
    if (!(k < static_cast<double>(visible_row_count()))) return std::nullopt;
    const std::size_t position = static_cast<std::size_t>(k) + first_visible_row;
    // The value returned is a display position, not a row index; reaching the row goes through
    // display_order, as paint does.
    if (position >= display_order.size()) return std::nullopt;
    return position;
}

void ResultGrid::paint(vorn::ui::Scene& scene, vorn::ui::TextRenderer& text, const vorn::ui::Theme& theme,
                       const QueryResult& result) const {
    const ViewPalette palette = ViewPalette::from_theme(theme);
    const Rect& r = rect;
    scene.fill_rect(r, palette.surface);

    if (result.columns.empty()) {
        // With no columns, returned_rows picks the message, and this path returns before the
        // border is drawn.
        const char* message = result.returned_rows ? NO_COLUMNS_TEXT : STATEMENT_EXECUTED_TEXT;
        text.draw_text(scene, message, r.x0 + 16, r.y0 + 16, 14, theme.muted_text);
        return;
    }

    const double left = r.x0 - horizontal_scroll;
    const double body_top = r.y0 + header_height;
    const std::size_t visible = visible_row_count();
    // The body ends at the last visible row or at the grid's bottom, whichever is higher, so the
    // column lines stop there.
    const double body_bottom = std::min(body_top + static_cast<double>(visible) * row_height, r.y1);
    const double content_right = std::min(left + content_width(), r.x1);
    // Columns are walked over the width list; a result with more names than
    // widths (never adopted) draws only the measured ones.
    const std::size_t columns = std::min(column_widths.size(), result.columns.size());

    {
        // Header and rows draw inside a clip to the grid rectangle, so partly scrolled columns are
        // cut at its edges. The clip ends with this block.
        auto clip = vorn::ui::ScopedLayer::clip(scene, r);
        scene.fill_rect({r.x0, r.y0, r.x1, body_top}, palette.header_fill);

        double x = left;
        for (std::size_t c = 0; c < columns; x += column_widths[c], ++c) {
            const double w = column_widths[c];
            // Columns wholly left of the view are skipped but still advance x through the loop's
            // increment. The first column that starts past the right edge ends the walk.
            if (x + w < r.x0) continue;
            if (x > r.x1) break;
            std::string label = result.columns[c];
            if (sort_column == c) label += sort_ascending ? " \u25b2" : " \u25bc";
            const double label_h = text.measure(label, kFontPx).height;
            text.draw_text(scene, label, x + kCellPadding, r.y0 + (header_height - label_h) / 2, kFontPx, theme.text,
                           w - 2 * kCellPadding);
            scene.line({x + w, r.y0}, {x + w, body_bottom}, palette.grid_line, kLine);
        }
        vorn::ui::Stroke header_edge = kLine;
        header_edge.width = 1.5;
        scene.line({r.x0, body_top}, {content_right, body_top}, theme.border, header_edge);

        for (std::size_t i = 0; i < visible; ++i) {
            const std::size_t p = first_visible_row + i;
            // Drawing stops at the first position beyond the order, or at a row index beyond the
            // rows.
            if (p >= display_order.size()) break;
            const std::size_t row_index = display_order[p];
            if (row_index >= result.rows.size()) break;
            const Row& row = result.rows[row_index];
            const double band_top = body_top + static_cast<double>(i) * row_height;
            const Rect band{r.x0, band_top, content_right, band_top + row_height};
            // Hover wins over striping. Stripes follow odd display positions, not row indexes, so
            // after a sort they stay in alternating screen order.
            if (hovered_row == p) {
                scene.fill_rect(band, palette.hover);
            } else if (p % 2 == 1) {
                scene.fill_rect(band, palette.stripe);
            }

            double cx = left;
            for (std::size_t c = 0; c < columns; cx += column_widths[c], ++c) {
                const double w = column_widths[c];
                if (cx + w < r.x0) continue;
                if (cx > r.x1) break;
                const CellValue& cell = c < row.size() ? row[c] : null_cell();
                const std::string shown = grid_cell_text(cell);
                const vorn::ui::TextSize size = text.measure(shown, kFontPx);
                const double top = band_top + (row_height - size.height) / 2;
                if (is_number(cell)) {
                    // Numbers are right-aligned within the padding but never start left of the
                    // left padding. In a 100-wide column, a 50-wide number starts at cx + 40 and a
                    // 120-wide one at cx + 10, drawn without a width limit.
                    const double tx = std::max(cx + w - kCellPadding - size.width, cx + kCellPadding);
                    text.draw_text(scene, shown, tx, top, kFontPx, palette.number_text);
                } else {
                    // Null cells take the palette's null colour, and any other text is limited to
                    // the column's inner width.
                    const Color colour = cell_tag(cell) == CellTag::Null ? palette.null_text : theme.text;
                    text.draw_text(scene, shown, cx + kCellPadding, top, kFontPx, colour, w - 2 * kCellPadding);
                }
            }
        }
    }

    // The scroll bar and the outer border draw after the clip has ended, so they are not cut by
    // it.
    if (const auto bar = scroll_bar()) {
        scene.fill_rounded_rect(bar->track, bar->track.radius_capped(1.5), palette.stripe);
        scene.fill_rounded_rect(bar->thumb, bar->thumb.radius_capped(1.5), theme.muted_text);
    }

    scene.stroke_rect(r, theme.border, kLine);
}

}  // namespace dbc
