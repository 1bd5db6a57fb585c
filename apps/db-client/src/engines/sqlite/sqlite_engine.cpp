/*
 * Implements the SQLite engine: opening a file or the in-memory sample, reading the catalog,
 * refreshing row counts and running one statement at a time into a ResultBuilder. A SqliteSession
 * owns the connection and shares an Interrupter with any thread that wants to cancel. The progress
 * handler installed at construction polls that Interrupter while SQLite executes. A statement runs
 * between arm and disarm, and the number arm hands out keeps a late cancel from stopping a later
 * statement. Connection calls stay on one thread, which the NOMUTEX open relies on.
 */
#include "engines/sqlite/sqlite_engine.hpp"

#include <sqlite3.h>

#include <charconv>
#include <chrono>

#include "engines/result_builder.hpp"
#include "engines/session.hpp"
#include "engines/sqlite/sample.hpp"
#include "engines/sqlite/statement_deadline.hpp"
#include "engines/utf8.hpp"

namespace dbc::sqlite {

// ---- interrupt handle -------------------------------------------------------

std::uint64_t Interrupter::arm() {
    // Resetting requested_ drops a cancel aimed at the previous statement, and the counter makes
    // stale cancels harmless: once arm returns 7, interrupt(6) is ignored.
    std::lock_guard lock(mutex_);
    armed_ = true;
    requested_.store(false, std::memory_order_relaxed);
    return ++statement_;
}

void Interrupter::disarm() {
    std::lock_guard lock(mutex_);
    // Clearing requested_ here keeps a cancel that landed as the statement ended from stopping the
    // next one.
    armed_ = false;
    requested_.store(false, std::memory_order_relaxed);
}

void Interrupter::interrupt(std::uint64_t statement) {
    std::lock_guard lock(mutex_);
    // Checks and sqlite3_interrupt happen under the mutex, so detach cannot null db_ between the
    // check and the call.
    if (!armed_ || statement != statement_ || db_ == nullptr) return;
    // The flag also stops a statement that has not started stepping yet, which
    // sqlite3_interrupt alone would miss.
    requested_.store(true, std::memory_order_relaxed);
    sqlite3_interrupt(db_);
}

void Interrupter::detach() {
    std::lock_guard lock(mutex_);
    db_ = nullptr;
    armed_ = false;
}

// ---- session ----------------------------------------------------------------

namespace {

int progress_check(void* interrupter) {
    // SQLite calls this every 1000 virtual-machine steps (see the constructor); a nonzero return
    // aborts the running statement, which step then reports as an interrupt error.
    return static_cast<Interrupter*>(interrupter)->requested() ? 1 : 0;
}

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // Finalizes on every exit path; sqlite3_finalize accepts a null handle, so an empty or failed
    // prepare is fine. Copies are deleted so the handle is finalized once.
    ~Statement() { sqlite3_finalize(stmt); }
};

std::string error_text(sqlite3* db) { return sqlite3_errmsg(db); }

std::string quoted(std::string_view name) { return quote_identifier(name, '"'); }

std::string column_text(sqlite3_stmt* stmt, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    if (text == nullptr) return {};
    // Text is fetched before its byte count so the count matches that text; a NULL column reads as
    // an empty string.
    return utf8_lossy(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index))));
}

std::optional<std::string> column_optional_text(sqlite3_stmt* stmt, int index) {
    // Keeps NULL apart from an empty string, which the column default needs: no default versus a
    // default of ''.
    if (sqlite3_column_type(stmt, index) == SQLITE_NULL) return std::nullopt;
    return column_text(stmt, index);
}

// Runs one statement to its end, calling on_row for every row.
template <class OnRow>
std::expected<void, std::string> for_each_row(sqlite3* db, const std::string& sql, OnRow on_row) {
    Statement st;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st.stmt, nullptr) != SQLITE_OK)
        return std::unexpected(error_text(db));
    // A null handle after a successful prepare means the text held no statement, which counts as
    // success with no rows. Only the first statement of sql is prepared; text after it is ignored.
    if (st.stmt == nullptr) return {};
    for (;;) {
        const int rc = sqlite3_step(st.stmt);
        if (rc == SQLITE_DONE) return {};
        // Any other code, an interrupt included, ends the loop with the connection's error
        // message.
        if (rc != SQLITE_ROW) return std::unexpected(error_text(db));
        on_row(st.stmt);
    }
}

