#pragma once
// Connections to the throwaway MariaDB server of scripts/test-servers/mysql.sh.
#include <optional>
#include <string>
#include <string_view>

#include "engines/connection.hpp"
#include "engines/mysql/mysql_engine.hpp"
#include "engines/result.hpp"

namespace dbc::testing {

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
