/*
 * Turns fetched rows into a QueryResult under the row, byte and cell caps from result.hpp, and
 * supplies the small SQL checks that engines run first. A ResultBuilder is made just before
 * preparing, optionally given column names, fed rows with push_row until it refuses one, then
 * closed by exactly one finish call. finish_rows moves its result out, so the builder is spent
 * afterwards. Payload bytes and cell counts accumulate across rows in payload_bytes_ and cells_,
 * and full_ latches once any cap is hit, so later pushes fail without rechecking.
 */
#include "engines/result_builder.hpp"

#include <fmt/format.h>

namespace dbc {

std::string_view trim_sql(std::string_view sql) {
    // Only these six ASCII spacing characters count; comments and non-ASCII spacing stay, so a
    // text holding only comments is not empty here.
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!sql.empty() && space(sql.front())) sql.remove_prefix(1);
    while (!sql.empty() && space(sql.back())) sql.remove_suffix(1);
    return sql;
}

std::optional<std::string> nul_byte_error(std::string_view sql) {
    const std::size_t at = sql.find('\0');
    if (at == std::string_view::npos) return std::nullopt;
    // The reported position is 1-based: a NUL right after "SELECT" (index 6) is reported as
    // character 7.
    return fmt::format("The SQL text contains a NUL byte (character {}); nothing was run. Remove it and try again.",
                       at + 1);
}

std::uint64_t cell_payload_bytes(const CellValue& cell) {
    switch (cell_tag(cell)) {
        case CellTag::Text: return std::get<std::string>(cell).size();
        case CellTag::Int:
        case CellTag::Float: return 8;
        case CellTag::Null:
        case CellTag::Blob: return 0;
    }
    // Reached only if the variant index maps to none of the listed tags; all five tags return
    // above.
    return 0;
}

std::uint64_t row_payload_bytes(const Row& row) {
    std::uint64_t bytes = 0;
    for (const CellValue& cell : row) bytes += cell_payload_bytes(cell);
    return bytes;
}

std::uint64_t cut_row_to_budget(Row& row, std::uint64_t payload_bytes, std::uint64_t budget) {
    while (payload_bytes > budget) {
        std::string* largest = nullptr;
        for (CellValue& cell : row) {
            auto* text = std::get_if<std::string>(&cell);
            if (text != nullptr && (largest == nullptr || text->size() > largest->size())) largest = text;
        }
        // Stops when no text cell is left or the largest is no longer than the marker, since
        // cutting it would not shrink the row.
        if (largest == nullptr || largest->size() <= CUT_CELL_MARKER.size()) break;
        // Example with marker length M: budget 100, payload 130 and largest text 120 give excess
        // 30 + M, keep 90 - M, a new cell of 90 bytes and a payload of 130 - 120 + 90 = 100.
        const std::uint64_t excess = payload_bytes - budget + CUT_CELL_MARKER.size();
        // keep is then moved back over UTF-8 continuation bytes (10xxxxxx), so the cut never
        // splits a multi-byte character.
        std::size_t keep = largest->size() > excess ? static_cast<std::size_t>(largest->size() - excess) : 0;
        while (keep > 0 && (static_cast<unsigned char>((*largest)[keep]) & 0xC0) == 0x80) --keep;
        // The payload changes by exactly the cell's change in size, marker included.
        payload_bytes -= largest->size();
        largest->resize(keep);
        largest->append(CUT_CELL_MARKER);
        payload_bytes += largest->size();
    }
    return payload_bytes;
}

ResultBuilder::ResultBuilder() : start_(std::chrono::steady_clock::now()) {}

void ResultBuilder::set_columns(std::vector<std::string> columns) {
    result_.columns = std::move(columns);
    result_.rows.reserve(64);
}

bool ResultBuilder::push_row(Row&& row, std::uint64_t row_bytes) {
    if (full_) return false;
    // Counts only kept rows: the 1000th row is accepted and truncated is set only when a 1001st
    // arrives, so a result of exactly 1000 rows is not marked.
    if (result_.rows.size() >= MAX_RESULT_ROWS) {
        result_.truncated = true;
        full_ = true;
        return false;
    }
    std::uint64_t bytes = payload_bytes_ + row_bytes;
    const std::uint64_t cells = cells_ + row.size();
    // Only while no row is kept, so payload_bytes_ is zero and bytes equals row_bytes; cutting
    // texts cannot lower the cell count, hence the cell cap must already hold.
    if (result_.rows.empty() && bytes > MAX_RESULT_BYTES && cells <= MAX_RESULT_CELLS) {
        // Dropping the only row would hide that the statement returned anything at all.
        bytes = cut_row_to_budget(row, row_bytes, MAX_RESULT_BYTES);
        result_.truncated = true;
    }
    if (bytes > MAX_RESULT_BYTES || cells > MAX_RESULT_CELLS) {
        result_.truncated = true;
        full_ = true;
        return false;
    }
    // Totals advance only for kept rows, so a dropped row never weighs on later checks.
    payload_bytes_ = bytes;
    cells_ = cells;
    result_.rows.push_back(std::move(row));
    return true;
}

double ResultBuilder::elapsed_ms() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    // Seconds and the remainder are converted apart to keep precision in the double: 3,400,000 ns
    // gives 0 s and 3,400,000 ns, which is 3.4 ms.
    const auto secs = ns / 1'000'000'000;
    const auto rest = ns % 1'000'000'000;
    return (static_cast<double>(secs) + static_cast<double>(rest) / 1e9) * 1e3;
}

QueryResult ResultBuilder::finish_rows() {
    result_.returned_rows = true;
    // Cleared so a result set never carries an affected count.
    result_.rows_affected.reset();
    result_.elapsed_ms = elapsed_ms();
    // Moves the collected rows out; the builder then holds an emptied result, so only one finish
    // call is meaningful.
    return std::move(result_);
}

QueryResult ResultBuilder::finish_affected(std::uint64_t rows_affected) {
    // A fresh result: any columns or rows pushed earlier are discarded and returned_rows stays
    // false.
    QueryResult result;
    result.rows_affected = rows_affected;
    result.elapsed_ms = elapsed_ms();
    return result;
}

}  // namespace dbc