// Appends the cell built in place (this is the per-cell hot path) and returns its payload bytes.
// The connection has no mutex (it is opened NOMUTEX and used by one thread at a time), so the
// column's value is read directly, without the per-call locking of sqlite3_column_*.
std::uint64_t append_value(Row& row, sqlite3_stmt* stmt, int index) {
    sqlite3_value* value = sqlite3_column_value(stmt, index);
    switch (sqlite3_value_type(value)) {
        case SQLITE_NULL: row.emplace_back(std::in_place_type<NullCell>); return 0;
        case SQLITE_INTEGER: row.emplace_back(std::in_place_type<std::int64_t>, sqlite3_value_int64(value)); return 8;
        case SQLITE_FLOAT: row.emplace_back(std::in_place_type<double>, sqlite3_value_double(value)); return 8;
        case SQLITE_BLOB:
            // Only the blob's byte count is kept, and the 0 returned keeps blobs out of the byte
            // budget.
            row.emplace_back(std::in_place_type<BlobCell>, BlobCell{static_cast<std::uint64_t>(sqlite3_value_bytes(value))});
            return 0;
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            // The default branch covers SQLITE_TEXT; a null text pointer becomes an empty string
            // so the view never pairs a length with null.
            const std::string_view bytes(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
            auto& text_cell = std::get<std::string>(row.emplace_back(std::in_place_type<std::string>));
            // Valid UTF-8 is copied as is; otherwise the cell is rebuilt from the raw bytes
            // through utf8_lossy. The payload counted is the stored cell's size after any
            // conversion.
            if (!assign_valid_utf8(text_cell, bytes)) text_cell = utf8_lossy(bytes);
            return text_cell.size();
        }
    }
}

}  // namespace

// sqlite3_close_v2 defers the close while statements remain unfinalized instead of failing.
void SqliteSession::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

SqliteSession::SqliteSession(sqlite3* db)
    : interrupter_(std::make_shared<Interrupter>(db)), owner_(db), db_(db) {
    // The handler gets the raw Interrupter pointer; the shared_ptr keeps that object alive at the
    // same address when the session is moved, so the pointer stays valid.
    sqlite3_progress_handler(db, 1000, &progress_check, interrupter_.get());
}

SqliteSession::~SqliteSession() {
    // Runs before members are destroyed, so cancels are cut off before owner_ closes the
    // connection; a moved-from session has no interrupter and skips this.
    if (interrupter_) interrupter_->detach();
}

SqliteSession& SqliteSession::operator=(SqliteSession&& other) noexcept {
    if (this != &other) {
        // Detach before closing so a cancel holding the old handle can never reach a freed connection.
        if (interrupter_) interrupter_->detach();
        owner_ = std::move(other.owner_);
        interrupter_ = std::move(other.interrupter_);
        db_ = other.db_;
        // db_ is a plain copy of the handle owner_ now holds; nulling the source keeps the
        // moved-from session from reaching it.
        other.db_ = nullptr;
    }
    return *this;
}

std::expected<SqliteSession, std::string> open_path(std::string_view path) {
    const std::string name(path);
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's per-connection locking, URI lets the path be a file: URI, and CREATE
    // makes a missing file a new empty database.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still return a handle carrying the message; it is closed either way,
        // and closing a null handle does nothing.
        std::string message = db ? error_text(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return std::unexpected(std::move(message));
    }
    return SqliteSession(db);
}

std::expected<SqliteSession, std::string> open_file(std::string_view path) {
    // Refused here because SQLite would open a temporary database for an empty name.
    if (path.empty()) return std::unexpected(std::string("SQLite connection has no file path"));
    return open_path(path);
}

