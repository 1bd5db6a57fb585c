#pragma once
// Automation scripts: one step a line, run against a FrameHost.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ui/geometry.hpp"

namespace vorn::ui {

class FrameHost;

struct ScriptStep {
    std::size_t line = 0;  // 1-based line in the script
    std::string text;      // the line as written
    std::string verb;      // first word
    std::vector<std::string> words;  // the words after the verb
    std::string rest;      // everything after the verb and one blank
};

struct ScriptFailure {
    std::size_t line = 0;
    std::string step;
    std::string reason;
    // "step 3 (click 10 20): reason"
    std::string message() const;
};

// Splits the script into steps; blank lines and lines starting with '#' are skipped.
// Unknown verbs and malformed arguments fail here, before anything runs.
std::expected<std::vector<ScriptStep>, ScriptFailure> parse_script(std::string_view script);

struct ScriptOptions {
    // Sleeps between frames of wait-idle; tests may replace it.
    std::function<void(double seconds)> sleep;
    // Called after every frame the script draws (the window presents here).
    std::function<void()> after_frame;
    // Resizes the real window (logical pixels); without it the host alone is resized.
    std::function<void(Size)> resize;
    // Writes what the window shows; without it the host's canvas is written.
    std::function<std::expected<void, std::string>(const std::string& path)> screenshot;
};

std::expected<void, ScriptFailure> run_script(FrameHost& host, const std::vector<ScriptStep>& steps,
                                              const ScriptOptions& options = {});

}  // namespace vorn::ui
