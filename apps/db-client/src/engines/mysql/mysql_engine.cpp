// Placeholder until the MySQL engine lands: every call reports that it is missing.
#include "engines/mysql/mysql_engine.hpp"

namespace dbc::mysql {

struct MysqlSession::State {};

namespace {
constexpr const char* kMissing = "MySQL support is not built yet";
}

MysqlSession::MysqlSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
MysqlSession::MysqlSession(MysqlSession&&) noexcept = default;
MysqlSession& MysqlSession::operator=(MysqlSession&&) noexcept = default;
MysqlSession::~MysqlSession() = default;

std::expected<MysqlSession, std::string> open_session(const ConnectionConfig&) {
    return std::unexpected(std::string(kMissing));
}
std::expected<Catalog, std::string> load_catalog(MysqlSession&) {
    return std::unexpected(std::string(kMissing));
}
std::expected<QueryResult, std::string> run_query(MysqlSession&, std::string_view) {
    return std::unexpected(std::string(kMissing));
}
std::optional<CancelTarget> cancel_target(MysqlSession&) { return std::nullopt; }
void start_cancel(CancelTarget) {}

}  // namespace dbc::mysql
