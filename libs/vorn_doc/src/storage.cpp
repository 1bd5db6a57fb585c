/*
 * Keeps a workspace folder's change logs and snapshots on disk. Each replica appends its own
 * changes as checked records to its own log and reads every other actor's log from a remembered
 * offset. flush writes queued changes, keeps apart the bytes written from the bytes synced so a
 * failed sync is retried with the same bytes, and rewrites everything when its log is removed or
 * cut. poll picks which logs to read from inotify events, a small round robin and periodic
 * relistings; read_log decodes whole records, waits on a torn tail and marks a log dead on
 * corruption. Snapshots are written through a temporary file and rename, and retire deletes logs
 * and snapshots that are covered and quiet.
 */
#include "storage.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "ops.hpp"
#include "vorn_doc/persist.hpp"

namespace vorn::doc::persist {

namespace fs = std::filesystem;

namespace {

// Owns one file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    // Move assignment swaps, so the moved-from object receives the old descriptor and closes it in
    // its own destructor.
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Reads errno when called, so it must run before any other system call (such as the unlink after a
// failed write) can overwrite it.
std::string errno_text(const char* what, const fs::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// Little-endian: 0x01020304 is written as the bytes 04 03 02 01; get_u32 below reads it back the
// same way.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t get_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Monotonic time, so changes to the wall clock neither delay nor hasten the periodic rescan.
std::int64_t steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Writes at an explicit offset, so the descriptor's file position never matters. Short writes are
// continued and EINTR retried; a write of zero bytes sets ENOSPC so the caller's errno_text still
// has a cause to report.
bool pwrite_all(int fd, const std::uint8_t* data, std::size_t n, std::uint64_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, data, n, static_cast<off_t>(at));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        data += w;
        at += static_cast<std::uint64_t>(w);
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Reads a file through a window, so a huge file is never read whole.
class WindowReader {
public:
    WindowReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    // The `n` bytes at `at`, or an empty span when the file has fewer.
    std::span<const std::uint8_t> get(std::uint64_t at, std::size_t n) {
        // Written as n > size_ - at so that at + n cannot overflow.
        if (at > size_ || n > size_ - at) return {};
        if (at < start_ || at + n > start_ + buf_.size()) {
            // On a miss, reads at least WINDOW bytes but never past the known size: get(100, 8) on
            // a 3 MiB file loads the 1 MiB from byte 100, and later small reads in that range are
            // served from the buffer.
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(n, WINDOW), size_ - at));
            buf_.resize(want);
            std::size_t got = 0;
            while (got < want) {
                ssize_t r = ::pread(fd_, buf_.data() + got, want - got, static_cast<off_t>(at + got));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                got += static_cast<std::size_t>(r);
            }
            buf_.resize(got);
            start_ = at;
            // The file held fewer bytes than its stat said (it shrank meanwhile); callers take an
            // empty span as "stop for now".
            if (got < n) return {};
        }
        return std::span<const std::uint8_t>(buf_).subspan(static_cast<std::size_t>(at - start_), n);
    }

private:
    static constexpr std::size_t WINDOW = 1 << 20;
    int fd_;
    std::uint64_t size_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> buf_;
};

// With working events, the directory is relisted at most every 2000 ms, and each poll also reads 4
// logs in turn besides the ones events name.
constexpr std::int64_t RESCAN_MS = 2000;
constexpr std::size_t ROUND_ROBIN = 4;

}  // namespace

// One per foreign log. logs_ owns it through a unique_ptr and by_name_ keeps a raw pointer; the
// pointer stays valid as logs_ grows because only the unique_ptr moves.
struct Storage::LogReader {
    fs::path path;
    std::string name;
    std::uint64_t offset = 0;  // bytes consumed: header and complete records
    bool dead = false;         // corrupt or foreign: never read again
    bool from_snapshot = false;  // offset came from a snapshot: on a misfit, read from the start
};

namespace {
// Gives whatever actor_from_hex returns for the name without its ".log" suffix, and nullopt for
// any other name.
std::optional<ActorId> actor_of_log(const std::string& name) {
    if (!name.ends_with(".log")) return std::nullopt;
    return actor_from_hex(std::string_view(name).substr(0, name.size() - 4));
}

// True when another process holds the writer's lock on the log.
bool writer_alive(const fs::path& log) {
    Fd fd(::open(log.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    // A shared non-blocking lock fails with EWOULDBLOCK only while someone holds the exclusive
    // lock that open_log takes; if it succeeds nobody is writing, so it is released at once.
    // Failing to open the file counts as no writer.
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    ::flock(fd.get(), LOCK_UN);
    return false;
}
}  // namespace

Storage::Storage(fs::path folder, const ActorId& own)
    : folder_(std::move(folder)),
      changes_dir_(folder_ / "changes"),
      snapshots_dir_(folder_ / "snapshots"),
      own_name_(to_hex(own) + ".log") {
    // Events are optional: when init or the watch fails the descriptor stays -1 and every poll
    // reads all logs.
    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ >= 0 && !watch()) {
        ::close(inotify_fd_);
        inotify_fd_ = -1;
    }
}

Storage::~Storage() {
    if (fd_ >= 0) ::close(fd_);
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
}

fs::path Storage::log_path(const ActorId& actor) const { return changes_dir_ / (to_hex(actor) + ".log"); }

// When flush fails before writing it, the change stays in queue_ and goes out with the next flush
// or append.
std::expected<void, std::string> Storage::append(const Change& change) {
    queue_.push_back(change);
    return flush();
}

std::expected<void, std::string> Storage::open_log() {
    fs::path path = changes_dir_ / own_name_;
    // Our actor is fresh, so the log must not exist yet: O_EXCL guards against ever
    // appending to a file someone else writes.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) return std::unexpected(errno_text("cannot create", path));
    auto magic = reinterpret_cast<const std::uint8_t*>(LOG_MAGIC);
    if (!pwrite_all(fd.get(), magic, sizeof LOG_MAGIC, 0) || ::fsync(fd.get()) != 0) {
        std::string err = errno_text("cannot write", path);
        // Nothing of ours is in it yet: remove it so the next try can create it again.
        ::unlink(path.c_str());
        return std::unexpected(err);
    }
    Fd dir(::open(changes_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    // Held for the writer's life: tells others this log is still being written.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    fd_ = fd.release();
    // Both counters start past the header, so the first record goes right after it.
    written_ = synced_ = sizeof LOG_MAGIC;
    unsynced_bytes_.clear();
    unsynced_count_ = 0;
    return {};
}

std::expected<void, std::string> Storage::flush() {
    fs::path path = changes_dir_ / own_name_;
    if (fd_ >= 0) {
        struct stat st{};
        // A link count of zero means the file was unlinked while we still hold it open.
        bool removed = ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
        // Shorter than what we know was synced: someone truncated or replaced its content.
        bool cut = !removed && static_cast<std::uint64_t>(st.st_size) < synced_;
        if (removed || cut) {
            // Someone removed or cut our log: write everything of ours again, into a new log
            // or from the start of this one (readers of a shorter log read it again).
            if (removed) {
                ::close(fd_);
                fd_ = -1;
            } else {
                // written_ of zero makes the step below rewrite the header and truncate the file
                // before anything else.
                written_ = synced_ = 0;
            }
            // Rebuilds the queue as all own changes, minus those already queued, followed by the
            // queue: with own changes A, B, C and queue C, D the queue becomes A, B, C, D, with no
            // change twice.
            std::vector<Change> all = own_changes_ ? own_changes_() : std::vector<Change>{};
            std::erase_if(all, [&](const Change& c) {
                return std::any_of(queue_.begin(), queue_.end(), [&](const Change& q) { return q.hash == c.hash; });
            });
            all.insert(all.end(), std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
            queue_ = std::move(all);
            unsynced_bytes_.clear();
            unsynced_count_ = 0;
        }
    }
    if (queue_.empty() && unsynced_count_ == 0) return {};
    if (fd_ < 0) {
        if (auto opened = open_log(); !opened) return opened;
    }
    // Bytes written earlier whose sync failed: the kernel may have dropped them, so write
    // them again (the same bytes, so a reader sees nothing change) before syncing.
    if (written_ == 0) {
        auto magic = reinterpret_cast<const std::uint8_t*>(LOG_MAGIC);
        if (!pwrite_all(fd_, magic, sizeof LOG_MAGIC, 0) || ::ftruncate(fd_, sizeof LOG_MAGIC) != 0)
            return std::unexpected(errno_text("cannot write", path));
        written_ = synced_ = sizeof LOG_MAGIC;
    }
    // Rewrites the unsynced bytes at synced_ before appending more, so the record order on disk
    // does not change.
    if (synced_ < written_ && !pwrite_all(fd_, unsynced_bytes_.data(), unsynced_bytes_.size(), synced_))
        return std::unexpected(errno_text("cannot append to", path));
    std::size_t done = 0;
    std::string error;
    for (; done < queue_.size(); ++done) {
        const Change& change = queue_[done];
        // The loop stops here, so this change and every later one stay queued and the same error
        // comes back on each flush.
        if (change.bytes.size() > MAX_RECORD) {
            error = "a change of " + std::to_string(change.bytes.size()) + " bytes is too large to store";
            break;
        }
        std::vector<std::uint8_t> rec;
        rec.reserve(RECORD_HEADER + change.bytes.size());
        auto len = static_cast<std::uint32_t>(change.bytes.size());
        // Record layout read_log expects: length, its bitwise complement, the 32-byte hash, then
        // the change's bytes.
        put_u32(rec, len);
        put_u32(rec, ~len);
        rec.insert(rec.end(), change.hash.begin(), change.hash.end());
        rec.insert(rec.end(), change.bytes.begin(), change.bytes.end());
        // A part-way failure leaves a torn record, which readers wait on; the retry writes
        // the same record over it.
        if (!pwrite_all(fd_, rec.data(), rec.size(), written_)) {
            error = errno_text("cannot append to", path);
            break;
        }
        written_ += rec.size();
        unsynced_bytes_.insert(unsynced_bytes_.end(), rec.begin(), rec.end());
        ++unsynced_count_;
    }
    // Only the changes actually written leave the queue; the rest are retried next time.
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(done));
    if (unsynced_count_ > 0) {
        // One fdatasync covers the whole batch. On failure synced_ is left behind and
        // unsynced_bytes_ kept, so the next flush rewrites and syncs them again.
        if (::fdatasync(fd_) != 0) {
            if (error.empty()) error = errno_text("cannot sync", path);
        } else {
            synced_ = written_;
            unsynced_bytes_.clear();
            unsynced_count_ = 0;
        }
    }
    if (!error.empty()) return std::unexpected(error);
    return {};
}

// Modifications, creations, renames into the folder and closes after writing are the events that
// can mean new records.
bool Storage::watch() {
    return ::inotify_add_watch(inotify_fd_, changes_dir_.c_str(),
                               IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
}

// The descriptor is non-blocking, so the loop ends once read reports nothing left. Duplicate names
// are dropped only when adjacent, so a log can still appear twice; the second read finds its size
// equal to its offset unless it grew.
void Storage::drain_events(std::vector<std::string>& names, bool& full_scan) {
    alignas(struct inotify_event) char buf[8192];
    for (;;) {
        ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + i);
            if (ev->mask & IN_IGNORED) watch_lost_ = true;  // the folder went away
            if (ev->mask & IN_Q_OVERFLOW) full_scan = true;
            if (ev->len > 0) {
                std::string name(ev->name);
                if (name != own_name_ && name.ends_with(".log") &&
                    (names.empty() || names.back() != name))
                    names.push_back(std::move(name));
            }
            // Each event is its fixed header followed by len bytes of name, so the next event
            // starts there.
            i += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        }
    }
    // A lost watch missed events, so after watching again everything is read once.
    if (watch_lost_ && watch()) {
        watch_lost_ = false;
        full_scan = true;
    }
}

// Creates readers lazily at offset zero; start_logs_at uses it as well, for logs that may not have
// been seen yet.
Storage::LogReader& Storage::reader_for(const std::string& name) {
    auto it = by_name_.find(name);
    if (it != by_name_.end()) return *it->second;
    auto log = std::make_unique<LogReader>();
    log->path = changes_dir_ / name;
    log->name = name;
    LogReader& ref = *log;
    by_name_.emplace(name, &ref);
    logs_.push_back(std::move(log));
    return ref;
}

// Only adds readers for new names; a log that disappears keeps its reader, and read_log then skips
// it when stat fails.
void Storage::rescan_directory() {
    last_scan_ms_ = steady_ms();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(changes_dir_, ec)) {
        std::string name = entry.path().filename().string();
        if (!name.ends_with(".log") || name == own_name_ || by_name_.contains(name)) continue;
        if (!entry.is_regular_file(ec)) continue;
        reader_for(name);
    }
}

std::vector<detail::DecodedChange> Storage::poll(std::vector<std::string>& warnings) {
    std::vector<detail::DecodedChange> out;
    // Without events, or on the first look, every log is read. With events, only the logs
    // they name are, plus a few others in turn and a re-listing now and then, for writers
    // on other machines whose appends arrive without events.
    bool full = inotify_fd_ < 0 || std::exchange(first_poll_, false);
    std::vector<std::string> names;
    if (!full) drain_events(names, full);
    if (full || last_scan_ms_ < 0 || steady_ms() - last_scan_ms_ >= RESCAN_MS) rescan_directory();
    if (full) {
        for (auto& log : logs_)
            if (!log->dead) read_log(*log, out, warnings);
        return out;
    }
    for (const std::string& name : names) {
        LogReader& log = reader_for(name);
        if (!log.dead) read_log(log, out, warnings);
    }
    for (std::size_t i = 0; i < ROUND_ROBIN && !logs_.empty(); ++i) {
        // The counter keeps growing and wraps by modulo; with fewer than four logs some are read
        // twice, which costs only a stat.
        LogReader& log = *logs_[round_robin_++ % logs_.size()];
        if (!log.dead) read_log(log, out, warnings);
    }
    return out;
}

void Storage::read_log(LogReader& log, std::vector<detail::DecodedChange>& out, std::vector<std::string>& warnings) {
    struct stat st{};
    if (::stat(log.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == log.offset) return;
    // A misfit from a snapshot offset is retried once from the start, since from_snapshot is
    // cleared first; any other failure is reported, recorded and the log is never read again.
    auto fail = [&](std::uint64_t at, const std::string& why) {
        if (log.from_snapshot) {
            // The snapshot's offset does not fit this file (replaced since): read it all.
            log.from_snapshot = false;
            log.offset = 0;
            return read_log(log, out, warnings);
        }
        warnings.push_back(log.path.string() + ": " + why + " at byte " + std::to_string(at) +
                           "; the rest of this log is ignored");
        damage_.push_back(LogDamage{log.path.string(), at, why});
        log.dead = true;
    };
    // A log shorter than our offset was replaced; when the offset came from a snapshot this is
    // expected and no warning is given.
    if (size < log.offset && log.from_snapshot) {
        log.from_snapshot = false;
        log.offset = 0;
    } else if (size < log.offset) {
        // Replaced by an older or partial copy (a file-sync tool, a restore): read it again
        // from the start; changes already applied count as nothing.
        warnings.push_back(log.path.string() + ": log became shorter; reading it again");
        log.offset = 0;
    }

    Fd fd(::open(log.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return;
    WindowReader in(fd.get(), size);
    if (log.offset == 0) {
        // The header first: a file that is not a log is never read further.
        auto head = in.get(0, std::min<std::uint64_t>(size, sizeof LOG_MAGIC));
        if (!std::equal(head.begin(), head.end(), LOG_MAGIC)) return fail(0, "not a change log");
        if (head.size() < sizeof LOG_MAGIC) return;
        log.offset = sizeof LOG_MAGIC;
    }
    while (size - log.offset >= 8) {
        auto lengths = in.get(log.offset, 8);
        if (lengths.empty()) return;
        std::uint32_t len = get_u32(lengths.data());
        // A length that fails its complement, or is zero or over MAX_RECORD, is damage rather than
        // a record still being written.
        if (get_u32(lengths.data() + 4) != ~len || len == 0 || len > MAX_RECORD)
            return fail(log.offset, "corrupt record header");
        // Header or payload not yet complete: stop without failing and retry from the same offset
        // next poll.
        if (size - log.offset < RECORD_HEADER) break;
        auto header = in.get(log.offset, RECORD_HEADER);
        if (header.empty()) return;
        ChangeHash stored{};
        std::copy_n(header.data() + 8, 32, stored.begin());
        if (size - log.offset - RECORD_HEADER < len) break;  // still being written, or torn
        auto payload = in.get(log.offset + RECORD_HEADER, len);
        if (payload.empty()) return;
        // Decoding hashes the payload; the stored hash is the record's checksum.
        auto change = detail::decode_change_full(payload);
        // If decoding succeeds, its hash must equal the stored one. If decoding fails, a hash
        // mismatch shows damaged bytes, while a matching hash means intact bytes that this code
        // cannot decode, reported with the decoder's error.
        if (change && change->change.hash != stored) return fail(log.offset, "checksum mismatch");
        if (!change) {
            if (detail::sha256(payload) != stored) return fail(log.offset, "checksum mismatch");
            return fail(log.offset, change.error());
        }
        out.push_back(std::move(*change));
        // The offset moves only past whole records that were decoded and handed out.
        log.offset += RECORD_HEADER + len;
    }
}

// Files starting with "." are temporary and left out.
std::vector<fs::path> Storage::snapshots() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(snapshots_dir_, ec)) {
        std::string name = e.path().filename().string();
        if (name.ends_with(".snap") && !name.starts_with(".")) out.push_back(e.path());
    }
    // Names start with the covered count in fixed-width hex: the best sorts last.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
    return out;
}

std::expected<fs::path, std::string> Storage::write_snapshot(const std::vector<std::uint8_t>& bytes,
                                                             std::uint64_t covered) {
    std::error_code ec;
    fs::create_directories(snapshots_dir_, ec);
    if (ec) return std::unexpected("cannot create " + snapshots_dir_.string() + ": " + ec.message());
    char head[17];
    std::snprintf(head, sizeof head, "%016llx", static_cast<unsigned long long>(covered));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // For covered 26 the name starts "000000000000001a-", then our actor's hex, then the
    // wall-clock milliseconds, so two snapshots rarely collide.
    std::string name = std::string(head) + "-" + own_name_.substr(0, own_name_.size() - 4) + "-" + std::to_string(ms) + ".snap";
    // The leading dot hides the file from snapshots() and lets retire find it if a crash leaves it
    // behind.
    fs::path tmp = snapshots_dir_ / ("." + name + ".tmp");
    fs::path final_path = snapshots_dir_ / name;
    {
        // Temporary file, synced, then renamed: readers see a whole snapshot or none.
        Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.get() < 0) return std::unexpected(errno_text("cannot create", tmp));
        if (!pwrite_all(fd.get(), bytes.data(), bytes.size(), 0) || ::fsync(fd.get()) != 0) {
            std::string err = errno_text("cannot write", tmp);
            ::unlink(tmp.c_str());
            return std::unexpected(err);
        }
    }
    if (::rename(tmp.c_str(), final_path.c_str()) != 0) {
        std::string err = errno_text("cannot rename", tmp);
        ::unlink(tmp.c_str());
        return std::unexpected(err);
    }
    // Syncing the folder makes the rename itself durable.
    Fd dir(::open(snapshots_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return final_path;
}

// Reports only logs that are alive, read past zero and still present; our own log reports
// written_, which includes bytes whose sync has not succeeded yet.
std::map<ActorId, std::uint64_t> Storage::log_offsets() const {
    std::map<ActorId, std::uint64_t> out;
    std::error_code ec;
    for (const auto& log : logs_)
        if (auto a = actor_of_log(log->name); a && !log->dead && log->offset > 0 && fs::exists(log->path, ec))
            out[*a] = log->offset;
    if (fd_ >= 0)
        if (auto a = actor_of_log(own_name_)) out[*a] = written_;
    return out;
}

// Readers start at the offsets a snapshot covered; from_snapshot lets read_log fall back to
// reading from zero instead of declaring damage when a file no longer fits.
void Storage::start_logs_at(const std::map<ActorId, std::uint64_t>& offsets) {
    for (const auto& [actor, offset] : offsets) {
        std::string name = to_hex(actor) + ".log";
        if (name == own_name_) continue;
        LogReader& log = reader_for(name);
        log.offset = offset;
        log.from_snapshot = true;
    }
}

// Counts logs left untouched for RETIRE_AFTER_S seconds, by whole-second mtime, whose writer holds
// no lock.
std::size_t Storage::finished_logs() const {
    std::size_t n = 0;
    auto now = std::chrono::system_clock::now();
    for (const auto& log : logs_) {
        struct stat st{};
        if (log->dead || ::stat(log->path.c_str(), &st) != 0) continue;
        bool quiet = now - std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) >= std::chrono::seconds(RETIRE_AFTER_S);
        if (quiet && !writer_alive(log->path)) ++n;
    }
    return n;
}

std::size_t Storage::retire(const std::map<ActorId, std::uint64_t>& offsets) {
    std::size_t removed = 0;
    auto now = std::chrono::system_clock::now();
    for (auto it = logs_.begin(); it != logs_.end();) {
        LogReader& log = **it;
        auto actor = actor_of_log(log.name);
        auto covered = actor ? offsets.find(*actor) : offsets.end();
        struct stat st{};
        // A log goes only when its file size, the snapshot's covered offset and our read offset
        // are all equal, so nothing in it is unread or uncovered.
        bool done = covered != offsets.end() && ::stat(log.path.c_str(), &st) == 0 &&
                    static_cast<std::uint64_t>(st.st_size) == covered->second && log.offset == covered->second;
        bool quiet = done && now - std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) >=
                                 std::chrono::seconds(RETIRE_AFTER_S);
        if (quiet && !writer_alive(log.path) && ::unlink(log.path.c_str()) == 0) {
            // Removed from by_name_ before the erase below destroys the reader whose name it uses.
            by_name_.erase(log.name);
            it = logs_.erase(it);
            ++removed;
            continue;
        }
        ++it;
    }
    // Older snapshots: the two best stay, in case the best is damaged later.
    auto snaps = snapshots();
    std::error_code ec;
    for (std::size_t i = 2; i < snaps.size(); ++i) fs::remove(snaps[i], ec);
    // Temporary files a crash left behind.
    for (const auto& e : fs::directory_iterator(snapshots_dir_, ec)) {
        std::string name = e.path().filename().string();
        if (!name.starts_with(".") || !name.ends_with(".tmp")) continue;
        struct stat st{};
        if (::stat(e.path().c_str(), &st) == 0 &&
            now - std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) >= std::chrono::seconds(RETIRE_AFTER_S))
            ::unlink(e.path().c_str());
    }
    return removed;
}

fs::path default_workspace() {
    // Precedence: VORN_WORKSPACE, then XDG_DATA_HOME only when absolute, then HOME's .local/share,
    // then the system's temporary folder.
    if (const char* w = std::getenv("VORN_WORKSPACE"); w && *w) return fs::path(w);
    fs::path base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && fs::path(x).is_absolute()) {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = fs::path(h) / ".local" / "share";
    } else {
        base = fs::temp_directory_path();
    }
    return base / "so.vorn.db-client" / "workspace";
}

std::expected<Document, std::string> open() { return open_folder(default_workspace()); }

// The changes folder must exist before Storage is built, since the constructor watches it; the
// snapshot is opened before the first sync, then compaction is checked.
std::expected<Document, std::string> open_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder / "changes", ec);
    if (ec) return std::unexpected("cannot create workspace " + (folder / "changes").string() + ": " + ec.message());
    Document doc;
    Storage::attach(doc, std::make_unique<Storage>(folder, doc.actor()));
    Storage::open_snapshot(doc);
    doc.sync();
    Storage::compact_if_due(doc, true);
    return doc;
}

}  // namespace vorn::doc::persist
