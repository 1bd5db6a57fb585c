/*
 * Looks a setting up in the environment first, then in the .env files under $DB_TEST_SERVERS_DIR.
 * When neither has it, the required form adds a non-fatal test failure and returns empty text.
 */
#include "support/test_servers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace dbc::testing {

namespace {

// Returns the value of the first line whose text before its first '=' is exactly the name, after
// an optional "export " prefix; one pair of surrounding single quotes is dropped, so export X='a
// b' yields a b.
std::optional<std::string> from_file(const std::filesystem::path& file, const std::string& name) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("export ")) line.erase(0, 7);
        const auto eq = line.find('=');
        if (eq == std::string::npos || line.substr(0, eq) != name) continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> test_server_setting(const std::string& name) {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    const char* dir = std::getenv("DB_TEST_SERVERS_DIR");
    if (dir == nullptr) return std::nullopt;
    std::error_code ec;
    // A missing directory gives no entries and so nullopt; files are read in directory order,
    // which is unspecified.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".env") continue;
        if (auto value = from_file(entry.path(), name)) return value;
    }
    return std::nullopt;
}

std::string require_test_server_setting(const std::string& name) {
    auto value = test_server_setting(name);
    if (!value) {
        ADD_FAILURE() << name << " is not set: start the test servers (scripts/test-servers/start) or run through ctest";
        return {};
    }
    return *value;
}

}  // namespace dbc::testing
