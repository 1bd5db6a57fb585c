#pragma once
// Decides, from the text alone, whether SQL must be confirmed before it runs:
// data- or schema-changing statements and texts with other than exactly one statement.
#include <string>
#include <string_view>

namespace dbc {

bool needs_confirmation(std::string_view sql);

// The text with string literals, quoted identifiers and comments each replaced by one blank.
std::string mask_sql(std::string_view sql);

}  // namespace dbc
