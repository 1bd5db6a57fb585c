#pragma once
// Readable labels for identifiers that have none of their own.
#include <string>
#include <string_view>

namespace vorn::actions::context {

// "run_query" -> "Run query", "db.query.run" -> "Run query",
// "db.schema-tree" -> "Schema tree", "db.tab:data" -> "Tab data".
//
// Dotted identifiers read as namespace.object.verb: the first segment is a
// namespace and dropped; of the rest only the last two count, verb first.
// Words are split at "_", "-", blanks and lower-to-upper case changes;
// all-capital words ("SQL") keep their case, the others are lower-cased, and
// the first letter of the label is capitalised. An argument after ":" that
// is not a plain word (a UUID, a path) is appended unchanged.
std::string humanize_identifier(std::string_view identifier);

}  // namespace vorn::actions::context
