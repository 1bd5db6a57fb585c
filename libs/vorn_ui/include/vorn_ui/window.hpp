#pragma once
// A real desktop window (SDL2) that presents a FrameHost's canvas and feeds it
// the window's input. The launcher runs it; tests may drive it directly.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn_ui/clipboard.hpp"
#include "vorn_ui/color.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/launch.hpp"

namespace vorn::ui {

class FrameHost;

// The desktop's scale factor: GDK_SCALE when set (a whole number), else the
// X resource Xft.dpi over 96; none when neither says anything usable.
std::optional<double> desktop_scale(std::optional<std::string_view> gdk_scale, std::optional<std::string_view> x_resources);

struct WindowOptions {
    std::string title;
    WindowSize size;
    LaunchSwitches switches;
    // Replaces the desktop's scale factor (VORN_UI_SCALE).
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
    // Asks the window system for this logical size and waits (briefly) until the
    // window has it; the host hears of it through pump().
    void resize(FrameHost& host, Size logical);
    // The system clipboard.
    Clipboard& clipboard();

    // Feeds every pending window event to the host; with `wait_seconds` > 0 waits
    // that long for the first, with a negative value until one arrives.
    // Returns false once the window was asked to close
    // and `confirm_close` (when set) agreed.
    bool pump(FrameHost& host, double wait_seconds, const std::function<bool()>& confirm_close = {});
    // Shows the part of the host's canvas its last frame repainted (everything
    // after a resize), its cursor and the input method's caret rectangle.
    void present(FrameHost& host);
    // The colour the window shows at a device pixel, read back from its surface.
    std::optional<Color> presented_pixel(int x, int y);
    // Writes what the window shows as a PNG.
    std::expected<void, std::string> save_presented_png(const std::string& path);
    // Frames until closed. Sleeps until input, a wake of the host's loop, a
    // ready fd source or the next timer; about 60 frames a second while the root
    // wants frames.
    void run(FrameHost& host, const std::function<bool()>& confirm_close = {});
    // Lets wakes and fd sources of the host's loop end the window's sleep in
    // pump() (run() does this itself); detach before the host goes.
    void attach(FrameHost& host);
    void detach(FrameHost& host);

private:
    Window();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::ui
