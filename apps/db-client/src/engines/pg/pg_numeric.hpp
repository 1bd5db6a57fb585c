#pragma once
// PgNumeric: the exact decimal text of a binary PostgreSQL numeric value.
#include <expected>
#include <string>
#include <string_view>

namespace dbc::pg {

struct PgNumeric {
    std::string text;

    // "12.34", "-0.05", "NaN", "Infinity", "-Infinity"; an error text for malformed bytes.
    static std::expected<PgNumeric, std::string> decode(std::string_view bytes);
};

}  // namespace dbc::pg
