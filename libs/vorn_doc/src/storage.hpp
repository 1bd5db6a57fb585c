#pragma once
// The workspace folder behind a persisted document: our own append-only log and a reader
// for every other actor's log.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <map>
#include <unordered_map>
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

    // Queues one change and tries to make everything queued durable. A change that could
    // not be written stays queued and goes first next time, so the log never skips a change
    // that later ones depend on. Bytes a reader may already have seen are never changed:
    // a retry rewrites the same bytes at the same place.
    std::expected<void, std::string> append(const Change& change);
    std::expected<void, std::string> flush();
    // Changes not yet known to be durable.
    std::size_t unsaved() const { return queue_.size() + unsynced_count_; }

    // Complete, verified records other actors appended since the last call.
    std::vector<detail::DecodedChange> poll(std::vector<std::string>& warnings);
    const std::vector<LogDamage>& damage() const { return damage_; }
    int watch_fd() const { return inotify_fd_; }
    std::filesystem::path log_path(const ActorId& actor) const;

    // --- snapshots: snapshots/<covered count>-<actor>-<time>.snap, written atomically ---
    // Snapshot files, best first (most changes covered).
    std::vector<std::filesystem::path> snapshots() const;
    std::expected<std::filesystem::path, std::string> write_snapshot(const std::vector<std::uint8_t>& bytes,
                                                                     std::uint64_t covered);
    // Where each actor's log has been read (or written) to.
    std::map<ActorId, std::uint64_t> log_offsets() const;
    // Logs start where a snapshot says they continue; a file that no longer fits is read
    // from its start (what the snapshot covers counts as nothing).
    void start_logs_at(const std::map<ActorId, std::uint64_t>& offsets);
    // Removes finished logs (no live writer) whose every record `offsets` covers and that
    // nobody wrote to for a while; keeps the two best snapshots. Returns logs removed.
    std::size_t retire(const std::map<ActorId, std::uint64_t>& offsets);
    // Logs of other actors whose writer is gone and that nobody wrote to for a while.
    std::size_t finished_logs() const;

    // Every change this actor wrote, oldest first: rewritten when our log disappears.
    void set_own_changes(std::function<std::vector<Change>()> f) { own_changes_ = std::move(f); }

    static void attach(Document& doc, std::unique_ptr<Storage> storage);
    // Starts the document from the best snapshot that reads back whole.
    static void open_snapshot(Document& doc);
    // Writes a snapshot when enough changes or finished logs gathered since the last one.
    static void compact_if_due(Document& doc, bool opening);

private:
    struct LogReader;
    std::expected<void, std::string> open_log();
    bool watch();
    void drain_events(std::vector<std::string>& names, bool& full_scan);
    void rescan_directory();
    LogReader& reader_for(const std::string& name);
    void read_log(LogReader& log, std::vector<detail::DecodedChange>& out, std::vector<std::string>& warnings);

    std::filesystem::path folder_;
    std::filesystem::path changes_dir_;
    std::filesystem::path snapshots_dir_;
    std::string own_name_;
    int fd_ = -1;
    std::uint64_t written_ = 0;  // end of the last whole record written
    std::uint64_t synced_ = 0;   // end of the last record known durable
    std::vector<std::uint8_t> unsynced_bytes_;  // the bytes in [synced_, written_)
    std::size_t unsynced_count_ = 0;
    std::vector<Change> queue_;  // not yet written whole
    std::function<std::vector<Change>()> own_changes_;

    std::vector<std::unique_ptr<LogReader>> logs_;
    std::unordered_map<std::string, LogReader*> by_name_;
    std::vector<LogDamage> damage_;
    std::size_t round_robin_ = 0;
    std::int64_t last_scan_ms_ = -1;
    int inotify_fd_ = -1;  // -1: no inotify here, check every log on every poll
    bool first_poll_ = true;
    bool watch_lost_ = false;
};

// Log record layout, shared with tests that cut and corrupt logs.
inline constexpr char LOG_MAGIC[8] = {'V', 'D', 'O', 'C', 'L', 'O', 'G', '1'};
inline constexpr std::size_t RECORD_HEADER = 4 + 4 + 32;  // length, ~length, SHA-256 of payload
// Writer and readers share this limit: a record one side writes the other must accept.
inline constexpr std::uint32_t MAX_RECORD = 1u << 30;
// A finished log is folded into a snapshot only after nobody wrote to it for this long, so
// instances reading it have long had its records.
inline constexpr std::int64_t RETIRE_AFTER_S = 600;

}  // namespace vorn::doc::persist
