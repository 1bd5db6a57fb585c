#pragma once
// CSV export of the current query result: a snapshot taken when the export starts,
// the save dialog's answer collected on later frames, the file created exclusively
// and written on the user-interface thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorn_ui/pick.hpp>

#include "engines/result.hpp"

namespace dbc {

namespace csv_text {
inline constexpr std::string_view NOT_ROWS = "only row-returning query results can be exported as CSV";
inline constexpr std::string_view ALREADY_PENDING = "an export destination is already being selected";
inline constexpr std::string_view CHOOSING = "Choose where to save the CSV\u2026";
inline constexpr std::string_view DIALOG_CLOSED = "CSV save dialog closed unexpectedly";
inline constexpr std::string_view DIALOG_FAILED = "Couldn't open the save dialog: ";
inline constexpr std::string_view WRITE_FAILED = "CSV export failed: ";
inline constexpr std::string_view DIALOG_TITLE = "Export query results";
inline constexpr std::string_view DIALOG_ACCEPT = "Export CSV";
inline constexpr std::string_view SUGGESTED_NAME = "query-results.csv";
inline constexpr std::string_view FILTER_NAME = "CSV (comma-separated values)";
inline constexpr std::string_view FILTER_GLOB = "*.csv";
inline constexpr std::string_view THREAD_NAME = "db-client-export-csv";
}  // namespace csv_text

// The field enclosed in double quotes, inner quotes doubled; a text whose first
// character past blanks and control characters is = + - or @ gets a leading
// apostrophe, so spreadsheets do not run it as a formula.
std::string escape_csv_field(std::string_view text);

// A file being written, closed when dropped. Writes are buffered; a failure names
// the system's error text.
class CsvFile {
public:
    // Creates `path` for writing; an existing file is refused and left untouched.
    static std::expected<CsvFile, std::string> create_exclusive(const std::filesystem::path& path);
    // Takes ownership of an open descriptor.
    explicit CsvFile(int fd) : fd_(fd) {}
    CsvFile(CsvFile&& other) noexcept;
    CsvFile& operator=(CsvFile&& other) noexcept;
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;
    ~CsvFile();

    std::expected<void, std::string> write(std::string_view bytes);
    // Writes what is buffered and closes the file.
    std::expected<void, std::string> close();

private:
    std::expected<void, std::string> flush();

    int fd_ = -1;
    std::string buffer_;
};

// Escapes every field, joins them with "," and ends the line with one line feed.
std::expected<void, std::string> write_csv_record(CsvFile& file, const std::vector<std::string>& fields);

// The header and every row of `result` (cells as format_cell shows them) into a new
// file; the system's error text on failure, with the file it had begun removed.
std::expected<void, std::string> write_csv_file(const std::filesystem::path& path, const QueryResult& result);

// An export whose destination is being chosen.
struct PendingCsvExport {
    QueryResult snapshot;
    vorn::ui::PickReceiver answer;
};

// What an export step leaves on the status line.
struct CsvOutcome {
    enum class Kind : std::uint8_t { Idle, Busy, Done, Failed };
    Kind kind = Kind::Idle;
    std::string text;
    bool operator==(const CsvOutcome&) const = default;
};

// The save dialog's request: title, button, suggested name, the CSV filter, the
// dialog's thread name.
vorn::ui::PickRequest csv_pick_request();

// Snapshots `result` and opens the save dialog. Refuses results without rows
// and a second export while one is pending. `wake` is woken when the dialog answers.
std::expected<CsvOutcome, std::string> start_csv_export(std::optional<PendingCsvExport>& pending,
                                                        const QueryResult& result,
                                                        std::optional<vorn::ui::LoopHandle> wake = std::nullopt);

// Takes the dialog's answer without waiting: none while the dialog is open (and
// nothing changes); otherwise the export ends and the outcome says how.
std::optional<CsvOutcome> poll_csv_export(std::optional<PendingCsvExport>& pending);

}  // namespace dbc
