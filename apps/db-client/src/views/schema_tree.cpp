/*
 * Flattens the catalog into a list of rows on each paint. A schema row is always listed; its
 * tables follow only when the schema is expanded, and a table's columns follow only when that
 * table is expanded. Painting then draws only the rows from first_visible_row that fit below the
 * header. Hit testing and the accessibility bands read the same rows and metrics, so they reflect
 * the last paint or the last rebuild_rows call. Expansion lives in name-keyed sets that survive
 * each rebuild. Node ids join schema and table with a NUL byte, so the parse functions can split
 * them back apart.
 */
#include "views/schema_tree.hpp"

#include <algorithm>
#include <cmath>

#include <vorn_ui/scene.hpp>
#include <vorn_ui/text.hpp>
#include <vorn_ui/theme.hpp>

#include "views/column_kind_badge.hpp"
#include "views/row_scroll.hpp"
#include "views/view_palette.hpp"

namespace dbc {

using vorn::ui::Point;
using vorn::ui::Rect;

namespace {

constexpr std::string_view kSchemaPrefix = "db.schema:";
constexpr std::string_view kTablePrefix = "db.table:";
// On table rows, a click left of this distance from the tree's left edge toggles expansion and a
// click further right opens the table; the table chevron is drawn 18 px in, inside this strip.
constexpr double kExpanderWidth = 30.8;
constexpr const char* kOpenChevron = "\u25be";
constexpr const char* kClosedChevron = "\u25b8";

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A column row names its column by the label's text up to the first space, so a
// name that itself holds a space finds no column.
vorn::ui::Color column_badge_colour(const vorn::ui::Theme& theme, const Catalog& catalog, const ColumnTreeRow& row) {
    // When the schema and table pair is not in the catalog, the badge falls back to muted text.
    const CatalogTable* table = find_table(catalog, row.schema, row.table);
    if (table == nullptr) return theme.muted_text;
    const auto space = std::find_if(row.label.begin(), row.label.end(), is_ascii_space);
    // Example: the label "id  PK  INTEGER" yields the name "id"; a label with no whitespace at all
    // yields the whole label.
    const std::string_view name(row.label.data(), static_cast<std::size_t>(space - row.label.begin()));
    for (const TableColumn& c : table->columns)
        if (c.name == name) return kind_badge_colour(theme, c.kind);
    return theme.muted_text;
}

}  // namespace

// A primary-key column shows only "PK" even when it is also not_null. column_badge_colour later
// recovers the name from this label by cutting at the first space.
std::string column_row_label(const TableColumn& column) {
    std::string label = column.name;
    if (column.primary_key) {
        label += "  PK";
    } else if (column.not_null) {
        label += " \u00b7";
    }
    label += "  ";
    label += column.data_type;
    return label;
}

std::string schema_node_id(std::string_view schema) {
    std::string id(kSchemaPrefix);
    id += schema;
    return id;
}

std::string table_node_id(std::string_view schema, std::string_view table) {
    std::string id(kTablePrefix);
    id += schema;
    // The NUL byte separates schema from table; parse_table_node_id splits at the first NUL, so
    // schema "main" and table "users" come back as ("main", "users").
    id += '\0';
    id += table;
    return id;
}

std::optional<std::string> parse_schema_node_id(std::string_view id) {
    if (!id.starts_with(kSchemaPrefix)) return std::nullopt;
    return std::string(id.substr(kSchemaPrefix.size()));
}

std::optional<TableKey> parse_table_node_id(std::string_view id) {
    if (!id.starts_with(kTablePrefix)) return std::nullopt;
    const std::string_view rest = id.substr(kTablePrefix.size());
    // An id that has the table prefix but no NUL separator is not treated as a table id.
    const std::size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    return TableKey{std::string(rest.substr(0, nul)), std::string(rest.substr(nul + 1))};
}

// Row and header heights follow the measured font height but never drop below 24 and 26. Example:
// an "Ag" 14 px tall at 12.5 gives 14 + 8 = 22, raised to 24; at 20 px it gives 28.
void SchemaTree::measure_metrics(vorn::ui::TextRenderer& text) {
    const double h12 = text.measure("Ag", 12.5).height;
    const double h10 = text.measure("Ag", 10).height;
    row_height = std::max(h12 + 8, 24.0);
    header_height = std::max(h10 + 12, 26.0);
}

// Rows follow catalog order. Expansion entries whose names are no longer in the catalog stay in
// the sets and simply match nothing.
void SchemaTree::rebuild_rows(const Catalog& catalog) {
    rows.clear();
    for (const CatalogSchema& schema : catalog) {
        rows.emplace_back(SchemaTreeRow{schema.name});
        if (!expanded_schemas.contains(schema.name)) continue;
        for (const CatalogTable& table : schema.tables) {
            rows.emplace_back(TableTreeRow{schema.name, table.name});
            if (!expanded_tables.contains(TableKey{schema.name, table.name})) continue;
            for (const TableColumn& column : table.columns) {
                rows.emplace_back(ColumnTreeRow{schema.name, table.name, column_row_label(column),
                                                std::string(kind_glyph(column.kind))});
            }
        }
    }
}

std::size_t SchemaTree::visible_row_count() const {
    return rows_fitting(rect.height(), header_height, row_height);
}

// Clamps against the current row count, so after a rebuild with fewer rows the next scroll pulls
// first_visible_row back into range. Paint itself does not re-clamp; it only stops at the last
// row.
void SchemaTree::scroll_rows(std::int64_t delta) {
    first_visible_row = scrolled_first_row(first_visible_row, delta, rows.size(), visible_row_count());
}

void SchemaTree::toggle_schema(const std::string& schema) {
    // erase returns how many entries it removed. Zero means the schema was collapsed, so it is
    // inserted instead.
    if (!expanded_schemas.erase(schema)) expanded_schemas.insert(schema);
}

void SchemaTree::toggle_table(const std::string& schema, const std::string& table) {
    TableKey key{schema, table};
    // The key is moved into the set only on the insert path, after erase has finished using it.
    if (!expanded_tables.erase(key)) expanded_tables.insert(std::move(key));
}

void SchemaTree::select_table(const std::string& schema, const std::string& table) {
    selected_table = TableKey{schema, table};
}

std::optional<TreeAction> SchemaTree::row_action_at(Point p) const {
    // Points outside the tree, or inside its header strip, hit no row.
    if (!rect.contains(p) || p.y < rect.y0 + header_height) return std::nullopt;
    const double offset = std::floor((p.y - rect.y0 - header_height) / row_height);
    if (!(offset >= 0)) return std::nullopt;
    // Example: with y0 0, a header of 26, rows of 24 and a click at y 80, offset is floor(54 / 24)
    // = 2; with first_visible_row 5 the click hits row 7.
    const std::size_t index = first_visible_row + static_cast<std::size_t>(offset);
    if (index >= rows.size()) return std::nullopt;
    return std::visit(
        [&](const auto& row) -> std::optional<TreeAction> {
            using T = std::decay_t<decltype(row)>;
            if constexpr (std::is_same_v<T, SchemaTreeRow>) {
                return ToggleSchema{row.schema};
            } else if constexpr (std::is_same_v<T, TableTreeRow>) {
                if (p.x < rect.x0 + kExpanderWidth) return ToggleTable{row.schema, row.table};
                return OpenTable{row.schema, row.table};
            } else {
                // Column rows carry no toggle; a click anywhere on one opens its owning table.
                return OpenTable{row.schema, row.table};
            }
        },
        rows[index]);
}

std::optional<Rect> SchemaTree::row_band(std::size_t row) const {
    // The subtraction runs only after row >= first_visible_row holds, so it cannot wrap.
    if (row < first_visible_row || row - first_visible_row >= visible_row_count()) return std::nullopt;
    const double top = rect.y0 + header_height + static_cast<double>(row - first_visible_row) * row_height;
    return Rect{rect.x0, top, rect.x1, top + row_height};
}

void SchemaTree::paint(vorn::ui::TextRenderer& text, vorn::ui::Scene& scene, const vorn::ui::Theme& theme,
                       const Catalog& catalog) {
    // Metrics are remeasured and rows rebuilt here, so hit tests and accessibility queries after
    // this paint see this frame's catalog and expansion state.
    measure_metrics(text);
    const ViewPalette palette = ViewPalette::from_theme(theme);
    const Rect& r = rect;

    // Text of `px` vertically centred in a band starting at `top` of `height`.
    auto centred_top = [&](std::string_view s, double px, double top, double height) {
        return top + (height - text.measure(s, px).height) / 2;
    };
    auto draw_right = [&](std::string_view s, double px, double right, double top, vorn::ui::Color colour) {
        const vorn::ui::TextSize size = text.measure(s, px);
        text.draw_text(scene, s, right - size.width, top + (row_height - size.height) / 2, px, colour);
    };

    text.draw_text(scene, "SCHEMA", r.x0 + 14, centred_top("SCHEMA", 10, r.y0, header_height), 10, theme.muted_text);
    rebuild_rows(catalog);

    const std::size_t visible = visible_row_count();
    for (std::size_t i = 0; i < visible; ++i) {
        const std::size_t index = first_visible_row + i;
        if (index >= rows.size()) break;
        const double top = r.y0 + header_height + static_cast<double>(i) * row_height;
        const Rect highlight{r.x0 + 4, top, r.x1 - 4, top + row_height};
        // Hover comes from the stored pointer, which the caller keeps up to date; highlight is
        // inset 4 px on each side.
        const bool hovered = highlight.contains(pointer);
        const double highlight_radius = highlight.radius_capped(5);

        // Schema rows get no hover or selection fill. Their right-hand number is the schema's
        // table count, and it is 0 when the schema is not found.
        if (const auto* schema = std::get_if<SchemaTreeRow>(&rows[index])) {
            const char* chevron = expanded_schemas.contains(schema->schema) ? kOpenChevron : kClosedChevron;
            text.draw_text(scene, chevron, r.x0 + 8, centred_top(chevron, 11, top, row_height), 11, theme.muted_text);
            text.draw_text(scene, schema->schema, r.x0 + 24, centred_top(schema->schema, 12.5, top, row_height), 12.5,
                           theme.text);
            const CatalogSchema* found = find_schema(catalog, schema->schema);
            const std::string count = std::to_string(found ? found->tables.size() : 0);
            draw_right(count, 11, r.x1 - 12, top, theme.muted_text);
        } else if (const auto* table_row = std::get_if<TableTreeRow>(&rows[index])) {
            // Selection wins over hover, so a selected table keeps its selection fill while the
            // pointer is over it.
            const bool selected = selected_table && selected_table->first == table_row->schema &&
                                  selected_table->second == table_row->table;
            if (selected) {
                scene.fill_rounded_rect(highlight, highlight_radius, palette.selection);
            } else if (hovered) {
                scene.fill_rounded_rect(highlight, highlight_radius, palette.hover);
            }
            const bool expanded = expanded_tables.contains(TableKey{table_row->schema, table_row->table});
            const char* chevron = expanded ? kOpenChevron : kClosedChevron;
            text.draw_text(scene, chevron, r.x0 + 18, centred_top(chevron, 10, top, row_height), 10, theme.muted_text);
            const CatalogTable* table = find_table(catalog, table_row->schema, table_row->table);
            const bool is_view = table != nullptr && table->is_view;
            const char* icon = is_view ? "\u25eb" : "\u25a6";
            text.draw_text(scene, icon, r.x0 + 32, centred_top(icon, 12, top, row_height), 12,
                           is_view ? theme.category_d : theme.primary);
            text.draw_text(scene, table_row->table, r.x0 + 50, centred_top(table_row->table, 12.5, top, row_height),
                           12.5, theme.text, std::max(r.width() - 94, 24.0));
            // The row count is drawn only when the catalog knows it; an absent count leaves the
            // right edge blank.
            if (table != nullptr && table->row_count) {
                draw_right(std::to_string(*table->row_count), 10.5, r.x1 - 14, top, theme.muted_text);
            }
        } else {
            const auto& column = std::get<ColumnTreeRow>(rows[index]);
            if (hovered) scene.fill_rounded_rect(highlight, highlight_radius, palette.hover);
            // The badge is centred 34 px in, at the row's vertical middle. Its colour comes from a
            // lookup of the column by name, and its glyph was stored when the rows were built.
            paint_kind_badge(scene, text, theme, r.x0 + 34, top + row_height / 2,
                             column_badge_colour(theme, catalog, column), column.glyph);
            text.draw_text(scene, column.label, r.x0 + 58, centred_top(column.label, 11.5, top, row_height), 11.5,
                           theme.muted_text, std::max(r.width() - 68, 24.0));
        }
    }
}

// The tree is built from the catalog rather than from rows, so tables under collapsed schemas are
// still listed; columns never are. rows only supplies bands, and an item not in rows or scrolled
// off screen gets an empty Rect.
vorn::ui::AccessNode SchemaTree::accessibility(const Catalog& catalog) const {
    using vorn::ui::AccessNode;
    using vorn::ui::Role;

    auto band_of = [&](const TreeRow& wanted) -> Rect {
        // A linear search per node, using the variant's equality and therefore the defaulted
        // operator== of each row struct.
        const auto it = std::find(rows.begin(), rows.end(), wanted);
        if (it == rows.end()) return {};
        return row_band(static_cast<std::size_t>(it - rows.begin())).value_or(Rect{});
    };

    std::vector<AccessNode> schemas;
    for (const CatalogSchema& schema : catalog) {
        std::vector<AccessNode> tables;
        for (const CatalogTable& table : schema.tables) {
            AccessNode node(Role::TreeItem, table.name, table_node_id(schema.name, table.name));
            node.description = table.is_view ? "View" : "Table";
            // The node's single action is its own id, which parse_table_node_id or
            // parse_schema_node_id can decode.
            node.actions = {node.id};
            node.states.focusable = true;
            node.states.selected = selected_table && selected_table->first == schema.name &&
                                   selected_table->second == table.name;
            node.rect = band_of(TableTreeRow{schema.name, table.name});
            tables.push_back(std::move(node));
        }
        AccessNode node(Role::TreeItem, schema.name, schema_node_id(schema.name));
        node.actions = {node.id};
        node.states.focusable = true;
        const bool expanded = expanded_schemas.contains(schema.name);
        node.states.expanded = expanded;
        // Both flags are set explicitly, so exactly one of them is true for every schema node.
        node.states.collapsed = !expanded;
        node.rect = band_of(SchemaTreeRow{schema.name});
        schemas.push_back(std::move(node).with_children(std::move(tables)));
    }
    AccessNode tree(Role::Tree, "Schema", "db.schema-tree");
    tree.rect = rect;
    return std::move(tree).with_children(std::move(schemas));
}

}  // namespace dbc
