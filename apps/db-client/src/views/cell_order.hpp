#pragma once
// The order in which the result grid sorts cells of one column.
#include <cstddef>
#include <optional>
#include <vector>

#include "engines/result.hpp"

namespace dbc {

// Nulls (and missing cells) first; numeric pairs numerically, NaN equal to
// anything numeric; every other pair by lower-cased display text, bytewise.
// Negative, zero or positive like strcmp.
int compare_cells(const CellValue* a, const CellValue* b);

// Row indexes of `result` stably ordered by `column` (missing cells read as
// null); with an absent column or one past the columns, data order.
std::vector<std::size_t> sorted_row_order(const QueryResult& result, std::optional<std::size_t> column,
                                          bool ascending);

}  // namespace dbc
