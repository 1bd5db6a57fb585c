/*
 * Turns a band's pixel height into a count of whole rows, and clamps a scroll offset so that
 * scrolling cannot go past the point where the last row is on screen.
 */
#include "views/row_scroll.hpp"

#include <algorithm>
#include <cmath>

namespace dbc {

std::size_t rows_fitting(double height, double header_height, double row_height) {
    if (!(row_height > 0)) return 0;
    const double n = std::floor((height - header_height) / row_height);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t scrolled_first_row(std::size_t first, std::int64_t delta, std::size_t rows, std::size_t visible) {
    // Example: with 10 rows and 4 visible, max_first is 6; with 3 rows and 4 visible it is 0
    // rather than a wrapped unsigned value.
    const std::int64_t max_first =
        std::max<std::int64_t>(static_cast<std::int64_t>(rows) - static_cast<std::int64_t>(visible), 0);
    std::int64_t next = 0;
    // A huge delta (a synthetic wheel event) saturates instead of overflowing.
    if (__builtin_add_overflow(static_cast<std::int64_t>(first), delta, &next)) {
        next = delta > 0 ? max_first : 0;
    }
    return static_cast<std::size_t>(std::clamp<std::int64_t>(next, 0, max_first));
}

}  // namespace dbc
