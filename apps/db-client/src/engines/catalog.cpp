/*
 * Engine-neutral catalog helpers. They map a declared column type to a ColumnKind, decide each
 * table's row count from an exact count or an estimate, find schemas and tables by name, and
 * format counts for display. A RowCountPass takes its start time when it is constructed, and every
 * table it settles draws on that one budget.
 */
#include "engines/catalog.hpp"

#include <string>

#include <fmt/format.h>

namespace dbc {

ColumnKind classify_declared_type(std::string_view type_name) {
    // Only ASCII letters are upper-cased; any other byte passes through unchanged.
    std::string upper(type_name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto has = [&](std::string_view part) { return upper.find(part) != std::string::npos; };

    if (has("INT")) return ColumnKind::Integer;
    if (has("BOOL")) return ColumnKind::Boolean;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return ColumnKind::Text;
    if (has("BLOB")) return ColumnKind::Blob;
    // This test comes after the substring tests, so an untyped column is Blob, while an unknown
    // non-empty name goes on to the later tests.
    if (type_name.empty()) return ColumnKind::Blob;
    if (has("REAL") || has("FLOA") || has("DOUB")) return ColumnKind::Real;
    if (has("DATE") || has("TIME")) return ColumnKind::Temporal;
    if (has("NUMERIC") || has("DECIMAL") || has("MONEY")) return ColumnKind::Decimal;
    return ColumnKind::Other;
}

void RowCountPass::settle(CatalogTable& table, std::optional<std::int64_t> estimate,
                          const std::function<ExactCount()>& count,
                          const std::function<std::optional<std::int64_t>()>& later_estimate) const {
    // The budget is checked once per table against the pass start: a table settled 600 ms in is
    // never counted exactly.
    const bool in_budget = std::chrono::steady_clock::now() - started_ < std::chrono::milliseconds(COUNT_BUDGET_MS);
    if (in_budget && (!estimate || *estimate <= EXACT_COUNT_LIMIT_ROWS)) {
        const ExactCount exact = count();
        if (exact.rows && !exact.timed_out) {
            table.row_count = exact.rows;
            table.row_count_estimated = false;
            return;
        }
        if (!exact.timed_out) {  // refused, not slow: no number is better than a guess
            table.row_count.reset();
            table.row_count_estimated = false;
            return;
        }
    }
    // later_estimate runs only when there was no estimate and either no count was taken or the
    // count timed out.
    if (!estimate && later_estimate) estimate = later_estimate();
    table.row_count = estimate;
    table.row_count_estimated = estimate.has_value();
}

const CatalogSchema* find_schema(const Catalog& catalog, std::string_view name) {
    // Linear scan; when names repeat, the first match wins.
    for (const CatalogSchema& s : catalog)
        if (s.name == name) return &s;
    return nullptr;
}

const CatalogTable* find_table(const Catalog& catalog, std::string_view schema, std::string_view table) {
    const CatalogSchema* s = find_schema(catalog, schema);
    if (s == nullptr) return nullptr;
    for (const CatalogTable& t : s->tables)
        if (t.name == table) return &t;
    return nullptr;
}

std::string row_count_text(const CatalogTable& table) {
    if (!table.row_count) return {};
    const std::int64_t n = *table.row_count;
    if (!table.row_count_estimated) return fmt::format("{}", n);
    const double v = static_cast<double>(n);
    // Estimates get one decimal place: 12,345 shows as ≈12.3K.
    if (n < 1000) return fmt::format("\u2248{}", n);
    if (n < 1'000'000) return fmt::format("\u2248{:.1f}K", v / 1e3);
    if (n < 1'000'000'000) return fmt::format("\u2248{:.1f}M", v / 1e6);
    return fmt::format("\u2248{:.1f}B", v / 1e9);
}

}  // namespace dbc
