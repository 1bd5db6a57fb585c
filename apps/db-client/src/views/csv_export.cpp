/*
 * Exports a query result to a CSV file chosen through a save dialog. start_csv_export copies the
 * result and sends the dialog request, keeping both in `pending`. poll_csv_export is called
 * repeatedly until the answer arrives; it then clears `pending` and writes the snapshot through
 * write_csv_file. That function creates the file exclusively and writes a header record plus one
 * record per row through CsvFile's buffer. It deletes the file when any step fails, and only one
 * export can be pending at a time.
 */
#include "views/csv_export.hpp"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace dbc {

namespace {

// Buffered bytes are written out once they reach 65536; a smaller remainder waits for close.
constexpr std::size_t FLUSH_AT = 64 * 1024;

std::string system_text(int error) { return std::system_category().message(error); }

// Space, C0 controls and DEL are skipped when looking for the field's first visible character.
bool is_blank_or_control(unsigned char c) { return c == ' ' || c < 0x20 || c == 0x7F; }

}  // namespace

// Every field is quoted and inner quotes are doubled. A field whose first visible character is =,
// +, - or @ gets an apostrophe before its whole text. For example, =SUM(A1) becomes "'=SUM(A1)", "
// -1" becomes "' -1", and say "hi" becomes "say ""hi""".
std::string escape_csv_field(std::string_view text) {
    std::string out;
    // The extra 3 bytes cover the two quotes and a possible apostrophe.
    out.reserve(text.size() + 3);
    out.push_back('"');
    std::size_t first = 0;
    while (first < text.size() && is_blank_or_control(static_cast<unsigned char>(text[first]))) ++first;
    if (first < text.size()) {
        const char c = text[first];
        if (c == '=' || c == '+' || c == '-' || c == '@') out.push_back('\'');
    }
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::expected<CsvFile, std::string> CsvFile::create_exclusive(const std::filesystem::path& path) {
    // O_EXCL makes the open fail when the path already exists, so an existing file is never
    // overwritten. The 0666 mode is reduced by the process umask, and O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(system_text(errno));
    return CsvFile(fd);
}

// The moved-from object gets -1, so its destructor and close leave the descriptor alone.
CsvFile::CsvFile(CsvFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

CsvFile& CsvFile::operator=(CsvFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

CsvFile::~CsvFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Short writes loop on the remainder, and EINTR retries the call. On any other error the buffer is
// dropped, so a later write starts fresh instead of repeating bytes.
std::expected<void, std::string> CsvFile::flush() {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            buffer_.clear();
            return std::unexpected(system_text(error));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
    return {};
}

std::expected<void, std::string> CsvFile::write(std::string_view bytes) {
    // Once the file is closed or moved from, writes fail with the EBADF message.
    if (fd_ < 0) return std::unexpected(system_text(EBADF));
    buffer_.append(bytes);
    if (buffer_.size() >= FLUSH_AT) return flush();
    return {};
}

std::expected<void, std::string> CsvFile::close() {
    if (fd_ < 0) return std::unexpected(system_text(EBADF));
    auto flushed = flush();
    // The descriptor is taken out before close is called, so the object counts as closed even when
    // close fails.
    const int fd = std::exchange(fd_, -1);
    // A file system that reports a failed write only when the file closes must not
    // turn into a success.
    if (::close(fd) != 0 && flushed) return std::unexpected(system_text(errno));
    // When both flush and close fail, the flush error is the one reported.
    return flushed;
}

std::expected<void, std::string> write_csv_record(CsvFile& file, const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Fields are separated by commas and each record ends with a line feed. An empty field
        // list writes a bare line feed.
        if (i) line.push_back(',');
        line += escape_csv_field(fields[i]);
    }
    line.push_back('\n');
    return file.write(line);
}

std::expected<void, std::string> write_csv_file(const std::filesystem::path& path, const QueryResult& result) {
    auto file = CsvFile::create_exclusive(path);
    if (!file) return std::unexpected(file.error());
    auto written = [&]() -> std::expected<void, std::string> {
        if (auto r = write_csv_record(*file, result.columns); !r) return r;
        std::vector<std::string> fields;
        for (const Row& row : result.rows) {
            fields.clear();
            // Each row writes as many fields as it has cells, without padding to the column count.
            for (const CellValue& cell : row) fields.push_back(format_cell(cell));
            if (auto r = write_csv_record(*file, fields); !r) return r;
        }
        // close runs inside the lambda, so a failed close also deletes the file.
        return file->close();
    }();
    if (!written) {
        // The file is ours (created exclusively above): a cut-off export would pass for a whole one.
        std::error_code ignored;
        // Errors from the removal are ignored; the write error is still returned.
        std::filesystem::remove(path, ignored);
    }
    return written;
}

vorn::ui::PickRequest csv_pick_request() {
    return vorn::ui::PickRequest::save(std::string(csv_text::DIALOG_TITLE), std::string(csv_text::DIALOG_ACCEPT),
                                       std::string(csv_text::SUGGESTED_NAME))
        .filter(vorn::ui::FileFilter::create(std::string(csv_text::FILTER_NAME)).glob(std::string(csv_text::FILTER_GLOB)))
        .thread_name(std::string(csv_text::THREAD_NAME));
}

std::expected<CsvOutcome, std::string> start_csv_export(std::optional<PendingCsvExport>& pending,
                                                        const QueryResult& result,
                                                        std::optional<vorn::ui::LoopHandle> wake) {
    // A result that returned no rows is refused before any dialog opens.
    if (!result.returned_rows) return std::unexpected(std::string(csv_text::NOT_ROWS));
    if (pending) return std::unexpected(std::string(csv_text::ALREADY_PENDING));
    // The copy means the export writes the result as it was when the export started.
    QueryResult snapshot = result;
    auto request = csv_pick_request();
    if (wake) request.wake(std::move(*wake));
    pending = PendingCsvExport{std::move(snapshot), std::move(request).send()};
    return CsvOutcome{CsvOutcome::Kind::Busy, std::string(csv_text::CHOOSING)};
}

std::optional<CsvOutcome> poll_csv_export(std::optional<PendingCsvExport>& pending) {
    if (!pending) return std::nullopt;
    auto answer = pending->answer.try_recv();
    // Empty means no answer yet: `pending` stays set and nothing is reported. An answer or any
    // other receive error ends the export.
    if (!answer && answer.error() == vorn::ui::PickRecvError::Empty) return std::nullopt;
    PendingCsvExport done = std::move(*pending);
    pending.reset();
    if (!answer) return CsvOutcome{CsvOutcome::Kind::Failed, std::string(csv_text::DIALOG_CLOSED)};
    if (std::holds_alternative<vorn::ui::PickCancelled>(*answer)) return CsvOutcome{CsvOutcome::Kind::Idle, {}};
    if (const auto* error = std::get_if<vorn::ui::PickError>(&*answer))
        return CsvOutcome{CsvOutcome::Kind::Failed, std::string(csv_text::DIALOG_FAILED) + error->text};
    const auto& path = std::get<std::filesystem::path>(*answer);
    // The file is written on the calling thread. The message counts the snapshot's rows, as in
    // "Exported 3 rows to " followed by the chosen path.
    if (auto written = write_csv_file(path, done.snapshot); !written)
        return CsvOutcome{CsvOutcome::Kind::Failed, std::string(csv_text::WRITE_FAILED) + written.error()};
    return CsvOutcome{CsvOutcome::Kind::Done, "Exported " + std::to_string(done.snapshot.rows.size()) + " rows to " +
                                                  path.string()};
}

}  // namespace dbc
