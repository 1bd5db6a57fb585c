// Placeholder until the PostgreSQL engine lands: every call reports that it is missing.
#include "engines/pg/pg_engine.hpp"

namespace dbc::pg {

struct PgSession::State {};
struct CancelToken::State {};

namespace {
constexpr const char* kMissing = "PostgreSQL support is not built yet";
}

PgSession::PgSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
PgSession::PgSession(PgSession&&) noexcept = default;
PgSession& PgSession::operator=(PgSession&&) noexcept = default;
PgSession::~PgSession() = default;

std::expected<PgSession, std::string> open_session(const ConnectionConfig&) {
    return std::unexpected(std::string(kMissing));
}
std::expected<Catalog, std::string> load_catalog(PgSession&) {
    return std::unexpected(std::string(kMissing));
}
std::expected<QueryResult, std::string> run_query(PgSession&, std::string_view) {
    return std::unexpected(std::string(kMissing));
}
std::optional<CancelToken> cancel_token(PgSession&) { return std::nullopt; }
void start_cancel(CancelToken) {}

}  // namespace dbc::pg