std::expected<SqliteSession, std::string> open_sample() {
    // Each open of ":memory:" is a new private database, so every sample session is rebuilt from
    // the scripts.
    auto session = open_path(":memory:");
    if (!session) return session;
    for (const char* script : {SAMPLE_SCHEMA_SQL, SAMPLE_ROWS_SQL}) {
        char* message = nullptr;
        // sqlite3_exec runs every statement of a script, schema first. On failure the session from
        // open_path is destroyed on return, closing the half-built database.
        if (sqlite3_exec(session->db(), script, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : error_text(session->db());
            // The message was allocated by SQLite and must be released with sqlite3_free.
            sqlite3_free(message);
            return std::unexpected(std::move(text));
        }
    }
    return session;
}

// ---- catalog ----------------------------------------------------------------

namespace {

std::optional<std::int64_t> single_integer(sqlite3* db, const std::string& sql) {
    std::optional<std::int64_t> value;
    auto read = for_each_row(db, sql, [&](sqlite3_stmt* st) {
        // Keeps the first column of the last row, and only when it is an INTEGER: a NULL (max over
        // an empty table) or a failing statement gives empty.
        if (sqlite3_column_type(st, 0) == SQLITE_INTEGER) value = sqlite3_column_int64(st, 0);
    });
    return read ? value : std::nullopt;
}

// ANALYZE's row count for the table, when the database holds statistics.
std::optional<std::int64_t> analysed_rows(sqlite3* db, const std::string& table) {
    std::optional<std::int64_t> rows;
    // The table name goes in as a single-quoted literal, so o'neil becomes 'o''neil'. ORDER BY idx
    // IS NOT NULL puts the table-level row (NULL idx) first, falling back to an index's row.
    for_each_row(db,
                 "SELECT stat FROM sqlite_stat1 WHERE tbl = " + quote_identifier(table, '\'') +
                     " ORDER BY idx IS NOT NULL LIMIT 1",
                 [&](sqlite3_stmt* st) {
                     const std::string stat = column_text(st, 0);
                     std::int64_t value = 0;
                     // The stat text starts with the row count followed by space-separated
                     // figures, so parsing stops at the first space: "1500 12 1" gives 1500. A
                     // text not starting with digits leaves rows empty.
                     const auto [end, ec] = std::from_chars(stat.data(), stat.data() + stat.size(), value);
                     if (ec == std::errc() && end != stat.data()) rows = value;
                 });
    return rows;
}

// Counts under a time limit, with ANALYZE's figure as the estimate when the database has
// statistics. Without them the largest rowid stands in when an estimate is needed (the end
// of the table's b-tree, so cheap), which is close for tables that are mostly appended to.
class RowCounter {
public:
    RowCounter(sqlite3* db, int limit_ms) : db_(db), limit_(limit_ms) {}

    void count(CatalogTable& table) {
        const std::string name = quoted(table.name);
        // settle receives the statistics figure, a callback for the exact count under the time
        // limit and a callback for the rowid estimate.
        pass_.settle(
            table, analysed(table.name),
            [&] {
                // The deadline covers only the COUNT(*), and its end state travels with the count
                // in ExactCount.
                StatementDeadline deadline(db_, limit_);
                std::optional<std::int64_t> rows = single_integer(db_, "SELECT COUNT(*) FROM " + name);
                return ExactCount{rows, deadline.end()};
            },
            [&]() -> std::optional<std::int64_t> {
                const auto largest = single_integer(db_, "SELECT max(rowid) FROM " + name);
                // Empty for an empty table, a non-positive largest rowid or a table without
                // rowids, where selecting rowid fails.
                return largest && *largest > 0 ? largest : std::nullopt;
            });
    }

private:
    std::optional<std::int64_t> analysed(const std::string& table) {
        // Looked up once per counter and cached in has_stats_; SELECT 1 yields a row only when
        // sqlite_stat1 exists.
        if (!has_stats_)
            has_stats_ = single_integer(db_, "SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'").has_value();
        return *has_stats_ ? analysed_rows(db_, table) : std::nullopt;
    }

    sqlite3* db_;
    std::chrono::milliseconds limit_;
    RowCountPass pass_;
    std::optional<bool> has_stats_;
};

}  // namespace

void refresh_row_counts(SqliteSession& session, Catalog& catalog) {
    // Views are skipped: they hold no rows of their own to count.
    RowCounter counter(session.db(), REFRESH_COUNT_TIME_LIMIT_MS);
    for (CatalogSchema& schema : catalog)
        for (CatalogTable& table : schema.tables)
            if (!table.is_view) counter.count(table);
}

std::expected<Catalog, std::string> load_catalog(SqliteSession& session) {
    sqlite3* db = session.db();
    RowCounter counter(db, COUNT_TIME_LIMIT_MS);
    std::vector<CatalogTable> tables;
    // ORDER BY type DESC lists views before tables, each group by name; SQLite's own sqlite_
    // tables are left out.
    auto listed = for_each_row(db,
                               "SELECT name, type FROM sqlite_master WHERE type IN ('table','view') AND name NOT "
                               "LIKE 'sqlite_%' ORDER BY type DESC, name",
                               [&](sqlite3_stmt* st) {
                                   CatalogTable table;
                                   table.name = column_text(st, 0);
                                   table.is_view = column_text(st, 1) == "view";
                                   tables.push_back(std::move(table));
                               });
    if (!listed) return std::unexpected(listed.error());

    for (CatalogTable& table : tables) {
        const std::string name = quoted(table.name);
        // table_info columns are cid, name, type, notnull, dflt_value, pk; pk is the column's
        // position in the primary key, so any nonzero value marks a key column. Views are read
        // too, giving their columns.
        auto columns = for_each_row(db, "PRAGMA table_info(" + name + ")", [&](sqlite3_stmt* st) {
            TableColumn column;
            column.name = column_text(st, 1);
            column.data_type = column_text(st, 2);
            column.not_null = sqlite3_column_int64(st, 3) != 0;
            column.default_value = column_optional_text(st, 4);
            column.primary_key = sqlite3_column_int64(st, 5) != 0;
            column.kind = classify_declared_type(column.data_type);
            table.columns.push_back(std::move(column));
        });
        if (!columns) return std::unexpected(columns.error());

        // Columns of foreign_key_list: id, seq, table, from, to, ...
        auto keys = for_each_row(db, "PRAGMA foreign_key_list(" + name + ")", [&](sqlite3_stmt* st) {
            table.foreign_keys.push_back(
                ForeignKey{.column = column_text(st, 3), .referenced_table = column_text(st, 2),
                           .referenced_column = column_text(st, 4)});
        });
        if (!keys) return std::unexpected(keys.error());

        // Columns of index_list: seq, name, unique, ...
        auto indexes = for_each_row(db, "PRAGMA index_list(" + name + ")", [&](sqlite3_stmt* st) {
            std::string index_name = column_text(st, 1);
            // sqlite_autoindex indexes back UNIQUE and PRIMARY KEY constraints and are left out.
            if (index_name.starts_with("sqlite_autoindex")) return;
            table.indexes.push_back(TableIndex{.name = std::move(index_name), .unique = sqlite3_column_int64(st, 2) != 0,
                                               .columns = {}});
        });
        if (!indexes) return std::unexpected(indexes.error());
        for (TableIndex& index : table.indexes) {
            // Columns of index_info: seqno, cid, name.
            auto info = for_each_row(db, "PRAGMA index_info(" + quoted(index.name) + ")",
                                     [&](sqlite3_stmt* st) { index.columns.push_back(column_text(st, 2)); });
            if (!info) return std::unexpected(info.error());
        }

        // Each table is counted as soon as its structure is read; views are skipped.
        if (!table.is_view) counter.count(table);
    }

    Catalog catalog;
    // Only the main database is read, so the catalog holds exactly one schema, named main.
    catalog.push_back(CatalogSchema{.name = "main", .tables = std::move(tables)});
    return catalog;
}

// ---- statements -------------------------------------------------------------

namespace {

struct Disarm {
    Interrupter* interrupter;
    // Disarms on every return of run_query, early errors included.
    ~Disarm() { interrupter->disarm(); }
};

// Prepares the single statement of sql. Empty when sql holds only comments.
std::expected<void, std::string> prepare_single(sqlite3* db, std::string_view sql, Statement& out) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &out.stmt, &tail) != SQLITE_OK)
        return std::unexpected(error_text(db));
    const char* end = sql.data() + sql.size();
    // Each remaining piece is prepared only to see whether it holds a statement; trailing comments
    // or whitespace give a null handle and the loop advances. Example: "SELECT 1; -- done" passes,
    // "SELECT 1; SELECT 2" fails.
    while (tail != nullptr && tail < end) {
        Statement next;
        const char* next_tail = nullptr;
        // A later statement that fails to prepare is reported with its own error rather than as
        // multiple statements.
        if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next.stmt, &next_tail) != SQLITE_OK)
            return std::unexpected(error_text(db));
        if (next.stmt != nullptr) return std::unexpected(std::string("Multiple statements provided"));
        // No progress means nothing is left to parse; this stops an endless loop.
        if (next_tail == tail) break;
        tail = next_tail;
    }
    return {};
}

}  // namespace

