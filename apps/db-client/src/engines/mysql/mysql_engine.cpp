#include "engines/mysql/mysql_engine.hpp"

#include <pthread.h>

#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engines/mysql/mysql_catalog.hpp"
#include "engines/mysql/mysql_client.hpp"
#include "engines/mysql/mysql_values.hpp"
#include "engines/result_builder.hpp"

namespace dbc::mysql {

struct MysqlSession::State {
    ConnectionConfig options;  // kept for the cancel connection
    Connection conn;
};

MysqlSession::MysqlSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
MysqlSession::MysqlSession(MysqlSession&&) noexcept = default;
MysqlSession& MysqlSession::operator=(MysqlSession&&) noexcept = default;
MysqlSession::~MysqlSession() = default;

std::expected<MysqlSession, std::string> open_session(const ConnectionConfig& config) {
    auto conn = connect(config);
    if (!conn) return std::unexpected(std::move(conn.error()));
    auto state = std::make_unique<MysqlSession::State>();
    state->options = config;
    state->conn = std::move(*conn);
    return MysqlSession(std::move(state));
}

std::expected<Catalog, std::string> load_catalog(MysqlSession& session) {
    return read_catalog(session.state().conn.get());
}

namespace {

std::unexpected<std::string> failure(MYSQL* m) {
    std::string text = mysql_error(m);
    drain_results(m);
    return std::unexpected(std::move(text));
}

}  // namespace

std::expected<QueryResult, std::string> run_query(MysqlSession& session, std::string_view sql) {
    sql = trim_sql(sql);
    if (sql.empty()) return QueryResult{};
    if (auto nul = nul_byte_error(sql)) return std::unexpected(std::move(*nul));
    MYSQL* m = session.state().conn.get();

    ResultBuilder builder;
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) return failure(m);

    ResultSet result(mysql_use_result(m));
    if (!result) {
        if (mysql_field_count(m) != 0) return failure(m);
        const auto affected = static_cast<std::uint64_t>(mysql_affected_rows(m));
        drain_results(m);
        return builder.finish_affected(affected);
    }

    const unsigned count = mysql_num_fields(result.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
    std::vector<std::string> columns;
    std::vector<ValueClass> kinds;
    std::vector<unsigned> widths;
    columns.reserve(count);
    kinds.reserve(count);
    widths.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        columns.emplace_back(fields[i].name, fields[i].name_length);
        kinds.push_back(value_class(fields[i].type, fields[i].flags, fields[i].charsetnr));
        widths.push_back(static_cast<unsigned>(fields[i].length));
    }
    builder.set_columns(std::move(columns));

    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        Row cells;
        cells.reserve(count);
        for (unsigned i = 0; i < count; ++i) cells.push_back(convert_value(kinds[i], row[i], lengths[i], widths[i]));
        if (!builder.push_row(std::move(cells))) break;
    }
    // A null row is either the end or a fetch error (a killed query, a lost server).
    if (!builder.full() && mysql_errno(m) != 0) {
        std::string text = mysql_error(m);
        result.reset();
        drain_results(m);
        return std::unexpected(std::move(text));
    }
    // Freeing an unfinished result reads and drops the rows the server still sends.
    result.reset();
    drain_results(m);
    return builder.finish_rows();
}

std::optional<CancelTarget> cancel_target(MysqlSession& session) {
    auto& state = session.state();
    return CancelTarget{state.options, static_cast<std::uint32_t>(mysql_thread_id(state.conn.get()))};
}

void start_cancel(CancelTarget target) {
    try {
        std::thread([target = std::move(target)] {
            pthread_setname_np(pthread_self(), "db-mysql-cancel");
            if (auto conn = connect(target.options)) {
                const std::string kill = fmt::format("KILL QUERY {}", target.connection_id);
                mysql_real_query(conn->get(), kill.data(), kill.size());
            }
            mysql_thread_end();
        }).detach();
    } catch (const std::system_error&) {
        // No thread, no cancel: the statement runs to its end.
    }
}

}  // namespace dbc::mysql
