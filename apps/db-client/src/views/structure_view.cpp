/*
 * Turns one catalog table into labelled sections of positioned, toned text cells and paints them
 * from top to bottom: a title, then for each section a label, a filled header band with a hairline
 * under it, and the section's rows. structure_sections is pure, so its content can be checked
 * without drawing; paint_structure recomputes it on each call and returns where each header band
 * and block of rows landed. Cell offsets are pixel distances from the view's left edge, and
 * headers and rows share them, so columns line up.
 */
#include "views/structure_view.hpp"

#include <algorithm>
#include <fmt/format.h>

#include <vorn_ui/scene.hpp>
#include <vorn_ui/text.hpp>
#include <vorn_ui/theme.hpp>

#include "views/column_kind_badge.hpp"
#include "views/view_palette.hpp"

namespace dbc {

using vorn::ui::Rect;

namespace {

constexpr double kCellPx = 12.5;
constexpr double kCellInset = 6;
constexpr double kBadgeOffset = 178;  // 22 px left of the Type column
constexpr double kSectionGap = 18;

StructureCell cell(double offset, std::string text, StructureTone tone) {
    return StructureCell{offset, std::move(text), tone};
}

std::vector<StructureCell> headers(std::initializer_list<std::pair<const char*, double>> list) {
    std::vector<StructureCell> out;
    // Header cells are always drawn in the plain Text tone.
    for (const auto& [name, offset] : list) out.push_back(cell(offset, name, StructureTone::Text));
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out;
}

// Maps each tone to its theme colour. The line after the switch covers any value outside the six
// enumerators.
vorn::ui::Color tone_colour(const vorn::ui::Theme& theme, StructureTone tone) {
    switch (tone) {
        case StructureTone::Text: return theme.text;
        case StructureTone::Muted: return theme.muted_text;
        case StructureTone::CategoryA: return theme.category_a;
        case StructureTone::CategoryB: return theme.category_b;
        case StructureTone::CategoryC: return theme.category_c;
        case StructureTone::CategoryD: return theme.category_d;
    }
    return theme.text;
}

}  // namespace

// The row count appears in the title only when the catalog has one; otherwise only the column
// count is shown.
std::string structure_title(const CatalogTable& table) {
    if (table.row_count) {
        return fmt::format("{}   ({} columns, {} rows)", table.name, table.columns.size(), row_count_text(table));
    }
    return fmt::format("{}   ({} columns)", table.name, table.columns.size());
}

std::vector<StructureSection> structure_sections(const CatalogTable& table) {
    std::vector<StructureSection> sections;

    // The header offsets 0, 200, 360, 430 and 510 are repeated by the row cells below; the kind
    // badge sits at 178, just left of Type.
    StructureSection columns{"COLUMNS", headers({{"Name", 0}, {"Type", 200}, {"Null", 360}, {"Key", 430}, {"Default", 510}}), {}};
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const TableColumn& c = table.columns[i];
        // Odd-indexed rows are striped, so the first row is plain. The column's kind becomes the
        // row's badge.
        StructureRow row{i % 2 == 1, c.kind, {}};
        row.cells.push_back(cell(0, c.name, StructureTone::Text));
        row.cells.push_back(cell(200, c.data_type, StructureTone::Muted));
        row.cells.push_back(c.not_null ? cell(360, "NOT NULL", StructureTone::CategoryC)
                                       : cell(360, "nullable", StructureTone::Muted));
        // Key and Default cells are left out rather than left blank, so a COLUMNS row carries
        // three, four or five cells.
        if (c.primary_key) row.cells.push_back(cell(430, "PK", StructureTone::CategoryB));
        if (c.default_value) row.cells.push_back(cell(510, *c.default_value, StructureTone::Muted));
        columns.rows.push_back(std::move(row));
    }
    sections.push_back(std::move(columns));

    StructureSection keys{"KEYS", headers({{"Constraint", 0}, {"Column", 220}, {"References", 360}}), {}};
    for (const TableColumn& c : table.columns) {
        if (!c.primary_key) continue;
        // Primary-key rows are always striped and foreign-key rows never are, so the stripe marks
        // the kind of key rather than alternating.
        keys.rows.push_back(StructureRow{true,
                                         std::nullopt,
                                         {cell(0, "PRIMARY KEY", StructureTone::CategoryB),
                                          cell(220, c.name, StructureTone::Text),
                                          cell(360, "\u2014", StructureTone::Muted)}});
    }
    for (const ForeignKey& fk : table.foreign_keys) {
        keys.rows.push_back(StructureRow{false,
                                         std::nullopt,
                                         {cell(0, "FOREIGN KEY", StructureTone::CategoryD),
                                          cell(220, fk.column, StructureTone::Text),
                                          cell(360, fk.referenced_table + "." + fk.referenced_column,
                                               StructureTone::Muted)}});
    }
    // KEYS is kept only when it has at least one row; INDEXES follows the same rule below.
    if (!keys.rows.empty()) sections.push_back(std::move(keys));

