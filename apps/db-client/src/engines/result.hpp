#pragma once
// The result of one statement and the value of one cell.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dbc {

struct NullCell {
    bool operator==(const NullCell&) const = default;
};
// Blobs keep only their byte count; the bytes are dropped at fetch time.
struct BlobCell {
    std::uint64_t size = 0;
    bool operator==(const BlobCell&) const = default;
};

// Tags in order: Null, Int, Float, Text, Blob.
using CellValue = std::variant<NullCell, std::int64_t, double, std::string, BlobCell>;
using Row = std::vector<CellValue>;

enum class CellTag : std::uint8_t { Null = 0, Int = 1, Float = 2, Text = 3, Blob = 4 };
inline CellTag cell_tag(const CellValue& cell) { return static_cast<CellTag>(cell.index()); }

inline constexpr std::size_t MAX_RESULT_ROWS = 1000;
inline constexpr std::uint64_t MAX_RESULT_BYTES = 8'388'608;
inline constexpr std::uint64_t MAX_RESULT_CELLS = 100'000;

struct QueryResult {
    std::optional<std::uint64_t> rows_affected;  // only for statements without a result set
    std::vector<std::string> columns;
    std::vector<Row> rows;
    double elapsed_ms = 0.0;
    bool returned_rows = false;
    bool truncated = false;

    bool operator==(const QueryResult&) const = default;
};

std::string format_cell(const CellValue& cell);
// The shortest text that reads back as the same double: "3.0" for integral values below
// 1e15, plain digits for magnitudes from 1e-4, an exponent beyond ("1e-10", "1.5e+300").
std::string float_text(double value);
// A single-precision value as the double its shortest text reads as, so 3.4e38f shows
// as 3.4e+38 and 0.1f as 0.1.
double widen_float(float value);
// "12 rows · 3.4 ms", "1000 rows+ · 120.0 ms", "3 rows affected · 0.8 ms".
std::string result_summary(const QueryResult& result);

}  // namespace dbc
