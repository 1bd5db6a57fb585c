#pragma once
// The schema tree: the catalog browser of the navigator. It keeps presentation
// state only (expansion, selection, scroll, pointer); the catalog is passed in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <vorn_ui/access.hpp>
#include <vorn_ui/geometry.hpp>

#include "engines/catalog.hpp"
#include "views/paint_forward.hpp"

namespace dbc {

using TableKey = std::pair<std::string, std::string>;  // (schema, table)

struct SchemaTreeRow {
    std::string schema;
    bool operator==(const SchemaTreeRow&) const = default;
};
struct TableTreeRow {
    std::string schema;
    std::string table;
    bool operator==(const TableTreeRow&) const = default;
};
struct ColumnTreeRow {
    std::string schema;
    std::string table;
    std::string label;  // name, "  PK" or " ·", two spaces, type
    std::string glyph;  // the column kind's glyph
    bool operator==(const ColumnTreeRow&) const = default;
};
using TreeRow = std::variant<SchemaTreeRow, TableTreeRow, ColumnTreeRow>;

struct ToggleSchema {
    std::string schema;
    bool operator==(const ToggleSchema&) const = default;
};
struct ToggleTable {
    std::string schema;
    std::string table;
    bool operator==(const ToggleTable&) const = default;
};
struct OpenTable {
    std::string schema;
    std::string table;
    bool operator==(const OpenTable&) const = default;
};
using TreeAction = std::variant<ToggleSchema, ToggleTable, OpenTable>;

// The label of a column row: "id  PK  INTEGER", "name ·  TEXT", "note  TEXT".
std::string column_row_label(const TableColumn& column);

// Accessibility and action ids of tree nodes: "db.schema:" + schema, and
// "db.table:" + schema + U+0000 + table.
std::string schema_node_id(std::string_view schema);
std::string table_node_id(std::string_view schema, std::string_view table);
std::optional<std::string> parse_schema_node_id(std::string_view id);
std::optional<TableKey> parse_table_node_id(std::string_view id);

class SchemaTree {
public:
    std::vector<TreeRow> rows;  // rebuilt on every paint
    std::optional<TableKey> selected_table;
    std::set<std::string> expanded_schemas{"main"};
    std::set<TableKey> expanded_tables;
    vorn::ui::Rect rect;
    vorn::ui::Point pointer;
    std::size_t first_visible_row = 0;
    double row_height = 24;
    double header_height = 26;

    void paint(vorn::ui::TextRenderer& text, vorn::ui::Scene& scene, const vorn::ui::Theme& theme,
               const Catalog& catalog);
    // The paint's first two steps, for callers that need rows without drawing.
    void measure_metrics(vorn::ui::TextRenderer& text);
    void rebuild_rows(const Catalog& catalog);

    std::optional<TreeAction> row_action_at(vorn::ui::Point p) const;
    void toggle_schema(const std::string& schema);
    void toggle_table(const std::string& schema, const std::string& table);
    void select_table(const std::string& schema, const std::string& table);
    void scroll_rows(std::int64_t delta);
    std::size_t visible_row_count() const;

    // The "Schema" tree node: one item per schema with its tables as children.
    vorn::ui::AccessNode accessibility(const Catalog& catalog) const;

private:
    // Band of the row at index `row`, when it is on screen.
    std::optional<vorn::ui::Rect> row_band(std::size_t row) const;
};

}  // namespace dbc
