#pragma once
// What load_catalog reads: schemas, tables and views with columns, keys and indexes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

enum class ColumnKind : std::uint8_t {
    Integer = 0,
    Real = 1,
    Text = 2,
    Blob = 3,
    Boolean = 4,
    Temporal = 5,
    Decimal = 6,
    Other = 7,
};

// Substring tests on the upper-cased type name, first hit wins (so "tinyint(1)" is Integer).
ColumnKind classify_declared_type(std::string_view type_name);

struct TableColumn {
    std::string name;
    std::string data_type;
    bool not_null = false;
    std::optional<std::string> default_value;
    bool primary_key = false;
    ColumnKind kind = ColumnKind::Other;
    bool operator==(const TableColumn&) const = default;
};

struct ForeignKey {
    std::string column;
    std::string referenced_table;
    std::string referenced_column;
    bool operator==(const ForeignKey&) const = default;
};

struct TableIndex {
    std::string name;
    bool unique = false;
    std::vector<std::string> columns;
    bool operator==(const TableIndex&) const = default;
};

struct CatalogTable {
    std::string name;
    bool is_view = false;
    std::optional<std::int64_t> row_count;  // absent for views and when counting failed
    std::vector<TableColumn> columns;
    std::vector<ForeignKey> foreign_keys;
    std::vector<TableIndex> indexes;
    bool row_count_estimated = false;  // row_count is the server's estimate, not a count
    bool operator==(const CatalogTable&) const = default;
};

struct CatalogSchema {
    std::string name;
    std::vector<CatalogTable> tables;
    bool operator==(const CatalogSchema&) const = default;
};

using Catalog = std::vector<CatalogSchema>;

// The schema or table of that exact name, or null.
const CatalogSchema* find_schema(const Catalog& catalog, std::string_view name);
const CatalogTable* find_table(const Catalog& catalog, std::string_view schema, std::string_view table);

// "1234" for a count, "≈5.0M" for an estimate, empty when there is neither.
std::string row_count_text(const CatalogTable& table);

// Counting stays bounded: a table whose estimate passes this is not counted at all, a
// count may take this long before the estimate is used instead, and all counts of one
// catalog read together this long before every further table gets its estimate.
inline constexpr std::int64_t EXACT_COUNT_LIMIT_ROWS = 100'000;
inline constexpr int COUNT_TIME_LIMIT_MS = 100;
inline constexpr int COUNT_BUDGET_MS = 500;
// After a row-changing statement the changed table is counted again under this shorter
// limit, so the statement's answer is not held up by its own count.
inline constexpr int REFRESH_COUNT_TIME_LIMIT_MS = 5;

// One exact count run under its time limit: the number, or why there is none.
struct ExactCount {
    std::optional<std::int64_t> rows;
    bool timed_out = false;  // ran out of time; otherwise it was refused (no privilege, a broken table)
};

// One pass of counts over a catalog, sharing COUNT_BUDGET_MS. Each engine brings its estimate
// and its limited exact count; the rules are the same everywhere.
class RowCountPass {
public:
    RowCountPass() : started_(std::chrono::steady_clock::now()) {}

    // Counts exactly when the pass is within its budget and the estimate (if any) is small.
    // A count that ran out of time, or a table not counted, shows the estimate (`estimate`,
    // else `later_estimate` when given, asked only then); a refused count leaves no number.
    void settle(CatalogTable& table, std::optional<std::int64_t> estimate, const std::function<ExactCount()>& count,
                const std::function<std::optional<std::int64_t>()>& later_estimate = {}) const;

private:
    std::chrono::steady_clock::time_point started_;
};

}  // namespace dbc
