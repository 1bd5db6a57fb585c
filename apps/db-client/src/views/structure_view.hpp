#pragma once
// The structure view: a table's columns, keys and indexes as three small tables.
// It has no state; what it shows is derived from one catalog table each paint.
#include <optional>
#include <string>
#include <vector>

#include <vorn_ui/geometry.hpp>

#include "engines/catalog.hpp"
#include "views/paint_forward.hpp"

namespace dbc {

// Which theme colour a cell is drawn in.
enum class StructureTone { Text, Muted, CategoryA, CategoryB, CategoryC, CategoryD };

struct StructureCell {
    double offset = 0;  // from the view's left edge
    std::string text;
    StructureTone tone = StructureTone::Text;
    bool operator==(const StructureCell&) const = default;
};

struct StructureRow {
    bool striped = false;
    std::optional<ColumnKind> badge;  // the kind badge of a COLUMNS row
    std::vector<StructureCell> cells;
    bool operator==(const StructureRow&) const = default;
};

struct StructureSection {
    std::string label;                    // "COLUMNS", "KEYS", "INDEXES"
    std::vector<StructureCell> headers;  // header texts at their offsets
    std::vector<StructureRow> rows;
};

// "orders   (4 columns, 120 rows)"; without a row count "orders   (4 columns)".
std::string structure_title(const CatalogTable& table);
// COLUMNS always; KEYS only with a primary-key column or a foreign key;
// INDEXES only with an index.
std::vector<StructureSection> structure_sections(const CatalogTable& table);

// Where each section landed in the last paint, for tests and hit testing.
struct StructureSectionBand {
    std::string label;
    vorn::ui::Rect header_band;
    vorn::ui::Rect rows;
};

std::vector<StructureSectionBand> paint_structure(vorn::ui::TextRenderer& text, vorn::ui::Scene& scene,
                                                  const vorn::ui::Theme& theme, const vorn::ui::Rect& rect,
                                                  const CatalogTable& table);

}  // namespace dbc
