#pragma once
// Runs the real program with an automation script and reads what it wrote.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dbc::e2e {

struct Run {
    int status = -1;
    std::string output;  // stdout and stderr
};

// Starts the program with these arguments and variables (added to a clean set that
// keeps PATH, HOME and DISPLAY), waits for it, returns its status and output.
Run run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);

// Writes `script` to a file in `dir` and returns its path.
std::filesystem::path write_script(const std::filesystem::path& dir, const std::string& name, const std::string& script);

nlohmann::json read_json(const std::filesystem::path& path);
// Depth-first search of an accessibility dump.
const nlohmann::json* find_id(const nlohmann::json& node, const std::string& id);
const nlohmann::json* find_label(const nlohmann::json& node, const std::string& role, const std::string& label);
const nlohmann::json* find_label_prefix(const nlohmann::json& node, const std::string& role, const std::string& prefix);

std::filesystem::path screenshot_dir();

}  // namespace dbc::e2e