std::expected<QueryResult, std::string> run_query(SqliteSession& session, std::string_view sql) {
    Disarm disarm{&session.interrupter()};
    sql = trim_sql(sql);
    // A blank text returns an empty result with no affected count and no elapsed time, without
    // touching SQLite.
    if (sql.empty()) return QueryResult{};
    if (auto nul = nul_byte_error(sql)) return std::unexpected(std::move(*nul));

    sqlite3* db = session.db();
    // Made after the checks so its clock starts just before the prepare.
    ResultBuilder builder;
    Statement st;
    if (auto prepared = prepare_single(db, sql, st); !prepared) return std::unexpected(prepared.error());
    // A text of comments only reports 0 rows affected.
    if (st.stmt == nullptr) return builder.finish_affected(0);  // only comments: nothing ran

    const int column_count = sqlite3_column_count(st.stmt);
    if (column_count == 0) {
        // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE, so a
        // CREATE or PRAGMA after one would repeat it: count only when this statement changed rows.
        const sqlite3_int64 total_before = sqlite3_total_changes64(db);
        for (;;) {
            const int rc = sqlite3_step(st.stmt);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) return std::unexpected(error_text(db));
        }
        // Example: CREATE TABLE run after a 3-row INSERT leaves the total unchanged, so it reports
        // 0, not 3.
        const bool changed = sqlite3_total_changes64(db) != total_before;
        return builder.finish_affected(changed ? static_cast<std::uint64_t>(sqlite3_changes64(db)) : 0);
    }

    std::vector<std::string> columns;
    columns.reserve(static_cast<std::size_t>(column_count));
    for (int i = 0; i < column_count; ++i) {
        const char* name = sqlite3_column_name(st.stmt, i);
        // A null name becomes an empty header, so the columns stay aligned with the cells.
        columns.push_back(name ? utf8_lossy(name) : std::string());
    }
    builder.set_columns(std::move(columns));

    for (;;) {
        const int rc = sqlite3_step(st.stmt);
        if (rc == SQLITE_DONE) break;
        // An error after some rows discards them: the whole call fails.
        if (rc != SQLITE_ROW) return std::unexpected(error_text(db));
        Row row;
        row.reserve(static_cast<std::size_t>(column_count));
        std::uint64_t bytes = 0;
        for (int i = 0; i < column_count; ++i) bytes += append_value(row, st.stmt, i);
        // A refused row stops stepping; the rest are never fetched, and the Statement destructor
        // finalizes the half-read statement.
        if (!builder.push_row(std::move(row), bytes)) break;
    }
    // Reached both at SQLITE_DONE and after a cap; truncated tells the two apart.
    return builder.finish_rows();
}

}  // namespace dbc::sqlite
