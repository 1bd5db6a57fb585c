#include "engines/pg/pg_engine.hpp"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <libpq-fe.h>

#include "engines/pg/pg_decode.hpp"
#include "engines/pg/pg_errors.hpp"
#include "engines/pg/pg_text.hpp"
#include "engines/pg/pg_type_cache.hpp"
#include "engines/result_builder.hpp"
#include "engines/session.hpp"
#include "engines/statement_kind.hpp"
#include "engines/statement_watch.hpp"
#include "engines/utf8.hpp"

namespace dbc::pg {

struct PgSession::State {
    ConnPtr conn;
    PgTypeCache types;
    std::shared_ptr<StatementWatch> watch;  // of the statement about to run, when cancellable
    bool in_transaction = false;            // as last known while the connection was alive
};

struct CancelToken::State {
    CancelPtr cancel;
    std::shared_ptr<StatementWatch> watch;
};

PgSession::PgSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
PgSession::PgSession(PgSession&&) noexcept = default;
PgSession& PgSession::operator=(PgSession&&) noexcept = default;
PgSession::~PgSession() = default;

namespace {

constexpr const char* kOneStatement = "Only one SQL statement at a time is supported: ";

void ignore_notice(void*, const char*) {}

// ---- open -------------------------------------------------------------------

struct Settings {
    std::vector<const char*> keywords;
    std::vector<const char*> values;

