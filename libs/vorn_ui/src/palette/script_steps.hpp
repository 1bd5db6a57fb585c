#pragma once
// The automation steps that drive the toolkit's own layer: palette, verb, pick.
#include <expected>
#include <string>

#include "vorn_ui/automation.hpp"

namespace vorn::ui {

class FrameHost;

// `text` is the rest of the line after `skip_words` words of the step.
std::expected<void, std::string> run_toolkit_step(FrameHost& host, const ScriptStep& step, const std::string& text);

// While alive, file-chooser requests wait for the script's pick steps.
class ScriptedPicks {
public:
    ScriptedPicks();
    ~ScriptedPicks();
    ScriptedPicks(const ScriptedPicks&) = delete;
    ScriptedPicks& operator=(const ScriptedPicks&) = delete;
};

}  // namespace vorn::ui
