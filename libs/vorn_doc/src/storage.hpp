#pragma once
// The workspace folder behind a persisted document: our own append-only log and a reader
// for every other actor's log.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ops.hpp"
#include "vorn_doc/document.hpp"

namespace vorn::doc::persist {

class Storage {
public:
    Storage(std::filesystem::path folder, const ActorId& own);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Appends one change to our log and makes it durable before returning. A change that
    // could not be written stays queued and goes first at the next append, so the log
    // never skips a change that later ones depend on.
    std::expected<void, std::string> append(const Change& change);
    // Complete, verified records other actors appended since the last call.
    std::vector<detail::DecodedChange> poll(std::vector<std::string>& warnings);

    static void attach(Document& doc, std::unique_ptr<Storage> storage);

private:
    struct LogReader;
    std::expected<void, std::string> write_record(const Change& change);
    bool watch();
    bool anything_new();
    bool directory_changed();
    void read_log(LogReader& log, std::vector<detail::DecodedChange>& out, std::vector<std::string>& warnings);

    std::filesystem::path folder_;
    std::filesystem::path changes_dir_;
    std::string own_name_;
    int fd_ = -1;
    std::uint64_t written_ = 0;
    std::vector<Change> unsaved_;
    std::vector<LogReader> logs_;
    std::int64_t dir_mtime_ns_ = -1;
    unsigned polls_ = 0;
    int inotify_fd_ = -1;  // -1: no inotify here, check sizes on every poll
    bool first_poll_ = true;
    bool watch_lost_ = false;
};

// Log record layout, shared with tests that cut and corrupt logs.
inline constexpr char LOG_MAGIC[8] = {'V', 'D', 'O', 'C', 'L', 'O', 'G', '1'};
inline constexpr std::size_t RECORD_HEADER = 4 + 4 + 32;  // length, ~length, SHA-256 of payload
// Writer and readers share this limit: a record one side writes the other must accept.
inline constexpr std::uint32_t MAX_RECORD = 1u << 30;

}  // namespace vorn::doc::persist
