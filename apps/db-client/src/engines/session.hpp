#pragma once
// The live connection of one engine and the four operations every engine offers.
// Only the worker thread touches a DbSession.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "engines/catalog.hpp"
#include "engines/connection.hpp"
#include "engines/mysql/mysql_engine.hpp"
#include "engines/pg/pg_engine.hpp"
#include "engines/result.hpp"
#include "engines/sqlite/sqlite_engine.hpp"
#include "engines/statement_kind.hpp"

namespace dbc {

using DbSession = std::variant<sqlite::SqliteSession, pg::PgSession, mysql::MysqlSession>;

// The sample database when config.is_sample is set, whatever the engine says.
// `stop`, when given, is asked while a network connect waits.
std::expected<DbSession, std::string> open_session(const ConnectionConfig& config, const ConnectStop* stop = nullptr);
std::expected<Catalog, std::string> load_catalog(DbSession& session);
// Counts (or estimates) the rows of the catalog's tables again, structure unchanged.
// With `only`, just the tables of that name (any schema when its schema is empty); all
// tables when none matches.
void refresh_row_counts(DbSession& session, Catalog& catalog, const TableName* only = nullptr);
std::expected<QueryResult, std::string> run_query(DbSession& session, std::string_view sql);
// SELECT * FROM <schema>.<table> LIMIT <limit> OFFSET <offset>, names quoted for the session.
std::expected<QueryResult, std::string> browse_table(DbSession& session, std::string_view schema,
                                                     std::string_view table, std::uint64_t limit,
                                                     std::uint64_t offset);

// The connection is known to be gone (the server closed it, a cancel abandoned it):
// the next statement needs a new session. SQLite sessions are never lost.
bool session_lost(DbSession& session);
// A transaction was open when the connection was last known alive.
bool session_had_transaction(DbSession& session);

// Double quotes (SQLite, PostgreSQL) or backticks (MySQL), the quote character doubled inside.
std::string quote_identifier(std::string_view name, char quote);
std::string browse_statement(EngineKind kind, std::string_view schema, std::string_view table,
                             std::uint64_t limit, std::uint64_t offset);

}  // namespace dbc
