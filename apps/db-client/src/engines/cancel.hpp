#pragma once
// How a running statement is stopped from outside the worker thread.
#include <optional>
#include <variant>

#include "engines/session.hpp"

namespace dbc {

using CancelHandle = std::variant<sqlite::InterruptHandle, pg::CancelToken, mysql::CancelTarget>;

// Built on the worker just before a statement starts. Empty when the client library
// cannot give one (the statement then simply runs to its end).
std::optional<CancelHandle> make_cancel_handle(DbSession& session);

// Starts stopping the statement: SQLite is interrupted at once on the calling thread;
// PostgreSQL and MySQL send their cancel request from a short-lived detached thread
// ("db-pg-cancel", "db-mysql-cancel") whose outcome is ignored.
void start_cancel(CancelHandle handle);

}  // namespace dbc
