#pragma once
// Connections to the throwaway MariaDB server of scripts/test-servers/mysql.sh.
#include <optional>
#include <string>
#include <string_view>

#include "engines/connection.hpp"
#include "engines/mysql/mysql_engine.hpp"
#include "engines/result.hpp"

namespace dbc::testing {

// Runs for hours unless stopped. An interrupted SLEEP() or BENCHMARK() would merely
// return a value, so a cancel could not be told apart from a normal end.
inline constexpr const char* kLongMysqlStatement =
    "SELECT COUNT(*) FROM information_schema.collations a, information_schema.collations b, "
    "information_schema.collations c, information_schema.collations d";

// The test server's settings; `database` replaces the default database ("" for none).
ConnectionConfig mysql_test_config();
ConnectionConfig mysql_test_config(std::string database);

// The opened session, or a test failure and nothing.
std::optional<mysql::MysqlSession> open_mysql(const ConnectionConfig& config);

// The statement's result, or a test failure naming it and an empty result.
QueryResult must_run(mysql::MysqlSession& session, std::string_view sql);

// A database of its own for one test (the test user may create dbc_test_*), dropped at the end.
class ScratchDatabase {
public:
    explicit ScratchDatabase(std::string suffix);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& name() const { return name_; }
    ConnectionConfig config() const { return mysql_test_config(name_); }

private:
    std::string name_;
};

}  // namespace dbc::testing
