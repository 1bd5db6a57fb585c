#include "engines/result.hpp"

#include <cmath>
#include <fmt/format.h>

namespace dbc {

namespace {

std::string format_float(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    if (x == std::round(x) && std::fabs(x) < 1e15) return fmt::format("{:.1f}", x);
    std::string text = fmt::format("{:.6f}", x);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::string format_cell(const CellValue& cell) {
    switch (cell_tag(cell)) {
        case CellTag::Null: return "NULL";
        case CellTag::Int: return std::to_string(std::get<std::int64_t>(cell));
        case CellTag::Float: return format_float(std::get<double>(cell));
        case CellTag::Text: return std::get<std::string>(cell);
        case CellTag::Blob: return fmt::format("\u00ab{} bytes\u00bb", std::get<BlobCell>(cell).size);
    }
    return {};
}

std::string result_summary(const QueryResult& result) {
    if (result.returned_rows) {
        return fmt::format("{} rows{} \u00b7 {:.1f} ms", result.rows.size(), result.truncated ? "+" : "",
                           result.elapsed_ms);
    }
    return fmt::format("{} rows affected \u00b7 {:.1f} ms", result.rows_affected.value_or(0), result.elapsed_ms);
}

}  // namespace dbc
