/*
 * Reads the current database's structure from information_schema into a Catalog with a single
 * schema. Queries without parameters go through text_rows. The three per-table queries are
 * prepared once as TableStatement and run with each table name bound. RowCounter reads all server
 * estimates in one query, then settles each table's count through a shared RowCountPass. Any
 * failing query ends read_catalog with the server's error text and drops what was built;
 * refresh_row_counts reruns only the counting, with a shorter limit per count.
 */
#include "engines/mysql/mysql_catalog.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include <fmt/format.h>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "engines/mysql/mysql_client.hpp"
#include "engines/mysql/mysql_values.hpp"
#include "engines/session.hpp"

namespace dbc::mysql {

namespace {

using Field = std::optional<std::string>;
using TextRow = std::vector<Field>;
using Rows = std::expected<std::vector<TextRow>, std::string>;

constexpr std::string_view kTablesSql =
    "SELECT table_name, table_type FROM information_schema.tables WHERE table_schema = DATABASE() "
    "ORDER BY table_name";
constexpr std::string_view kColumnsSql =
    "SELECT column_name, column_type, is_nullable, column_key, column_default FROM information_schema.columns "
    "WHERE table_schema = DATABASE() AND table_name = ? ORDER BY ordinal_position";
constexpr std::string_view kForeignKeysSql =
    "SELECT column_name, referenced_table_name, referenced_column_name FROM information_schema.key_column_usage "
    "WHERE table_schema = DATABASE() AND table_name = ? AND referenced_table_name IS NOT NULL";
constexpr std::string_view kIndexesSql =
    "SELECT index_name, non_unique, column_name FROM information_schema.statistics "
    "WHERE table_schema = DATABASE() AND table_name = ? ORDER BY index_name, seq_in_index";

// Every row of a text-protocol statement, values as text.
Rows text_rows(MYSQL* m, std::string_view sql) {
    // mysql_use_result streams rows from the server rather than buffering them, so the connection
    // stays busy until the loop below ends.
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) return std::unexpected(std::string(mysql_error(m)));
    ResultSet result(mysql_use_result(m));
    // No result set here is an empty success when the statement returns none (field count 0);
    // otherwise reading the result failed.
    if (!result) {
        if (mysql_field_count(m) != 0) return std::unexpected(std::string(mysql_error(m)));
        drain_results(m);
        return std::vector<TextRow>{};
    }
    const unsigned count = mysql_num_fields(result.get());
    std::vector<TextRow> rows;
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        TextRow& out = rows.emplace_back();
        // Values are copied by their lengths, so embedded zero bytes survive. SQL NULL becomes an
        // empty Field, distinct from an empty string.
        for (unsigned i = 0; i < count; ++i)
            out.push_back(row[i] ? Field(std::string(row[i], lengths[i])) : std::nullopt);
    }
    // mysql_fetch_row returns null both at the end and on an error, so the error number tells the
    // two apart.
    if (mysql_errno(m) != 0) return std::unexpected(std::string(mysql_error(m)));
    // The result is ended before drain_results reads any further result sets.
    result.reset();
    drain_results(m);
    return rows;
}

// A catalog statement prepared once and run per table with the table name bound.
class TableStatement {
public:
    // Fails with the connection's error when no statement handle can be made, and with the
    // statement's error when the SQL does not prepare.
    static std::expected<TableStatement, std::string> prepare(MYSQL* m, std::string_view sql) {
        Statement stmt(mysql_stmt_init(m));
        if (!stmt) return std::unexpected(std::string(mysql_error(m)));
        if (mysql_stmt_prepare(stmt.get(), sql.data(), sql.size()) != 0)
            return std::unexpected(std::string(mysql_stmt_error(stmt.get())));
        return TableStatement(std::move(stmt));
    }