    StructureSection indexes{"INDEXES", headers({{"Index", 0}, {"Unique", 240}, {"Columns", 330}}), {}};
    for (std::size_t i = 0; i < table.indexes.size(); ++i) {
        const TableIndex& index = table.indexes[i];
        // Index rows alternate their striping by index position, as column rows do.
        indexes.rows.push_back(StructureRow{i % 2 == 1,
                                            std::nullopt,
                                            {cell(0, index.name, StructureTone::Text),
                                             index.unique ? cell(240, "UNIQUE", StructureTone::CategoryA)
                                                          : cell(240, "\u2014", StructureTone::Muted),
                                             cell(330, join(index.columns, ", "), StructureTone::Muted)}});
    }
    if (!indexes.rows.empty()) sections.push_back(std::move(indexes));
    return sections;
}

std::vector<StructureSectionBand> paint_structure(vorn::ui::TextRenderer& text, vorn::ui::Scene& scene,
                                                  const vorn::ui::Theme& theme, const Rect& rect,
                                                  const CatalogTable& table) {
    const double h16 = text.measure("Ag", 16).height;
    const double h125 = text.measure("Ag", 12.5).height;
    const double h115 = text.measure("Ag", 11.5).height;
    const double h11 = text.measure("Ag", 11).height;
    const double title_height = std::max(h16 + 10, 30.0);
    const double label_height = std::max(h11 + 4, 18.0);
    const double band_height = std::max(h115 + 12, 28.0);
    const double row_height = std::max(h125 + 10, 26.0);
    const ViewPalette palette = ViewPalette::from_theme(theme);
    const vorn::ui::Stroke hairline{1.0, vorn::ui::LineCap::Butt, vorn::ui::LineJoin::Miter, 4.0};

    // The title is drawn at the top edge with no centring, and sections start title_height below
    // it.
    text.draw_text(scene, structure_title(table), rect.x0 + 4, rect.y0, 16, theme.text);
    double y = rect.y0 + title_height;

    std::vector<StructureSectionBand> bands;
    for (const StructureSection& section : structure_sections(table)) {
        text.draw_text(scene, section.label, rect.x0, y, 11, theme.muted_text);
        const Rect band{rect.x0, y + label_height, rect.x1, y + label_height + band_height};
        scene.fill_rect(band, palette.header_fill);
        for (const StructureCell& h : section.headers) {
            // Each header text is centred vertically within the band by its own measured height.
            const double top = band.y0 + (band_height - text.measure(h.text, 11.5).height) / 2;
            text.draw_text(scene, h.text, rect.x0 + h.offset + kCellInset, top, 11.5, theme.text);
        }
        // A 1 px stroke centred half a pixel above the band's bottom covers the band's last pixel
        // row.
        scene.line({rect.x0, band.y1 - 0.5}, {rect.x1, band.y1 - 0.5}, theme.border, hairline);

        double row_top = band.y1;
        for (const StructureRow& row : section.rows) {
            // The stripe is filled before the badge and cells so they draw on top of it.
            if (row.striped) scene.fill_rect({rect.x0, row_top, rect.x1, row_top + row_height}, palette.stripe);
            if (row.badge) {
                paint_kind_badge(scene, text, theme, rect.x0 + kBadgeOffset, row_top + row_height / 2,
                                 kind_badge_colour(theme, *row.badge), kind_glyph(*row.badge));
            }
            for (const StructureCell& c : row.cells) {
                const double top = row_top + (row_height - text.measure(c.text, kCellPx).height) / 2;
                text.draw_text(scene, c.text, rect.x0 + c.offset + kCellInset, top, kCellPx,
                               tone_colour(theme, c.tone));
            }
            row_top += row_height;
        }
        // The rows rect runs from the band's bottom to the last row's bottom; a section with no
        // rows, which only COLUMNS can be, gets a zero-height rect.
        bands.push_back({section.label, band, {rect.x0, band.y1, rect.x1, row_top}});
        // The next section's label starts 18 px below this section's last row.
        y = row_top + kSectionGap;
    }
    return bands;
}

}  // namespace dbc
