#include "engines/catalog.hpp"

#include <string>

namespace dbc {

ColumnKind classify_declared_type(std::string_view type_name) {
    std::string upper(type_name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto has = [&](std::string_view part) { return upper.find(part) != std::string::npos; };

    if (has("INT")) return ColumnKind::Integer;
    if (has("BOOL")) return ColumnKind::Boolean;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return ColumnKind::Text;
    if (has("BLOB")) return ColumnKind::Blob;
    if (type_name.empty()) return ColumnKind::Blob;
    if (has("REAL") || has("FLOA") || has("DOUB")) return ColumnKind::Real;
    if (has("DATE") || has("TIME")) return ColumnKind::Temporal;
    if (has("NUMERIC") || has("DECIMAL") || has("MONEY")) return ColumnKind::Decimal;
    return ColumnKind::Other;
}

}  // namespace dbc
