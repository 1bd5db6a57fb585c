#pragma once
// Publishes a window's accessibility tree on the desktop's AT-SPI bus, so screen
// readers and other assistive tools see it. The event loop drives it through three
// calls: wait on `prepare()`'s descriptors, call `dispatch()` after waking, and
// hand every new tree to `update()` after a frame. Everything happens on the UI
// thread, which the bridge makes the owner of GLib's default main context; actions
// from the bus reach the handler from inside `dispatch()`.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ui/access.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/semantic_action.hpp"

namespace vorn::ui {

// Invokes an action on the node with this id, as the automation's `action` step does.
using AccessActionHandler = std::function<bool(std::string_view id, const SemanticAction& action)>;

struct AtspiOptions {
    std::string app_name;  // the application's accessible name
    AccessActionHandler perform;
    // False: mirror the tree without touching any bus (benchmarks, tests).
    bool connect = true;
};

// Where the window is: the screen position of its logical (0, 0), screen pixels
// per logical pixel, and whether it has the keyboard.
struct ScreenPlacement {
    Point origin;
    double scale = 1.0;
    bool active = false;
};

// One descriptor the loop waits on; `events` uses poll(2)'s bits.
struct WatchFd {
    int fd = -1;
    short events = 0;
};

struct BridgeWait {
    std::vector<WatchFd> fds;
    int timeout_ms = -1;  // -1: no deadline of its own
};

class AtspiBridge {
public:
    // Connects when the desktop has an accessibility bus. Without one the bridge is
    // off (no error, nothing waited for); `off_reason` says why. Fails only when a
    // bridge is already running in this process.
    static std::expected<std::unique_ptr<AtspiBridge>, std::string> start(AtspiOptions options);
    ~AtspiBridge();
    AtspiBridge(const AtspiBridge&) = delete;
    AtspiBridge& operator=(const AtspiBridge&) = delete;

    // True while publishing on a bus.
    bool active() const;
    const std::string& off_reason() const;

    // Before the loop waits: the descriptors to wake on and the longest wait.
    BridgeWait prepare();
    // After the loop woke, for whatever reason: answers pending requests.
    void dispatch();
    // After each frame: the new tree. Only what changed since the last one reaches the bus.
    void update(const AccessNode& tree, const ScreenPlacement& placement);
    // The window moved, was scaled or gained or lost the keyboard without a new frame.
    void place(const ScreenPlacement& placement);

    // Accessible objects alive for the current tree (the application object excluded).
    std::size_t object_count() const;

    struct Impl;

private:
    explicit AtspiBridge(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::ui