    void set(const char* keyword, const std::string& value) {
        keywords.push_back(keyword);
        values.push_back(value.c_str());
    }
    void terminate() {
        keywords.push_back(nullptr);
        values.push_back(nullptr);
    }
};

}  // namespace

namespace {

// Drives PQconnectPoll until the connection is made, fails, times out or is stopped.
std::expected<void, std::string> complete_connect(PGconn* conn, const std::string& host, const std::string& port,
                                                  const ConnectStop* stop) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    for (;;) {
        if (state == PGRES_POLLING_OK) return {};
        if (state == PGRES_POLLING_FAILED) return std::unexpected(connection_error(conn));
        if (stop != nullptr && stop->requested()) return std::unexpected(std::string(CONNECT_CANCELLED));
        if (std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(
                fmt::format("connection to server at \"{}\", port {} failed: timeout expired", host, port));
        pollfd wait{PQsocket(conn), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&wait, 1, 50);
        if (ready > 0) state = PQconnectPoll(conn);
    }
}

}  // namespace

std::expected<PgSession, std::string> open_session(const ConnectionConfig& config, const ConnectStop* stop) {
    const std::string host = config.host.empty() ? std::string(DEFAULT_HOST) : config.host;
    const std::string port = fmt::format("{}", config.port == 0 ? default_port(EngineKind::Postgres) : config.port);
    const std::string timeout = "10";
    const std::string application = "vorn-db-client";
    // TLS whenever the server offers it, plain otherwise.
    const std::string sslmode = "prefer";
    // Our cells are UTF-8 whatever the database's encoding.
    const std::string encoding = "UTF8";

    // Keyword arrays with expand_dbname off: no user text is ever parsed as connection options.
    Settings settings;
    settings.set("host", host);
    settings.set("port", port);
    if (!config.user.empty()) settings.set("user", config.user);
    if (!config.password.empty()) settings.set("password", config.password);
    if (!config.database.empty()) settings.set("dbname", config.database);
    settings.set("connect_timeout", timeout);
    settings.set("application_name", application);
    settings.set("sslmode", sslmode);
    settings.set("client_encoding", encoding);
    // A server that vanished without closing the connection is noticed within about a minute.
    const std::string on = "1", idle = "30", interval = "10", count = "3";
    settings.set("keepalives", on);
    settings.set("keepalives_idle", idle);
    settings.set("keepalives_interval", interval);
    settings.set("keepalives_count", count);
    settings.terminate();

    ConnPtr conn(PQconnectStartParams(settings.keywords.data(), settings.values.data(), 0));
    if (!conn || PQstatus(conn.get()) == CONNECTION_BAD) return std::unexpected(connection_error(conn.get()));
    if (auto made = complete_connect(conn.get(), host, port, stop); !made) return std::unexpected(made.error());
    // One-line messages for the status line; notices are not shown anywhere.
    PQsetErrorVerbosity(conn.get(), PQERRORS_TERSE);
    PQsetNoticeProcessor(conn.get(), ignore_notice, nullptr);
    auto state = std::make_unique<PgSession::State>();
    state->conn = std::move(conn);
    return PgSession(std::move(state));
}

// ---- catalog ----------------------------------------------------------------

namespace {

constexpr const char* kTablesSql =
    "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE table_schema NOT IN "
    "('pg_catalog', 'information_schema') ORDER BY table_schema, table_name";
constexpr const char* kPrimaryKeySql =
    "SELECT kcu.column_name FROM information_schema.table_constraints tc JOIN information_schema.key_column_usage "
    "kcu ON tc.constraint_name = kcu.constraint_name AND tc.constraint_schema = kcu.constraint_schema WHERE "
    "tc.constraint_type = 'PRIMARY KEY' AND tc.table_schema = $1 AND tc.table_name = $2";
constexpr const char* kColumnsSql =
    "SELECT column_name, data_type, is_nullable, column_default FROM information_schema.columns WHERE table_schema "
    "= $1 AND table_name = $2 ORDER BY ordinal_position";
// information_schema cannot pair the columns of a multi-column key with the columns they
// reference (constraint_column_usage has no position), so a two-column key would come back as
// four pairs. The key's own column arrays keep the pairs in order.
constexpr const char* kForeignKeysSql =
    "SELECT a.attname, rt.relname, ra.attname FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid JOIN "
    "pg_namespace n ON n.oid = t.relnamespace JOIN pg_class rt ON rt.oid = c.confrelid CROSS JOIN LATERAL "
    "unnest(c.conkey, c.confkey) WITH ORDINALITY AS k(attnum, ref_attnum, position) JOIN pg_attribute a ON "
    "a.attrelid = c.conrelid AND a.attnum = k.attnum JOIN pg_attribute ra ON ra.attrelid = c.confrelid AND "
    "ra.attnum = k.ref_attnum WHERE c.contype = 'f' AND n.nspname = $1 AND t.relname = $2 ORDER BY c.conname, "
    "k.position";
constexpr const char* kIndexesSql =
    "SELECT i.relname, ix.indisunique, a.attname FROM pg_class t JOIN pg_namespace n ON n.oid = t.relnamespace JOIN "
    "pg_index ix ON t.oid = ix.indrelid JOIN pg_class i ON i.oid = ix.indexrelid JOIN pg_attribute a ON a.attrelid = "
    "t.oid AND a.attnum = ANY(ix.indkey) WHERE n.nspname = $1 AND t.relname = $2 ORDER BY i.relname, "
    "array_position(ix.indkey, a.attnum)";

// A statement through the extended protocol, parameters bound as text, text results.
class CatalogQuery {
public:
    CatalogQuery(PGconn* conn, const char* sql, std::vector<const char*> params = {}) : conn_(conn) {
        result_.reset(PQexecParams(conn, sql, static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                                   nullptr, 0));
    }
    bool ok() const { return PQresultStatus(result_.get()) == PGRES_TUPLES_OK; }
    std::string error() const { return result_error(conn_, result_.get()); }
    int rows() const { return PQntuples(result_.get()); }
    bool is_null(int row, int col) const { return PQgetisnull(result_.get(), row, col) != 0; }
    std::string text(int row, int col) const {
        return utf8_lossy(std::string_view(PQgetvalue(result_.get(), row, col),
                                           static_cast<std::size_t>(PQgetlength(result_.get(), row, col))));
    }
    // Text where NULL is not allowed.
    std::expected<std::string, std::string> required(int row, int col) const {
        if (is_null(row, col))
            return std::unexpected(fmt::format("unexpected NULL in column \"{}\" of a catalog query",
                                               PQfname(result_.get(), col)));
        return text(row, col);
    }

private:
    PGconn* conn_;
    ResultPtr result_;
};

#define DBC_TRY_ASSIGN(var, expr)                                        \
    auto var##_value = (expr);                                           \
    if (!var##_value) return std::unexpected(std::move(var##_value.error())); \
    auto var = std::move(*var##_value)

std::expected<void, std::string> read_columns(PGconn* conn, const std::vector<const char*>& key, CatalogTable& table) {
    CatalogQuery pk(conn, kPrimaryKeySql, key);
    if (!pk.ok()) return std::unexpected(pk.error());
    std::vector<std::string> pk_names;
    for (int r = 0; r < pk.rows(); ++r) {
        DBC_TRY_ASSIGN(name, pk.required(r, 0));
        pk_names.push_back(std::move(name));
    }
    CatalogQuery cols(conn, kColumnsSql, key);
    if (!cols.ok()) return std::unexpected(cols.error());
    for (int r = 0; r < cols.rows(); ++r) {
        TableColumn column;
        DBC_TRY_ASSIGN(name, cols.required(r, 0));
        DBC_TRY_ASSIGN(type, cols.required(r, 1));
        DBC_TRY_ASSIGN(nullable, cols.required(r, 2));
        column.name = std::move(name);
        column.data_type = std::move(type);
        column.not_null = nullable == "NO";
        if (!cols.is_null(r, 3)) column.default_value = cols.text(r, 3);
        column.primary_key = std::find(pk_names.begin(), pk_names.end(), column.name) != pk_names.end();
        column.kind = classify_declared_type(column.data_type);
        table.columns.push_back(std::move(column));
    }
    return {};
}

std::expected<void, std::string> read_keys(PGconn* conn, const std::vector<const char*>& key, CatalogTable& table) {
    CatalogQuery fks(conn, kForeignKeysSql, key);
    if (!fks.ok()) return std::unexpected(fks.error());
    for (int r = 0; r < fks.rows(); ++r) {
        DBC_TRY_ASSIGN(column, fks.required(r, 0));
        DBC_TRY_ASSIGN(ref_table, fks.required(r, 1));
        DBC_TRY_ASSIGN(ref_column, fks.required(r, 2));
        table.foreign_keys.push_back(ForeignKey{std::move(column), std::move(ref_table), std::move(ref_column)});
    }
    CatalogQuery idx(conn, kIndexesSql, key);
    if (!idx.ok()) return std::unexpected(idx.error());
    for (int r = 0; r < idx.rows(); ++r) {
        DBC_TRY_ASSIGN(name, idx.required(r, 0));
        DBC_TRY_ASSIGN(unique, idx.required(r, 1));
        DBC_TRY_ASSIGN(column, idx.required(r, 2));
        if (!table.indexes.empty() && table.indexes.back().name == name) {
            table.indexes.back().columns.push_back(std::move(column));
        } else {
            table.indexes.push_back(TableIndex{std::move(name), unique == "t", {std::move(column)}});
        }
    }
    return {};
}

std::optional<std::int64_t> parse_int(const char* text) {
    std::int64_t value = 0;
    const char* end = text + std::char_traits<char>::length(text);
    const auto [stop, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || stop != end || stop == text) return std::nullopt;
    return value;
}

// Row counts that stay cheap: the server's estimates read in one statement, an exact
// count only for tables estimated small, each count under a statement timeout, all
// counts together under a budget. A count that runs out gives the estimate instead.
class RowCounter {
public:
    explicit RowCounter(PGconn* conn, int limit_ms = COUNT_TIME_LIMIT_MS)
        : conn_(conn), limit_ms_(limit_ms) {
        // reltuples is -1 until the table was first vacuumed or analysed; the statistics
        // collector's live-row count stands in then.
        ResultPtr result(PQexec(conn,
                                "SELECT n.nspname, c.relname, CASE WHEN c.reltuples >= 0 THEN c.reltuples::int8 "
                                "ELSE pg_catalog.pg_stat_get_live_tuples(c.oid) END FROM pg_catalog.pg_class c JOIN "
                                "pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                "WHERE c.relkind IN ('r', 'p', 'f', 'm') AND pg_catalog.has_table_privilege(c.oid, 'SELECT')"));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return;
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            if (PQgetisnull(result.get(), r, 2)) continue;
            if (auto value = parse_int(PQgetvalue(result.get(), r, 2)))
                estimates_[key(PQgetvalue(result.get(), r, 0), PQgetvalue(result.get(), r, 1))] = *value;
        }
    }

    void count(const std::string& schema, CatalogTable& table) {
        const auto found = estimates_.find(key(schema, table.name));
        const std::optional<std::int64_t> estimate =
            found == estimates_.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
        pass_.settle(table, estimate, [&] {
            timed_out_ = false;
            std::optional<std::int64_t> rows = exact_count(schema, table.name);
            return ExactCount{rows, timed_out_};
        });
    }

private:
    static std::string key(std::string_view schema, std::string_view table) {
        std::string k(schema);
        k += '\0';
        k += table;
        return k;
    }

    // COUNT(*) under a statement timeout. The timeout is set LOCAL to a transaction (or,
    // inside the user's transaction, a savepoint) that is rolled back, so neither the
    // user's setting nor the user's transaction is touched.
    std::optional<std::int64_t> exact_count(const std::string& schema, const std::string& table) {
        const bool in_transaction = PQtransactionStatus(conn_) != PQTRANS_IDLE;
        if (PQtransactionStatus(conn_) == PQTRANS_INERROR) return std::nullopt;
        const std::string sql = fmt::format(
            "{}; SET LOCAL statement_timeout = {}; SELECT COUNT(*) FROM {}.{}; {}",
            in_transaction ? "SAVEPOINT vorn_db_client_count" : "BEGIN", limit_ms_,
            quote_identifier(schema, '"'), quote_identifier(table, '"'),
            in_transaction ? "ROLLBACK TO SAVEPOINT vorn_db_client_count; RELEASE SAVEPOINT vorn_db_client_count"
                           : "ROLLBACK");
        if (PQsendQuery(conn_, sql.c_str()) == 0) return std::nullopt;
        std::optional<std::int64_t> value;
        while (PGresult* raw = PQgetResult(conn_)) {
            ResultPtr result(raw);
            if (PQresultStatus(raw) == PGRES_TUPLES_OK && PQntuples(raw) == 1 && PQnfields(raw) == 1 &&
                !PQgetisnull(raw, 0, 0))
                value = parse_int(PQgetvalue(raw, 0, 0));
            const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
            if (state != nullptr && std::string_view(state) == "57014") timed_out_ = true;  // query_canceled
        }
        // A failed count skips the rest of the text: undo what it began.
        if (!in_transaction && PQtransactionStatus(conn_) != PQTRANS_IDLE) ResultPtr(PQexec(conn_, "ROLLBACK"));
        if (in_transaction && PQtransactionStatus(conn_) == PQTRANS_INERROR)
            ResultPtr(PQexec(conn_, "ROLLBACK TO SAVEPOINT vorn_db_client_count; "
                                    "RELEASE SAVEPOINT vorn_db_client_count"));
        return value;
    }

    PGconn* conn_;
    int limit_ms_;
    RowCountPass pass_;
    std::unordered_map<std::string, std::int64_t> estimates_;
    bool timed_out_ = false;
};

}  // namespace

std::expected<Catalog, std::string> load_catalog(PgSession& session) {
    PGconn* conn = session.state().conn.get();
    CatalogQuery tables(conn, kTablesSql);
    if (!tables.ok()) return std::unexpected(tables.error());
    Catalog catalog;
    RowCounter counter(conn);
    for (int r = 0; r < tables.rows(); ++r) {
        DBC_TRY_ASSIGN(schema, tables.required(r, 0));
        DBC_TRY_ASSIGN(name, tables.required(r, 1));
        DBC_TRY_ASSIGN(type, tables.required(r, 2));
        CatalogTable table;
        table.name = std::move(name);
        table.is_view = type == "VIEW";
        const std::vector<const char*> key = {schema.c_str(), table.name.c_str()};
        if (auto done = read_columns(conn, key, table); !done) return std::unexpected(std::move(done.error()));
        if (auto done = read_keys(conn, key, table); !done) return std::unexpected(std::move(done.error()));
        if (!table.is_view) counter.count(schema, table);

        auto found = std::find_if(catalog.begin(), catalog.end(), [&](const CatalogSchema& s) { return s.name == schema; });
        if (found == catalog.end()) {
            catalog.push_back(CatalogSchema{std::move(schema), {}});
            found = catalog.end() - 1;
        }
        found->tables.push_back(std::move(table));
    }
    return catalog;
}

void refresh_row_counts(PgSession& session, Catalog& catalog) {
    RowCounter counter(session.state().conn.get(), REFRESH_COUNT_TIME_LIMIT_MS);
    for (CatalogSchema& schema : catalog)
        for (CatalogTable& table : schema.tables)
            if (!table.is_view) counter.count(schema.name, table);
}

#undef DBC_TRY_ASSIGN

// ---- statements ---------------------------------------------------------------

namespace {

// Whether the server refused the text for holding more than one command.
bool is_multiple_commands(const PGresult* result) {
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    return primary != nullptr && std::string_view(primary) == "cannot insert multiple commands into a prepared statement";
}

// Prepares the unnamed statement. Only a refusal of several commands carries the
// one-statement prefix; syntax errors, missing tables and the rest keep the server's text.
std::expected<void, std::string> prepare(PGconn* conn, const std::string& sql) {
    ResultPtr result(PQprepare(conn, "", sql.c_str(), 0, nullptr));
    if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) return {};
    std::string error = result_error(conn, result.get());
    if (is_multiple_commands(result.get())) return std::unexpected(kOneStatement + error);
    return std::unexpected(std::move(error));
}

std::uint64_t affected_rows(PGresult* result) {
    const char* text = PQcmdTuples(result);
    std::uint64_t value = 0;
    std::from_chars(text, text + std::char_traits<char>::length(text), value);
    return value;
}

// COPY to or from the client has no place in a result grid; end it so the session stays usable.
std::string abandon_copy(PGconn* conn, ExecStatusType status) {
    if (status == PGRES_COPY_IN) {
        PQputCopyEnd(conn, "COPY from the client is not supported");
    } else if (status == PGRES_COPY_OUT) {
        char* buffer = nullptr;
        while (PQgetCopyData(conn, &buffer, 0) > 0) PQfreemem(buffer);
    }
    while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
    return "COPY to or from the client is not supported";
}

std::string column_error(const std::string& column, const PgTypeInfo& type, const std::string& error) {
    return fmt::format("cannot convert column \"{}\" of type {}: {}", column,
                       type.is_array ? array_display_name(type.name) : type.name, error);
}

}  // namespace

namespace {

std::expected<QueryResult, std::string> run_statement(PgSession& session, std::string_view sql_text) {
    const std::string_view trimmed_sql = trim_sql(sql_text);
    if (trimmed_sql.empty()) return QueryResult{};
    if (auto nul = nul_byte_error(trimmed_sql)) return std::unexpected(std::move(*nul));
    PGconn* conn = session.state().conn.get();
    PgTypeCache& types = session.state().types;
    const std::string sql(trimmed_sql);

    ResultBuilder builder;
    if (auto ok = prepare(conn, sql); !ok) return std::unexpected(std::move(ok.error()));
    ResultPtr description(PQdescribePrepared(conn, ""));
    if (PQresultStatus(description.get()) != PGRES_COMMAND_OK)
        return std::unexpected(result_error(conn, description.get()));

    const int ncols = PQnfields(description.get());
    if (ncols == 0) {
        ResultPtr done(PQexecPrepared(conn, "", 0, nullptr, nullptr, nullptr, 1));
        const auto status = PQresultStatus(done.get());
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT) return std::unexpected(abandon_copy(conn, status));
        // A text of comments only: nothing ran, as on the other engines.
        if (status == PGRES_EMPTY_QUERY) return builder.finish_affected(0);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            return std::unexpected(result_error(conn, done.get()));
        return builder.finish_affected(affected_rows(done.get()));
    }

    std::vector<std::string> names;
    std::vector<Oid> oids;
    for (int c = 0; c < ncols; ++c) {
        names.push_back(utf8_lossy(PQfname(description.get(), c)));
        oids.push_back(PQftype(description.get(), c));
    }
    if (!types.knows_all(oids)) {
        // The lookup reuses the unnamed statement, so the user's statement is prepared again.
        if (auto ok = types.resolve(conn, oids); !ok) return std::unexpected(std::move(ok.error()));
        if (auto ok = prepare(conn, sql); !ok) return std::unexpected(std::move(ok.error()));
    }
    std::vector<const PgTypeInfo*> column_types;
    // Binary results need a decoder for every column; otherwise the whole statement is
    // fetched as text and each column converted from the text psql would show.
    bool binary = true;
    for (Oid o : oids) {
        column_types.push_back(&types.get(o));
        binary = binary && has_binary_decoder(*column_types.back());
    }
    builder.set_columns(names);

    // A statement that changes nothing, outside a transaction, is stopped on the server once
    // the caps are reached; anything else runs to its end so no change is undone.
    const bool stop_at_cap =
        statement_effect(sql) == StatementEffect::ReadOnly && PQtransactionStatus(conn) == PQTRANS_IDLE;
    if (PQsendQueryPrepared(conn, "", 0, nullptr, nullptr, nullptr, binary ? 1 : 0) == 0)
        return std::unexpected(connection_error(conn));
    PQsetSingleRowMode(conn);

    // After a cap or a conversion error the rest of the stream is read and dropped, so the
    // statement ends normally (its effects are kept) and the connection stays usable.
    std::optional<std::string> error;
    bool stopped = false;
    while (PGresult* raw = PQgetResult(conn)) {
        ResultPtr result(raw);
        if (stopped) continue;
        const auto status = PQresultStatus(raw);
        if (status == PGRES_TUPLES_OK) continue;
        if (status != PGRES_SINGLE_TUPLE) {
            error = result_error(conn, raw);
            stopped = true;
            continue;
        }
        Row row;
        row.reserve(static_cast<std::size_t>(ncols));
        for (int c = 0; c < ncols; ++c) {
            if (PQgetisnull(raw, 0, c)) {
                row.emplace_back(NullCell{});
                continue;
            }
            const std::string_view bytes(PQgetvalue(raw, 0, c), static_cast<std::size_t>(PQgetlength(raw, 0, c)));
            const PgTypeInfo& type = *column_types[static_cast<std::size_t>(c)];
            auto cell = binary ? decode_pg_value(type, bytes) : convert_pg_text(type, bytes);
            if (!cell) {
                error = column_error(names[static_cast<std::size_t>(c)], *column_types[static_cast<std::size_t>(c)],
                                     cell.error());
                break;
            }
            row.push_back(std::move(*cell));
        }
        if (error || !builder.push_row(std::move(row))) {
            stopped = true;
            if (!error && stop_at_cap) {
                // The rows still coming end with the server's cancellation error, which is dropped.
                CancelPtr cancel(PQgetCancel(conn));
                char ignored[256];
                if (cancel) PQcancel(cancel.get(), ignored, sizeof ignored);
            }
        }
    }
    if (error) return std::unexpected(std::move(*error));
    return builder.finish_rows();
}

bool transaction_open(PGconn* conn) {
    const auto status = PQtransactionStatus(conn);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

}  // namespace

std::expected<QueryResult, std::string> run_query(PgSession& session, std::string_view sql) {
    auto& state = session.state();
    if (PQstatus(state.conn.get()) == CONNECTION_OK) state.in_transaction = transaction_open(state.conn.get());
    auto result = run_statement(session, sql);
    if (auto watch = std::exchange(state.watch, nullptr); watch && watch->finish())
        return std::unexpected(std::string(LOST_WHILE_CANCELLING));
    if (PQstatus(state.conn.get()) == CONNECTION_OK) state.in_transaction = transaction_open(state.conn.get());
    return result;
}

bool connection_lost(PgSession& session) { return PQstatus(session.state().conn.get()) != CONNECTION_OK; }

bool had_transaction(PgSession& session) { return session.state().in_transaction; }

// ---- cancellation -----------------------------------------------------------

std::optional<CancelToken> cancel_token(PgSession& session) {
    PGconn* conn = session.state().conn.get();
    CancelPtr cancel(PQgetCancel(conn));
    if (!cancel) return std::nullopt;
    auto state = std::make_shared<CancelToken::State>();
    state->cancel = std::move(cancel);
    state->watch = std::make_shared<StatementWatch>(PQsocket(conn));
    session.state().watch = state->watch;
    return CancelToken(std::move(state));
}

void start_cancel(CancelToken token) {
    try {
        std::thread([state = token.state()] {
            pthread_setname_np(pthread_self(), "db-pg-cancel");
            // The request itself may hang on a server that answers nothing: it gets a thread
            // of its own, and this one abandons the connection after the grace time.
            std::thread([state] {
                pthread_setname_np(pthread_self(), "db-pg-cancel");
                char error[256];
                PQcancel(state->cancel.get(), error, sizeof error);
            }).detach();
            if (state->watch) state->watch->abandon_after(CANCEL_GRACE);
        }).detach();
    } catch (...) {
        // A cancel thread that cannot start is ignored like a failed cancel.
    }
}

}  // namespace dbc::pg
