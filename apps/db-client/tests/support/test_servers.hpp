#pragma once
// Settings of the throwaway database servers (DB_TEST_PG_*, DB_TEST_MYSQL_*): taken from
// the environment, or from the files scripts/test-servers/start wrote into
// $DB_TEST_SERVERS_DIR when the tests run under ctest's fixtures.
#include <optional>
#include <string>

namespace dbc::testing {

std::optional<std::string> test_server_setting(const std::string& name);
// The setting, or a test failure naming it (and an empty text).
std::string require_test_server_setting(const std::string& name);

}  // namespace dbc::testing
