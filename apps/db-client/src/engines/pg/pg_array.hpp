#pragma once
// PgArray: the display text of a binary PostgreSQL array, "[1, NULL, 3]" or ["a", "b"].
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "engines/pg/pg_types.hpp"

namespace dbc::pg {

struct PgArray {
    // The shown text stops growing at this many bytes; "]… [truncated]" then closes it.
    static constexpr std::size_t DISPLAY_BYTES = 16'368;
    // Arrays with more elements are not decoded at all.
    static constexpr std::int64_t MAX_ELEMENTS = 100'000;

    std::string text;

    // `type` is the column's type; an error text for malformed bytes.
    static std::expected<PgArray, std::string> decode(const PgTypeInfo& type, std::string_view bytes);
};

// Whether one-dimensional arrays of this element type are shown element by element.
bool is_displayable_array_element(Oid element_oid);

}  // namespace dbc::pg
