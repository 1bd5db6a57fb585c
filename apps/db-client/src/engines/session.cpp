/*
 * Dispatches the engine-neutral session calls to the SQLite, PostgreSQL or MySQL functions by
 * visiting the DbSession variant, with one lambda per alternative merged by Overloaded.
 * open_session builds the variant from whichever engine opener applies; every other call takes an
 * open session and forwards to that engine's function of the same role. refresh_row_counts adds
 * table filtering on top by temporarily flagging unwanted tables as views in the caller's catalog.
 * browse_table composes a quoted SELECT and runs it through run_query.
 */
#include "engines/session.hpp"

#include <fmt/format.h>

namespace dbc {

namespace {

// Merges the lambdas' call operators into one object, so std::visit picks the lambda whose
// parameter matches the held alternative; leaving an alternative out fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

EngineKind session_kind(const DbSession& session) {
    // Relies on DbSession's alternative order: index 0 is SQLite, 1 PostgreSQL, 2 MySQL.
    switch (session.index()) {
        case 0: return EngineKind::Sqlite;
        case 1: return EngineKind::Postgres;
        default: return EngineKind::Mysql;
    }
}

template <class T>
std::expected<DbSession, std::string> wrap(std::expected<T, std::string>&& opened) {
    // An engine's open error passes through unchanged; a success is moved into the variant
    // alternative of its own type.
    if (!opened) return std::unexpected(std::move(opened.error()));
    return DbSession(std::in_place_type<T>, std::move(*opened));
}

}  // namespace

std::expected<DbSession, std::string> open_session(const ConnectionConfig& config, const ConnectStop* stop) {
    // Checked before the engine, so a sample config opens the in-memory sample whatever its
    // engine, file path or host say.
    if (config.is_sample) return wrap(sqlite::open_sample());
    switch (config.engine) {
        case EngineKind::Sqlite: return wrap(sqlite::open_file(config.file_path));
        case EngineKind::Postgres: return wrap(pg::open_session(config, stop));
        case EngineKind::Mysql: return wrap(mysql::open_session(config, stop));
    }
    // Reached only when config.engine holds a value outside the three enumerators.
    return std::unexpected(std::string("unknown engine"));
}

std::expected<Catalog, std::string> load_catalog(DbSession& session) {
    return std::visit(Overloaded{
                          [](sqlite::SqliteSession& s) { return sqlite::load_catalog(s); },
                          [](pg::PgSession& s) { return pg::load_catalog(s); },
                          [](mysql::MysqlSession& s) { return mysql::load_catalog(s); },
                      },
                      session);
}

namespace {

bool names_match(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // ASCII-only case folding: "Users" matches "users", but non-ASCII letters must match byte
        // for byte.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

void refresh_row_counts(DbSession& session, Catalog& catalog, const TableName* only) {
    // Views are skipped by the engines; tables outside the filter are marked as views for
    // the call and restored afterwards, so each engine keeps one simple loop.
    std::vector<CatalogTable*> skipped;
    if (only != nullptr) {
        for (CatalogSchema& schema : catalog)
            for (CatalogTable& table : schema.tables) {
                // An empty schema in the filter accepts the table in any schema.
                const bool wanted = names_match(table.name, only->table) &&
                                    (only->schema.empty() || names_match(schema.name, only->schema));
                // Tables that are already views are left out, so resetting is_view afterwards
                // never turns a real view into a table.
                if (!wanted && !table.is_view) skipped.push_back(&table);
            }
        std::size_t tables = 0;
        for (const CatalogSchema& schema : catalog)
            for (const CatalogTable& table : schema.tables) tables += table.is_view ? 0 : 1;
        // Example: filter "users" over tables users and orders leaves skipped holding orders, 1 of
        // 2, so only users is counted; filter "missing" puts both in skipped, which equals the
        // count of 2 and is cleared.
        if (skipped.size() == tables) skipped.clear();  // no table matched: count them all
        for (CatalogTable* table : skipped) table->is_view = true;
    }
    std::visit(Overloaded{
                   [&](sqlite::SqliteSession& s) { sqlite::refresh_row_counts(s, catalog); },
                   [&](pg::PgSession& s) { pg::refresh_row_counts(s, catalog); },
                   [&](mysql::MysqlSession& s) { mysql::refresh_row_counts(s, catalog); },
               },
               session);
    // Only the tables flagged above are reset.
    for (CatalogTable* table : skipped) table->is_view = false;
}

std::expected<QueryResult, std::string> run_query(DbSession& session, std::string_view sql) {
    return std::visit(Overloaded{
                          [&](sqlite::SqliteSession& s) { return sqlite::run_query(s, sql); },
                          [&](pg::PgSession& s) { return pg::run_query(s, sql); },
                          [&](mysql::MysqlSession& s) { return mysql::run_query(s, sql); },
                      },
                      session);
}

bool session_lost(DbSession& session) {
    return std::visit(Overloaded{
                          [](sqlite::SqliteSession&) { return false; },
                          [](pg::PgSession& s) { return pg::connection_lost(s); },
                          [](mysql::MysqlSession& s) { return mysql::connection_lost(s); },
                      },
                      session);
}

// SQLite always reports no transaction; the network engines report their own tracked state.
bool session_had_transaction(DbSession& session) {
    return std::visit(Overloaded{
                          [](sqlite::SqliteSession&) { return false; },
                          [](pg::PgSession& s) { return pg::had_transaction(s); },
                          [](mysql::MysqlSession& s) { return mysql::had_transaction(s); },
                      },
                      session);
}

std::string quote_identifier(std::string_view name, char quote) {
    std::string out;
    out.reserve(name.size() + 2);
    out += quote;
    for (char c : name) {
        out += c;
        // Doubling the quote keeps the name one token: a"b with a double quote becomes "a""b". The
        // SQLite engine also calls this with a single quote to build string literals.
        if (c == quote) out += quote;
    }
    out += quote;
    return out;
}

std::string browse_statement(EngineKind kind, std::string_view schema, std::string_view table, std::uint64_t limit,
                             std::uint64_t offset) {
    // Backticks only for MySQL; every other kind gets double quotes.
    const char quote = kind == EngineKind::Mysql ? '`' : '"';
    // Example: MySQL, schema shop, table orders, limit 100, offset 200 gives SELECT * FROM
    // `shop`.`orders` LIMIT 100 OFFSET 200.
    return fmt::format("SELECT * FROM {}.{} LIMIT {} OFFSET {}", quote_identifier(schema, quote),
                       quote_identifier(table, quote), limit, offset);
}

std::expected<QueryResult, std::string> browse_table(DbSession& session, std::string_view schema,
                                                     std::string_view table, std::uint64_t limit,
                                                     std::uint64_t offset) {
    // Goes through run_query, so browsing gets the same caps, truncation and timing as typed SQL.
    return run_query(session, browse_statement(session_kind(session), schema, table, limit, offset));
}

}  // namespace dbc
