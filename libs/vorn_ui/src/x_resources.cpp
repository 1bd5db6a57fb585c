/*
 * Opens the display named by DISPLAY just long enough to copy its resource-manager string; an
 * unset or empty variable, a failed open or an absent string yields none.
 */
#include "x_resources.hpp"

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

namespace vorn::ui {

std::optional<std::string> x_resource_string() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::nullopt;
    std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(name), XCloseDisplay);
    if (!dpy) return std::nullopt;
    const char* r = XResourceManagerString(dpy.get());
    if (!r) return std::nullopt;
    return std::string(r);
}

}  // namespace vorn::ui
