#pragma once
// Result building shared by every engine's run_query: the row, byte and cell caps,
// the truncated flag and the elapsed time.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/result.hpp"

namespace dbc {

// Leading and trailing ASCII white space removed.
std::string_view trim_sql(std::string_view sql);

// The client libraries end a statement at a NUL byte and would run only what comes before
// it: such a text fails before anything runs. Empty when the text has no NUL.
std::optional<std::string> nul_byte_error(std::string_view sql);

// Payload of one row for the byte budget: text bytes, 8 for numbers, 0 for NULL and blobs.
std::uint64_t row_payload_bytes(const Row& row);
std::uint64_t cell_payload_bytes(const CellValue& cell);

// Closes a text cell that was cut to fit the byte budget.
inline constexpr std::string_view CUT_CELL_MARKER = "\u2026 [truncated]";

// Cuts the largest text cells (at character boundaries, each closed by CUT_CELL_MARKER)
// until the row's payload fits `budget`. Returns the new payload.
std::uint64_t cut_row_to_budget(Row& row, std::uint64_t payload_bytes, std::uint64_t budget);

class ResultBuilder {
public:
    // Starts the clock: call just before the statement is prepared.
    ResultBuilder();

    void set_columns(std::vector<std::string> columns);

    // Appends the row when every cap allows it. Returns false when fetching must stop:
    // the row was dropped and the result is marked truncated. The first row is always
    // kept: when it alone passes the byte budget its largest texts are cut and marked.
    bool push_row(Row&& row) { return push_row(std::move(row), row_payload_bytes(row)); }
    // The same, with the row's payload already counted while converting it.
    bool push_row(Row&& row, std::uint64_t payload_bytes);

    // True once a cap stopped fetching: the engine reads no further rows.
    bool full() const { return full_; }

    // A statement that produced a result set (possibly empty).
    QueryResult finish_rows();
    // A statement without a result set.
    QueryResult finish_affected(std::uint64_t rows_affected);

private:
    double elapsed_ms() const;

    std::chrono::steady_clock::time_point start_;
    QueryResult result_;
    std::uint64_t payload_bytes_ = 0;
    std::uint64_t cells_ = 0;
    bool full_ = false;
};

}  // namespace dbc
