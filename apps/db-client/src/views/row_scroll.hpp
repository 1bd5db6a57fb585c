#pragma once
// Whole-row vertical scrolling shared by the schema tree and the result grid.
#include <cstddef>
#include <cstdint>

namespace dbc {

// Whole rows of `row_height` that fit below a header in a band of `height`; at least 0.
std::size_t rows_fitting(double height, double header_height, double row_height);
// `first` moved by `delta`, clamped to 0 … max(rows − visible, 0) in signed arithmetic.
std::size_t scrolled_first_row(std::size_t first, std::int64_t delta, std::size_t rows, std::size_t visible);

}  // namespace dbc