    Rows run(const std::string& table) {
        MYSQL_STMT* s = stmt_.get();
        MYSQL_BIND param;
        std::memset(&param, 0, sizeof param);
        // The table name is sent as a string parameter, never spliced into the SQL text. The
        // buffer points into `table`, which outlives the execute.
        unsigned long param_length = table.size();
        param.buffer_type = MYSQL_TYPE_STRING;
        param.buffer = const_cast<char*>(table.data());
        param.buffer_length = table.size();
        param.length = &param_length;
        if (mysql_stmt_bind_param(s, &param) != 0 || mysql_stmt_execute(s) != 0) return error();

        const unsigned count = mysql_stmt_field_count(s);
        // Lengths first (no buffers), then each value fetched at its exact size.
        std::vector<MYSQL_BIND> binds(count);
        std::vector<unsigned long> lengths(count);
        std::vector<my_bool> nulls(count);
        std::vector<my_bool> truncated(count);
        for (unsigned i = 0; i < count; ++i) {
            std::memset(&binds[i], 0, sizeof binds[i]);
            binds[i].buffer_type = MYSQL_TYPE_STRING;
            binds[i].length = &lengths[i];
            binds[i].is_null = &nulls[i];
            binds[i].error = &truncated[i];
        }
        if (mysql_stmt_bind_result(s, binds.data()) != 0) return error();

        std::vector<TextRow> rows;
        int rc;
        // With no result buffers bound, each non-empty value is reported as truncated, so
        // MYSQL_DATA_TRUNCATED is a normal row here, not a failure.
        while ((rc = mysql_stmt_fetch(s)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
            TextRow& out = rows.emplace_back();
            for (unsigned i = 0; i < count; ++i) {
                if (nulls[i]) {
                    out.emplace_back();
                    continue;
                }
                // One byte beyond the value leaves room for a terminator. For example, "users" (5)
                // gets 6 bytes and is cut back to 5 after the fetch.
                std::string value(lengths[i] + 1, '\0');
                MYSQL_BIND one;
                std::memset(&one, 0, sizeof one);
                unsigned long got = 0;
                one.buffer_type = MYSQL_TYPE_STRING;
                one.buffer = value.data();
                one.buffer_length = value.size();
                one.length = &got;
                if (mysql_stmt_fetch_column(s, &one, i, 0) != 0) return error();
                value.resize(lengths[i]);
                out.emplace_back(std::move(value));
            }
        }
        // Leaving the loop with anything other than MYSQL_NO_DATA means fetching failed.
        if (rc != MYSQL_NO_DATA) return error();
        // Frees the rows so the same prepared statement can execute again for the next table.
        mysql_stmt_free_result(s);
        return rows;
    }

private:
    explicit TableStatement(Statement stmt) : stmt_(std::move(stmt)) {}

    // The message is copied first; the statement is then freed and reset, which leaves it idle.
    std::unexpected<std::string> error() {
        std::string text = mysql_stmt_error(stmt_.get());
        mysql_stmt_free_result(stmt_.get());
        mysql_stmt_reset(stmt_.get());
        return std::unexpected(std::move(text));
    }

    Statement stmt_;
};

const std::string& text_or_empty(const Field& field) {
    // The string is static so the returned reference stays valid; a NULL field reads as the empty
    // string.
    static const std::string empty;
    return field ? *field : empty;
}

// Row counts that stay cheap: the server's estimates (information_schema.tables) read in
// one statement, an exact count only for tables estimated small, each count under a time
// limit, all counts together under a budget. A count that runs out gives the estimate.
class RowCounter {
public:
    explicit RowCounter(MYSQL* m, int limit_ms = COUNT_TIME_LIMIT_MS)
        : m_(m), limit_ms_(limit_ms) {
        const char* info = mysql_get_server_info(m);
        // MariaDB is recognised from its server version text, because the two servers take the
        // count time limit in different syntax.
        mariadb_ = info != nullptr && std::string_view(info).find("MariaDB") != std::string_view::npos;
        auto rows = text_rows(m, "SELECT table_name, table_rows FROM information_schema.tables "
                                 "WHERE table_schema = DATABASE()");
        // When the estimates cannot be read, the map stays empty, and every table can get an exact
        // count while the budget lasts.
        if (!rows) return;
        for (const TextRow& row : *rows) {
            // Rows with a NULL or unparsable table_rows get no estimate.
            if (row.size() < 2 || !row[0] || !row[1]) continue;
            if (auto value = parse_int64(*row[1])) estimates_[*row[0]] = *value;
        }
    }

    void count(CatalogTable& table) {
        const auto found = estimates_.find(table.name);
        const std::optional<std::int64_t> estimate =
            found == estimates_.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
        // pass_ was initialised before the constructor body ran, so the estimate query already
        // counts against the budget.
        pass_.settle(table, estimate, [&] {
            std::optional<std::int64_t> rows = exact_count(table.name);
            const unsigned error = rows ? 0 : mysql_errno(m_);
            // A missing count counts as a timeout only for the two time-limit error numbers. Any
            // other failure counts as refused, which leaves no number.
            return ExactCount{rows, error == kMariadbStatementTimeout || error == kMysqlExecutionTimeout};
        });
    }

private:
    static constexpr unsigned kMariadbStatementTimeout = 1969;  // max_statement_time exceeded
    static constexpr unsigned kMysqlExecutionTimeout = 3024;    // MAX_EXECUTION_TIME exceeded

