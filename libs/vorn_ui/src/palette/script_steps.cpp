/*
 * Runs the automation steps meant for the toolkit layer itself: `pick` answers the pending file
 * chooser with a path or a cancel, `palette` opens the palette with the rest of the line, and
 * `verb` runs a resource verb through the shell. `ScriptedPicks` turns scripted picking on for its
 * lifetime.
 */
#include "palette/script_steps.hpp"

#include "vorn_ui/host.hpp"
#include "vorn_ui/pick.hpp"
#include "vorn_ui/shell.hpp"

namespace vorn::ui {

ScriptedPicks::ScriptedPicks() { set_pick_scripted(true); }
ScriptedPicks::~ScriptedPicks() { set_pick_scripted(false); }

std::expected<void, std::string> run_toolkit_step(FrameHost& host, const ScriptStep& s, const std::string& text) {
    if (s.verb == "pick") {
        // The path is data for whoever asked; nothing here opens or runs it.
        if (s.words[0] == "cancel") answer_scripted_pick(PickCancelled{});
        else answer_scripted_pick(std::filesystem::path(s.words[0]));
        return {};
    }
    auto* shell = dynamic_cast<ToolkitShell*>(&host.root());
    if (!shell) return std::unexpected("this window has no command palette");
    if (s.verb == "palette") {
        shell->palette().open(s.rest);
        return {};
    }
    if (s.verb == "verb") {
        std::optional<std::string> value;
        // Text is passed only when the step has more than two words; otherwise `invoke_verb`
        // supplies an empty string to any verb that needs text.
        if (s.words.size() > 2) value = text;
        return shell->invoke_verb(s.words[0], s.words[1], std::move(value));
    }
    return std::unexpected("unknown step");
}

}  // namespace vorn::ui
