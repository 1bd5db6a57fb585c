/*
 * Starts a throwaway database server through the source tree's start script when the given host
 * setting is empty, and copies each `export NAME='value'` line the script prints into this
 * process's environment. ensure counts as a success only if the script exits with 0 and the host
 * setting is then present. The destructor runs the stop script with the same directory and kind,
 * then deletes that directory.
 */
#include "bench_servers.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace dbc::bench {

std::string setting(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

bool OwnServer::ensure(const std::string& kind, const std::string& host_setting) {
    // Returning here leaves dir_ empty, so the destructor stops nothing.
    if (!setting(host_setting).empty()) return true;
    std::fprintf(stderr, "%s not set: starting a throwaway %s server\n", host_setting.c_str(), kind.c_str());
    dir_ = std::filesystem::temp_directory_path() / fmt::format("dbc-bench-{}-{}", kind, ::getpid());
    kind_ = kind;
    const std::string command = fmt::format("'{}/scripts/test-servers/start' '{}' {}", DBC_SOURCE_DIR, dir_.string(), kind);
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return false;
    char line[512];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        // For "export A='b c'\n": the line end is stripped, the 7 characters of "export " are
        // dropped, the name is A and the quotes come off, so A is set to "b c". Other lines are
        // skipped.
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (!text.starts_with("export ")) continue;
        text.erase(0, 7);
        const auto eq = text.find('=');
        if (eq == std::string::npos) continue;
        std::string value = text.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
        ::setenv(text.substr(0, eq).c_str(), value.c_str(), 1);
    }
    return ::pclose(out) == 0 && !setting(host_setting).empty();
}

OwnServer::~OwnServer() {
    if (dir_.empty()) return;
    const std::string command =
        fmt::format("'{}/scripts/test-servers/stop' '{}' {} >/dev/null 2>&1", DBC_SOURCE_DIR, dir_.string(), kind_);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not stop the benchmark's server\n");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

}  // namespace dbc::bench
