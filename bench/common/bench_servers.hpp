#pragma once
// A throwaway PostgreSQL or MariaDB server for a benchmark program, started with
// scripts/test-servers/start when the program's DB_TEST_* settings are absent.
#include <filesystem>
#include <string>

namespace dbc::bench {

// The value of an environment setting, empty when unset.
std::string setting(const std::string& name);

class OwnServer {
public:
    // kind: "pg" or "mysql". Exports the server's DB_TEST_* settings into this process.
    // True when the settings were already present or the server started.
    bool ensure(const std::string& kind, const std::string& host_setting);
    ~OwnServer();

private:
    std::filesystem::path dir_;
    std::string kind_;
};

}  // namespace dbc::bench
