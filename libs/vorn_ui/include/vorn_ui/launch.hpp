#pragma once
// The launcher: the application describes itself, the toolkit owns the process.
#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::doc {
class Document;
}
namespace vorn::actions {
class ActionRegistry;
}

namespace vorn::ui {

class Widget;

// The command line (program name dropped) and the window's initial width.
struct LaunchArgs {
    std::vector<std::string> args;
    std::optional<double> initial_width;
    std::optional<double> initial_height;

    // Exact match of one argument.
    bool has(std::string_view flag) const;
};

// The persisted document the frame cycle syncs. The document library plugs in
// here; the toolkit only asks for the document and for the sync step.
class DocumentHost {
public:
    virtual ~DocumentHost() = default;
    virtual vorn::doc::Document* document() = 0;
    // Before each frame: take in what other writers appended since last time.
    virtual void sync() {}
    // Readable when other writers appended (an inotify fd, say), or -1. The
    // loop sleeps on it and draws a frame, whose sync() must drain it.
    virtual int change_fd() const { return -1; }
    // On exit: make everything written durable.
    virtual void flush() {}
};

using PersistenceOpener =
    std::function<std::expected<std::unique_ptr<DocumentHost>, std::string>(std::string_view app_id)>;

struct WindowSize {
    int width = 1280;
    int height = 800;
};

// The four launch switches, in order.
struct LaunchSwitches {
    bool high_dpi = true;
    bool start_maximized = false;
    bool resizable = true;
    bool flush_document_on_exit = true;
};

// The running application as the set-up hook sees it.
class App {
public:
    explicit App(std::shared_ptr<vorn::actions::ActionRegistry> registry = nullptr);
    // The action registry the application registers its action kinds in; null
    // while the description supplied none.
    vorn::actions::ActionRegistry* action_registry_mut() { return registry_.get(); }
    void set_window_title(std::string title);
    const std::string& window_title() const { return title_; }
    // Called when the title changes (the window applies it).
    std::function<void(const std::string&)> on_title_changed;

private:
    std::shared_ptr<vorn::actions::ActionRegistry> registry_;
    std::string title_;
};

struct AppDescription {
    std::string id;
    std::vector<std::string> flags;
    // Builds the root widget without looking at the launch arguments.
    std::function<std::unique_ptr<Widget>()> root_factory;
    // Builds the root widget of the scenario the arguments choose; used when set.
    std::function<std::unique_ptr<Widget>(const LaunchArgs&)> scenario;
    std::function<void(App&)> setup;
    std::function<WindowSize()> default_size;
    // Asked when the window is closed: true lets it close.
    std::function<bool()> confirm_close;
    PersistenceOpener open_persistence;
    LaunchSwitches switches;
    std::shared_ptr<vorn::actions::ActionRegistry> action_registry;
    // Called at the start of every frame with the root widget, before the
    // document sync (the application takes its outgoing action here).
    std::function<void(Widget&)> before_frame;
};

// Runs the application and returns the process exit status. Settings:
// VORN_UI_HEADLESS=WIDTHxHEIGHT runs without a window; VORN_UI_SCRIPT=FILE runs
// an automation script; VORN_UI_THEME=dark|light; VORN_UI_SCALE=FACTOR.
int run(AppDescription description, std::vector<std::string> args);
// Runs and exits the process with the status; failures are printed first.
[[noreturn]] void run_or_exit(AppDescription description, int argc, char** argv);

// "1280x800" → size; none when malformed or not positive.
std::optional<WindowSize> parse_window_size(std::string_view text);

}  // namespace vorn::ui
