#pragma once
// PostgreSQL sessions over libpq.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engines/catalog.hpp"
#include "engines/connection.hpp"
#include "engines/result.hpp"

namespace dbc::pg {

// The client's cancel token: server address plus the backend's process id and secret key.
class CancelToken {
public:
    struct State;
    explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

class PgSession {
public:
    struct State;
    explicit PgSession(std::unique_ptr<State> state);
    PgSession(PgSession&&) noexcept;
    PgSession& operator=(PgSession&&) noexcept;
    ~PgSession();

    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// Connects without blocking the thread for long: `stop` is asked every 50 ms.
std::expected<PgSession, std::string> open_session(const ConnectionConfig& config, const ConnectStop* stop = nullptr);
std::expected<Catalog, std::string> load_catalog(PgSession& session);
// Counts (or estimates) the rows of the catalog's tables again, structure unchanged.
void refresh_row_counts(PgSession& session, Catalog& catalog);
std::expected<QueryResult, std::string> run_query(PgSession& session, std::string_view sql);
// The connection is gone: the server closed it, or a cancel abandoned it.
bool connection_lost(PgSession& session);
// A transaction was open when the connection was last known alive.
bool had_transaction(PgSession& session);
// Also arms the session's statement watch for the statement about to run.
std::optional<CancelToken> cancel_token(PgSession& session);
// Sends the cancel request from a detached "db-pg-cancel" thread; the outcome is ignored.
void start_cancel(CancelToken token);

}  // namespace dbc::pg
