#include "engines/mysql/mysql_engine.hpp"

#include <pthread.h>

#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engines/mysql/mysql_catalog.hpp"
#include "engines/mysql/mysql_client.hpp"
#include "engines/mysql/mysql_values.hpp"
#include "engines/result_builder.hpp"
#include "engines/statement_kind.hpp"
#include "engines/statement_watch.hpp"

#include <errmsg.h>

namespace dbc::mysql {

struct MysqlSession::State {
    ConnectionConfig options;  // kept for the cancel connection
    Connection conn;
    std::shared_ptr<StatementWatch> watch;  // of the statement about to run, when cancellable
    bool lost = false;                      // the server or a cancel closed the connection
    bool in_transaction = false;            // as last known while the connection was alive
};

MysqlSession::MysqlSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
MysqlSession::MysqlSession(MysqlSession&&) noexcept = default;
MysqlSession& MysqlSession::operator=(MysqlSession&&) noexcept = default;
MysqlSession::~MysqlSession() = default;

std::expected<MysqlSession, std::string> open_session(const ConnectionConfig& config, const ConnectStop* stop) {
    auto conn = connect(config, stop);
    if (!conn) return std::unexpected(std::move(conn.error()));
    auto state = std::make_unique<MysqlSession::State>();
    state->options = config;
    state->conn = std::move(*conn);
    return MysqlSession(std::move(state));
}

std::expected<Catalog, std::string> load_catalog(MysqlSession& session) {
    return read_catalog(session.state().conn.get());
}

void refresh_row_counts(MysqlSession& session, Catalog& catalog) {
    mysql::refresh_row_counts(session.state().conn.get(), catalog);
}

namespace {

std::unexpected<std::string> failure(MYSQL* m) {
    std::string text = mysql_error(m);
    drain_results(m);
    return std::unexpected(std::move(text));
}

}  // namespace

namespace {

// KILL QUERY over a second connection; the killed statement's error is then dropped.
void stop_running_query(const ConnectionConfig& options, std::uint32_t id) {
    if (auto conn = connect(options)) {
        const std::string kill = fmt::format("KILL QUERY {}", id);
        mysql_real_query(conn->get(), kill.data(), kill.size());
    }
}

std::expected<QueryResult, std::string> run_statement(MysqlSession& session, std::string_view sql) {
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
        if (!builder.push_row(std::move(cells))) {
            // A plain SELECT outside a transaction is stopped on the server instead of being
            // read to its end; anything else runs on so no change is undone.
            if (statement_effect(sql) == StatementEffect::ReadOnly && !session.state().in_transaction)
                stop_running_query(session.state().options, static_cast<std::uint32_t>(mysql_thread_id(m)));
            break;
        }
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

bool transaction_open(MYSQL* m) {
    unsigned int status = 0;
    if (mariadb_get_infov(m, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return false;
    return (status & SERVER_STATUS_IN_TRANS) != 0;
}

}  // namespace

std::expected<QueryResult, std::string> run_query(MysqlSession& session, std::string_view sql) {
    auto& state = session.state();
    MYSQL* m = state.conn.get();
    if (!state.lost) state.in_transaction = transaction_open(m);
    auto result = run_statement(session, sql);
    if (auto watch = std::exchange(state.watch, nullptr); watch && watch->finish()) {
        state.lost = true;
        return std::unexpected(std::string(LOST_WHILE_CANCELLING));
    }
    const unsigned error = mysql_errno(m);
    if (!result && (error == CR_SERVER_GONE_ERROR || error == CR_SERVER_LOST)) state.lost = true;
    if (!state.lost) state.in_transaction = transaction_open(m);
    return result;
}

bool connection_lost(MysqlSession& session) { return session.state().lost; }

bool had_transaction(MysqlSession& session) { return session.state().in_transaction; }

std::optional<CancelTarget> cancel_target(MysqlSession& session) {
    auto& state = session.state();
    state.watch = std::make_shared<StatementWatch>(static_cast<int>(mysql_get_socket(state.conn.get())));
    return CancelTarget{state.options, static_cast<std::uint32_t>(mysql_thread_id(state.conn.get())), state.watch};
}

void start_cancel(CancelTarget target) {
    try {
        std::thread([target = std::move(target)] {
            pthread_setname_np(pthread_self(), "db-mysql-cancel");
            // Connecting for KILL QUERY may hang on a server that answers nothing: it gets a
            // thread of its own, and this one abandons the connection after the grace time.
            std::thread([options = target.options, id = target.connection_id] {
                pthread_setname_np(pthread_self(), "db-mysql-cancel");
                if (auto conn = connect(options)) {
                    const std::string kill = fmt::format("KILL QUERY {}", id);
                    mysql_real_query(conn->get(), kill.data(), kill.size());
                }
                mysql_thread_end();
            }).detach();
            if (target.watch) target.watch->abandon_after(CANCEL_GRACE);
        }).detach();
    } catch (const std::system_error&) {
        // No thread, no cancel: the statement runs to its end.
    }
}

}  // namespace dbc::mysql
