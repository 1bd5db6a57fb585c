/*
 * Renders cells and result summaries as display text. Floats get their shortest round-trip digits
 * in fixed or scientific notation, chosen by the exponent.
 */
#include "engines/result.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace dbc {

namespace {

}  // namespace

std::string float_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    // Whole numbers below 1e15 keep one decimal place, e.g. 3 becomes "3.0".
    if (x == std::round(x) && std::fabs(x) < 1e15) return fmt::format("{:.1f}", x);
    char buf[64];
    // Scientific form is written first only to learn the exponent. Exponents from -4 to 14 are
    // written again in fixed form, so 0.001 prints as "0.001" and 1e-05 keeps its exponent.
    auto done = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const char* e = std::find(buf, done.ptr, 'e');
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), done.ptr, exponent);
    if (exponent >= -4 && exponent < 15) done = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, done.ptr);
}

double widen_float(float value) {
    // A finite float goes through its shortest decimal text, so the double holds the value that
    // text denotes rather than the float's exact binary value.
    if (!std::isfinite(value)) return value;
    char buf[32];
    const auto done = std::to_chars(buf, buf + sizeof buf, value);
    double wide = value;
    std::from_chars(buf, done.ptr, wide);
    return wide;
}

std::string format_cell(const CellValue& cell) {
    switch (cell_tag(cell)) {
        case CellTag::Null: return "NULL";
        case CellTag::Int: return std::to_string(std::get<std::int64_t>(cell));
        case CellTag::Float: return float_text(std::get<double>(cell));
        case CellTag::Text: return std::get<std::string>(cell);
        case CellTag::Blob: return fmt::format("\u00ab{} bytes\u00bb", std::get<BlobCell>(cell).size);
    }
    return {};
}

std::string result_summary(const QueryResult& result) {
    if (result.returned_rows) {
        // A "+" after the count marks a truncated result.
        return fmt::format("{} rows{} \u00b7 {:.1f} ms", result.rows.size(), result.truncated ? "+" : "",
                           result.elapsed_ms);
    }
    // A statement without rows shows its affected count, or 0 when none is reported.
    return fmt::format("{} rows affected \u00b7 {:.1f} ms", result.rows_affected.value_or(0), result.elapsed_ms);
}

}  // namespace dbc
