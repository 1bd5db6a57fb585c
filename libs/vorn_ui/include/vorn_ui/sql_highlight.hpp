#pragma once
// Line-at-a-time SQL scanner for highlighting. The state carried from one line
// to the next (an open string, quoted identifier or nested block comment) lets
// an editor re-scan from a changed line and stop once the state at a line's
// start is what it was before.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::ui {

enum class SqlToken : std::uint8_t { Keyword, String, QuotedIdentifier, Comment, Number };

struct SqlSpan {
    std::size_t start = 0;  // bytes within the line
    std::size_t end = 0;
    SqlToken token = SqlToken::Keyword;
    bool operator==(const SqlSpan&) const = default;
};

// Where a line starts: plain text, or inside a construct that began earlier.
struct SqlScanState {
    enum class Mode : std::uint8_t { Normal, BlockComment, String, QuotedIdentifier, Backtick, DollarString };
    Mode mode = Mode::Normal;
    std::uint32_t depth = 0;  // nesting of block comments
    bool operator==(const SqlScanState&) const = default;
};

// Scans one line (without its line break), appending its spans to `out` when
// given; returns the state at the start of the next line.
SqlScanState scan_sql_line(std::string_view line, SqlScanState state, std::vector<SqlSpan>* out);

bool is_sql_keyword(std::string_view word);

}  // namespace vorn::ui
