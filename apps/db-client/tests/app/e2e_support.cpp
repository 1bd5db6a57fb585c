/*
 * Spawns the client binary (DB_CLIENT_BINARY) with a rebuilt environment, collects its stdout and
 * stderr through one pipe, and reports how it ended. Small helpers write automation scripts and
 * parse the JSON accessibility dumps the program writes. The three search helpers share one
 * recursive walker that visits a node before its "children" array, so each returns the first match
 * in pre-order. screenshot_dir creates SCREENSHOT_DIR on every call, so any test can write images
 * there without setting it up first.
 */
#include "e2e_support.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dbc::e2e {

Run run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> vars;
    // Only these inherited variables carry over. The caller's map is applied afterwards, so it
    // overrides them, and the std::map keeps one entry per name in sorted order.
    for (const char* keep : {"PATH", "HOME", "DISPLAY", "XAUTHORITY", "LANG", "LSAN_OPTIONS", "ASAN_OPTIONS"})
        if (const char* v = std::getenv(keep)) vars[keep] = v;
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    // envp and argv point into the strings of env_text and argv_text. Those vectors are complete
    // before any pointer is taken, so no later growth can move the strings.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{DB_CLIENT_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    Run run;
    // If the pipe cannot be made, the Run keeps its defaults: status -1 and no output.
    if (pipe(pipe_fds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end becomes both fd 1 and fd 2 in the child, so the two streams arrive interleaved
    // in one string. The child also closes its copy of the read end.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that read() returns 0 once the child and its descendants
    // have closed theirs. Otherwise the loop below would wait forever.
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        run.output = "cannot start the program";
        return run;
    }
    std::array<char, 4096> buf{};
    for (;;) {
        const auto n = read(pipe_fds[0], buf.data(), buf.size());
        if (n <= 0) break;
        run.output.append(buf.data(), static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal is reported as 128 plus the signal number, the shell convention,
    // so it never looks like exit status 0.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::filesystem::path write_script(const std::filesystem::path& dir, const std::string& name, const std::string& script) {
    const auto path = dir / name;
    std::ofstream(path) << script;
    return path;
}

nlohmann::json read_json(const std::filesystem::path& path) {
    std::ifstream in(path);
    // Parsing with exceptions off yields a discarded JSON value for a missing or malformed file
    // instead of throwing. Searches on it then return null.
    return nlohmann::json::parse(in, nullptr, false);
}

namespace {
template <class Pred>
const nlohmann::json* find_if(const nlohmann::json& node, const Pred& pred) {
    // Non-objects, including arrays reached at the top level, never match and are not descended
    // into.
    if (!node.is_object()) return nullptr;
    if (pred(node)) return &node;
    if (auto it = node.find("children"); it != node.end() && it->is_array())
        for (const auto& child : *it)
            if (auto* hit = find_if(child, pred)) return hit;
    return nullptr;
}
}  // namespace

const nlohmann::json* find_id(const nlohmann::json& node, const std::string& id) {
    return find_if(node, [&](const nlohmann::json& n) { return n.value("id", "") == id; });
}

const nlohmann::json* find_label(const nlohmann::json& node, const std::string& role, const std::string& label) {
    return find_if(node, [&](const nlohmann::json& n) { return n.value("role", "") == role && n.value("label", "") == label; });
}

const nlohmann::json* find_label_prefix(const nlohmann::json& node, const std::string& role, const std::string& prefix) {
    return find_if(node,
                   [&](const nlohmann::json& n) { return n.value("role", "") == role && n.value("label", "").starts_with(prefix); });
}

std::filesystem::path screenshot_dir() {
    std::filesystem::create_directories(SCREENSHOT_DIR);
    return SCREENSHOT_DIR;
}

}  // namespace dbc::e2e
