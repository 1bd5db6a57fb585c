#pragma once
// MySQL sessions over MariaDB Connector/C.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engines/catalog.hpp"
#include "engines/connection.hpp"
#include "engines/result.hpp"

namespace dbc {
class StatementWatch;
}

namespace dbc::mysql {

// Enough to open a second connection and stop the running statement with KILL QUERY.
struct CancelTarget {
    ConnectionConfig options;
    std::uint32_t connection_id = 0;
    std::shared_ptr<StatementWatch> watch;  // abandons the connection when KILL QUERY goes unanswered
};

class MysqlSession {
public:
    struct State;
    explicit MysqlSession(std::unique_ptr<State> state);
    MysqlSession(MysqlSession&&) noexcept;
    MysqlSession& operator=(MysqlSession&&) noexcept;
    ~MysqlSession();

    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// Connects without blocking the thread for long: `stop` is asked every 50 ms.
std::expected<MysqlSession, std::string> open_session(const ConnectionConfig& config,
                                                      const ConnectStop* stop = nullptr);
std::expected<Catalog, std::string> load_catalog(MysqlSession& session);
// Counts (or estimates) the rows of the catalog's tables again, structure unchanged.
void refresh_row_counts(MysqlSession& session, Catalog& catalog);
std::expected<QueryResult, std::string> run_query(MysqlSession& session, std::string_view sql);
// The connection is gone: the server closed it, or a cancel abandoned it.
bool connection_lost(MysqlSession& session);
// A transaction was open when the connection was last known alive.
bool had_transaction(MysqlSession& session);
// Also arms the session's statement watch for the statement about to run.
std::optional<CancelTarget> cancel_target(MysqlSession& session);
// Sends "KILL QUERY <id>" over a new connection from a detached "db-mysql-cancel" thread.
void start_cancel(CancelTarget target);

}  // namespace dbc::mysql
