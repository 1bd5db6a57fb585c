#include "storage.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string errno_text(const char* what, const fs::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

bool write_all(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t get_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::int64_t mtime_ns(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

struct Storage::LogReader {
    fs::path path;
    std::uint64_t offset = 0;  // bytes consumed: header and complete records
    bool dead = false;         // corrupt or foreign: never read again
};

Storage::Storage(fs::path folder, const ActorId& own)
    : folder_(std::move(folder)), changes_dir_(folder_ / "changes"), own_name_(to_hex(own) + ".log") {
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

std::expected<void, std::string> Storage::append(const Change& change) {
    unsaved_.push_back(change);
    std::size_t done = 0;
    std::expected<void, std::string> result;
    for (; done < unsaved_.size(); ++done) {
        result = write_record(unsaved_[done]);
        if (!result) break;
    }
    unsaved_.erase(unsaved_.begin(), unsaved_.begin() + static_cast<std::ptrdiff_t>(done));
    return result;
}

std::expected<void, std::string> Storage::write_record(const Change& change) {
    fs::path path = changes_dir_ / own_name_;
    if (change.bytes.size() > MAX_RECORD)
        return std::unexpected("a change of " + std::to_string(change.bytes.size()) + " bytes is too large to store");
    if (fd_ < 0) {
        // Our actor is fresh, so the log must not exist yet: O_EXCL guards against ever
        // appending to a file someone else writes.
        Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644));
        if (fd.get() < 0) return std::unexpected(errno_text("cannot create", path));
        auto magic = reinterpret_cast<const std::uint8_t*>(LOG_MAGIC);
        if (!write_all(fd.get(), magic, sizeof LOG_MAGIC) || ::fsync(fd.get()) != 0)
            return std::unexpected(errno_text("cannot write", path));
        Fd dir(::open(changes_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0) ::fsync(dir.get());
        fd_ = fd.release();
        written_ = sizeof LOG_MAGIC;
    }
    std::vector<std::uint8_t> rec;
    rec.reserve(RECORD_HEADER + change.bytes.size());
    auto len = static_cast<std::uint32_t>(change.bytes.size());
    put_u32(rec, len);
    put_u32(rec, ~len);
    rec.insert(rec.end(), change.hash.begin(), change.hash.end());
    rec.insert(rec.end(), change.bytes.begin(), change.bytes.end());
    if (!write_all(fd_, rec.data(), rec.size()) || ::fdatasync(fd_) != 0) {
        std::string err = errno_text("cannot append to", path);
        // Cut a half-written record so later appends still follow a whole one.
        if (::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        return std::unexpected(err);
    }
    written_ += rec.size();
    return {};
}

bool Storage::watch() {
    return ::inotify_add_watch(inotify_fd_, changes_dir_.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
}

bool Storage::anything_new() {
    ++polls_;
    if (inotify_fd_ < 0 || std::exchange(first_poll_, false)) return true;
    bool events = false;
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
        if (n <= 0) break;
        events = true;
        for (ssize_t i = 0; i < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + i);
            if (ev->mask & IN_IGNORED) watch_lost_ = true;  // the folder went away
            i += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        }
    }
    if (watch_lost_ && watch()) {
        watch_lost_ = false;
        events = true;
    }
    // A look now and then anyway: writers on other machines may reach us without events.
    return events || watch_lost_ || polls_ % 120 == 0;
}

bool Storage::directory_changed() {
    struct stat st{};
    if (::stat(changes_dir_.c_str(), &st) != 0) return false;
    // Re-list now and then too: some file systems keep coarse directory times.
    bool changed = mtime_ns(st) != dir_mtime_ns_ || polls_ % 120 == 0;
    dir_mtime_ns_ = mtime_ns(st);
    return changed;
}

std::vector<detail::DecodedChange> Storage::poll(std::vector<std::string>& warnings) {
    std::vector<detail::DecodedChange> out;
    if (!anything_new()) return out;
    if (directory_changed()) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(changes_dir_, ec)) {
            const fs::path& p = entry.path();
            if (p.extension() != ".log" || p.filename() == own_name_) continue;
            if (!entry.is_regular_file(ec)) continue;
            bool known = std::any_of(logs_.begin(), logs_.end(), [&](const LogReader& l) { return l.path == p; });
            if (!known) logs_.push_back(LogReader{p});
        }
    }
    for (LogReader& log : logs_)
        if (!log.dead) read_log(log, out, warnings);
    return out;
}

void Storage::read_log(LogReader& log, std::vector<detail::DecodedChange>& out, std::vector<std::string>& warnings) {
    struct stat st{};
    if (::stat(log.path.c_str(), &st) != 0) return;
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == log.offset) return;
    auto fail = [&](const std::string& why) {
        warnings.push_back(log.path.string() + ": " + why + "; the rest of this log is ignored");
        log.dead = true;
    };
    if (size < log.offset) return fail("log became shorter");

    Fd fd(::open(log.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return;
    std::vector<std::uint8_t> buf(size - log.offset);
    std::size_t got = 0;
    while (got < buf.size()) {
        ssize_t r = ::pread(fd.get(), buf.data() + got, buf.size() - got, static_cast<off_t>(log.offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    buf.resize(got);

    std::size_t pos = 0;
    if (log.offset == 0) {
        if (buf.size() < sizeof LOG_MAGIC) {
            if (!std::equal(buf.begin(), buf.end(), LOG_MAGIC)) fail("not a change log");
            return;
        }
        if (!std::equal(std::begin(LOG_MAGIC), std::end(LOG_MAGIC), buf.begin())) return fail("not a change log");
        pos = sizeof LOG_MAGIC;
        log.offset = pos;
    }
    while (buf.size() - pos >= 8) {
        std::uint32_t len = get_u32(&buf[pos]);
        if (get_u32(&buf[pos + 4]) != ~len || len == 0 || len > MAX_RECORD)
            return fail("corrupt record header at byte " + std::to_string(log.offset));
        if (buf.size() - pos < RECORD_HEADER + len) break;  // still being written, or torn
        std::span<const std::uint8_t> payload(&buf[pos + RECORD_HEADER], len);
        ChangeHash stored{};
        std::copy_n(&buf[pos + 8], 32, stored.begin());
        // Decoding hashes the payload; the stored hash is the record's checksum.
        auto change = detail::decode_change_full(payload);
        if (change && change->change.hash != stored)
            return fail("checksum mismatch at byte " + std::to_string(log.offset));
        if (!change) {
            if (detail::sha256(payload) != stored) return fail("checksum mismatch at byte " + std::to_string(log.offset));
            return fail(change.error() + " at byte " + std::to_string(log.offset));
        }
        out.push_back(std::move(*change));
        pos += RECORD_HEADER + len;
        log.offset += RECORD_HEADER + len;
    }
}

fs::path default_workspace() {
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

std::expected<Document, std::string> open_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder / "changes", ec);
    if (ec) return std::unexpected("cannot create workspace " + (folder / "changes").string() + ": " + ec.message());
    Document doc;
    Storage::attach(doc, std::make_unique<Storage>(folder, doc.actor()));
    doc.sync();
    return doc;
}

}  // namespace vorn::doc::persist
