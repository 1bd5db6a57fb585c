#pragma once
// A real desktop window (SDL2) that presents a FrameHost's canvas and feeds it
// the window's input. The launcher runs it; tests may drive it directly.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vorn_ui/clipboard.hpp"
#include "vorn_ui/color.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/launch.hpp"

namespace vorn::ui {

class AtspiBridge;
class FrameHost;

struct WindowOptions {
    std::string title;
    WindowSize size;
    LaunchSwitches switches;
    // Extra scale on top of what the display reports (VORN_UI_SCALE).
    std::optional<double> scale_override;
};

class Window {
public:
    static std::expected<std::unique_ptr<Window>, std::string> open(const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Logical size and device pixels per logical pixel.
    Size logical_size() const;
    double scale() const;
    void set_title(const std::string& title);
    // The system clipboard.
    Clipboard& clipboard();

    // Feeds every pending window event to the host; with `wait_seconds` > 0 waits
    // that long for the first. Returns false once the window was asked to close
    // and `confirm_close` (when set) agreed.
    bool pump(FrameHost& host, double wait_seconds, const std::function<bool()>& confirm_close = {});
    // Shows the host's canvas, its cursor and the input method's caret rectangle.
    void present(FrameHost& host);
    // The colour the window shows at a device pixel, read back from the renderer.
    std::optional<Color> presented_pixel(int x, int y);
    // Frames until closed: blocks on input unless the root wants frames (then about 60 a second).
    // With an accessibility bridge: its descriptors wake the loop, and each frame's tree reaches it.
    void run(FrameHost& host, const std::function<bool()>& confirm_close = {}, AtspiBridge* a11y = nullptr);

private:
    Window();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::ui
