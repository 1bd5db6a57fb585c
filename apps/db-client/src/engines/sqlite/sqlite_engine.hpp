#pragma once
// SQLite sessions: database files, ":memory:", "file:" URIs and the built-in sample.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engines/catalog.hpp"
#include "engines/result.hpp"

struct sqlite3;

namespace dbc::sqlite {

// The thread-safe half of a connection: stops the statement running on it.
// It outlives the connection safely; after the connection closes it does nothing.
class Interrupter {
public:
    explicit Interrupter(sqlite3* db) : db_(db) {}

    // Called by the worker when a cancellable statement is about to start; the returned
    // number names that statement, so a late cancel can never stop a later one.
    std::uint64_t arm();
    // Called when that statement has ended; later interrupts do nothing.
    void disarm();
    // Any thread: stops statement `statement` if it is still the armed one (also when it
    // has not reached its first step yet).
    void interrupt(std::uint64_t statement);
    // The connection is closing.
    void detach();

    bool requested() const { return requested_.load(std::memory_order_relaxed); }

private:
    std::mutex mutex_;
    sqlite3* db_;
    bool armed_ = false;
    std::uint64_t statement_ = 0;
    std::atomic<bool> requested_{false};
};

// A cancel handle: the connection's interrupter and the statement it was made for.
struct InterruptHandle {
    std::shared_ptr<Interrupter> interrupter;
    std::uint64_t statement = 0;
};

class SqliteSession {
public:
    SqliteSession(SqliteSession&&) noexcept = default;
    SqliteSession& operator=(SqliteSession&& other) noexcept;
    ~SqliteSession();

    sqlite3* db() const { return db_; }
    // Arms the interrupter for the statement about to run.
    InterruptHandle arm_interrupt() const { return {interrupter_, interrupter_->arm()}; }
    Interrupter& interrupter() const { return *interrupter_; }

private:
    friend std::expected<SqliteSession, std::string> open_path(std::string_view path);
    SqliteSession(sqlite3* db);

    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::shared_ptr<Interrupter> interrupter_;
    std::unique_ptr<sqlite3, Closer> owner_;
    sqlite3* db_ = nullptr;
};

// Opens read-write, creating a missing file; URI names accepted; no internal mutex.
std::expected<SqliteSession, std::string> open_path(std::string_view path);
// Fails with "SQLite connection has no file path" for an empty path.
std::expected<SqliteSession, std::string> open_file(std::string_view path);
// A private in-memory database filled with the sample schema and rows.
std::expected<SqliteSession, std::string> open_sample();

std::expected<Catalog, std::string> load_catalog(SqliteSession& session);
// Counts the rows of the catalog's tables again, structure unchanged.
void refresh_row_counts(SqliteSession& session, Catalog& catalog);
std::expected<QueryResult, std::string> run_query(SqliteSession& session, std::string_view sql);

}  // namespace dbc::sqlite
