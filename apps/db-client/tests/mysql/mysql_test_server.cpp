/*
 * Builds connection settings for the MariaDB test server from required test-server settings, and
 * wraps opening a session and running a statement so that failures become non-fatal gtest failures
 * and the test can go on. ScratchDatabase uses these helpers with no default database to drop and
 * recreate a utf8mb4 database named dbc_test_ plus a suffix, and drops it again when destroyed.
 */
#include "mysql_test_server.hpp"

#include <gtest/gtest.h>

#include <charconv>

#include "support/test_servers.hpp"

namespace dbc::testing {

ConnectionConfig mysql_test_config() { return mysql_test_config(require_test_server_setting("DB_TEST_MYSQL_DATABASE")); }

ConnectionConfig mysql_test_config(std::string database) {
    ConnectionConfig config = ConnectionConfig::fresh("test mysql", EngineKind::Mysql);
    config.host = require_test_server_setting("DB_TEST_MYSQL_HOST");
    const std::string port = require_test_server_setting("DB_TEST_MYSQL_PORT");
    std::from_chars(port.data(), port.data() + port.size(), config.port);
    config.user = require_test_server_setting("DB_TEST_MYSQL_USER");
    config.password = require_test_server_setting("DB_TEST_MYSQL_PASSWORD");
    config.database = std::move(database);
    return config;
}

std::optional<mysql::MysqlSession> open_mysql(const ConnectionConfig& config) {
    auto session = mysql::open_session(config);
    if (!session) {
        ADD_FAILURE() << "cannot connect to the test server: " << session.error();
        return std::nullopt;
    }
    return std::move(*session);
}

QueryResult must_run(mysql::MysqlSession& session, std::string_view sql) {
    auto result = mysql::run_query(session, sql);
    if (!result) {
        ADD_FAILURE() << sql << " failed: " << result.error();
        return {};
    }
    return std::move(*result);
}

ScratchDatabase::ScratchDatabase(std::string suffix) : name_("dbc_test_" + std::move(suffix)) {
    // Connecting with no default database lets the scratch database be created before it exists.
    // Dropping it first clears one left by an earlier interrupted run.
    if (auto session = open_mysql(mysql_test_config(""))) {
        must_run(*session, "DROP DATABASE IF EXISTS " + name_);
        must_run(*session, "CREATE DATABASE " + name_ + " CHARACTER SET utf8mb4");
    }
}

ScratchDatabase::~ScratchDatabase() {
    // The destructor calls open_session and run_query directly rather than open_mysql and
    // must_run, so a failed cleanup adds no test failure.
    if (auto session = mysql::open_session(mysql_test_config(""))) {
        (void)mysql::run_query(*session, "DROP DATABASE IF EXISTS " + name_);
    }
}

}  // namespace dbc::testing