    std::optional<std::int64_t> exact_count(const std::string& table) {
        const std::string quoted = quote_identifier(table, '`');
        // MariaDB takes the limit in seconds, MySQL in milliseconds. A 100 ms limit becomes
        // max_statement_time = 0.1 or MAX_EXECUTION_TIME(100), and 5 ms becomes 0.005.
        const std::string sql =
            mariadb_ ? fmt::format("SET STATEMENT max_statement_time = {} FOR SELECT COUNT(*) FROM {}",
                                   limit_ms_ / 1000.0, quoted)
                     : fmt::format("SELECT /*+ MAX_EXECUTION_TIME({}) */ COUNT(*) FROM {}", limit_ms_, quoted);
        auto rows = text_rows(m_, sql);
        // An empty or NULL answer gives no count. The caller then reads mysql_errno to decide
        // whether the count timed out.
        if (!rows || rows->empty() || rows->front().empty() || !rows->front().front()) return std::nullopt;
        return parse_int64(*rows->front().front());
    }

    MYSQL* m_;
    int limit_ms_;
    RowCountPass pass_;
    bool mariadb_ = false;
    std::unordered_map<std::string, std::int64_t> estimates_;
};

}  // namespace

std::expected<Catalog, std::string> read_catalog(MYSQL* m) {
    // DATABASE() returns NULL when no default database is chosen, and then the schema keeps the
    // name set below.
    auto current = text_rows(m, "SELECT DATABASE()");
    if (!current) return std::unexpected(std::move(current.error()));
    CatalogSchema schema;
    schema.name = "mysql";
    if (!current->empty() && !current->front().empty() && current->front().front())
        schema.name = *current->front().front();

    auto tables = text_rows(m, kTablesSql);
    if (!tables) return std::unexpected(std::move(tables.error()));
    // With no tables, the schema is returned before any statement is prepared or any estimate is
    // read.
    if (tables->empty()) return Catalog{std::move(schema)};

    auto columns_stmt = TableStatement::prepare(m, kColumnsSql);
    if (!columns_stmt) return std::unexpected(std::move(columns_stmt.error()));
    auto keys_stmt = TableStatement::prepare(m, kForeignKeysSql);
    if (!keys_stmt) return std::unexpected(std::move(keys_stmt.error()));
    auto indexes_stmt = TableStatement::prepare(m, kIndexesSql);
    if (!indexes_stmt) return std::unexpected(std::move(indexes_stmt.error()));

    // The counter is built after the statements are prepared, so the count budget starts only here
    // and is shared by every table below.
    RowCounter counter(m);
    for (const TextRow& entry : *tables) {
        CatalogTable table;
        table.name = text_or_empty(entry.at(0));
        // table_type reads "VIEW" for views; any other type is treated as a table and counted.
        table.is_view = text_or_empty(entry.at(1)) == "VIEW";

        auto columns = columns_stmt->run(table.name);
        if (!columns) return std::unexpected(std::move(columns.error()));
        for (const TextRow& row : *columns) {
            TableColumn column;
            column.name = text_or_empty(row.at(0));
            column.data_type = text_or_empty(row.at(1));
            column.not_null = text_or_empty(row.at(2)) == "NO";
            column.primary_key = text_or_empty(row.at(3)) == "PRI";
            // A NULL default stays absent, distinct from an empty-string default.
            column.default_value = row.at(4);
            column.kind = classify_declared_type(column.data_type);
            table.columns.push_back(std::move(column));
        }

        auto keys = keys_stmt->run(table.name);
        if (!keys) return std::unexpected(std::move(keys.error()));
        for (const TextRow& row : *keys)
            table.foreign_keys.push_back({text_or_empty(row.at(0)), text_or_empty(row.at(1)), text_or_empty(row.at(2))});

        auto indexes = indexes_stmt->run(table.name);
        if (!indexes) return std::unexpected(std::move(indexes.error()));
        // Rows come ordered by index name, then position. Each row is appended to the index of
        // that name, which is created the first time it appears. non_unique "0" marks the index
        // unique. For example, (PRIMARY,0,id), (ab,1,a), (ab,1,b) give a unique PRIMARY [id] and a
        // non-unique ab [a, b].
        for (const TextRow& row : *indexes) {
            const std::string& name = text_or_empty(row.at(0));
            auto found = std::find_if(table.indexes.begin(), table.indexes.end(),
                                      [&](const TableIndex& index) { return index.name == name; });
            if (found == table.indexes.end()) {
                table.indexes.push_back({name, text_or_empty(row.at(1)) == "0", {}});
                found = std::prev(table.indexes.end());
            }
            found->columns.push_back(text_or_empty(row.at(2)));
        }

        // Views are not counted, so their row_count stays absent.
        if (!table.is_view) counter.count(table);
        schema.tables.push_back(std::move(table));
    }
    return Catalog{std::move(schema)};
}

void refresh_row_counts(MYSQL* m, Catalog& catalog) {
    // A new counter reads the estimates again and starts a fresh budget, and each exact count gets
    // only the short refresh limit.
    RowCounter counter(m, REFRESH_COUNT_TIME_LIMIT_MS);
    for (CatalogSchema& schema : catalog)
        for (CatalogTable& table : schema.tables)
            if (!table.is_view) counter.count(table);
}

}  // namespace dbc::mysql
