/*
 * Turns a live session into a cancel handle and later fires that handle. Both functions switch on
 * the variant index, so the alternatives in DbSession and CancelHandle must keep the same order:
 * SQLite first, PostgreSQL second, and MySQL in the default branch.
 */
#include "engines/cancel.hpp"

namespace dbc {

std::optional<CancelHandle> make_cancel_handle(DbSession& session) {
    switch (session.index()) {
        // SQLite always yields a handle, armed for the statement about to start. The network
        // engines may return none.
        case 0:
            return CancelHandle(std::in_place_type<sqlite::InterruptHandle>,
                                std::get<sqlite::SqliteSession>(session).arm_interrupt());
        case 1:
            if (auto token = pg::cancel_token(std::get<pg::PgSession>(session)))
                return CancelHandle(std::in_place_type<pg::CancelToken>, std::move(*token));
            return std::nullopt;
        default:
            if (auto target = mysql::cancel_target(std::get<mysql::MysqlSession>(session)))
                return CancelHandle(std::in_place_type<mysql::CancelTarget>, std::move(*target));
            return std::nullopt;
    }
}

void start_cancel(CancelHandle handle) {
    switch (handle.index()) {
        case 0: {
            const auto& sqlite_handle = std::get<sqlite::InterruptHandle>(handle);
            sqlite_handle.interrupter->interrupt(sqlite_handle.statement);
            break;
        }
        case 1: pg::start_cancel(std::move(std::get<pg::CancelToken>(handle))); break;
        default: mysql::start_cancel(std::move(std::get<mysql::CancelTarget>(handle))); break;
    }
}

}  // namespace dbc
