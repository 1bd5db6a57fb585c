#pragma once
// The X server's resource string, read apart from the rest: X11's macros
// (KeyPress, Cursor, None) clash with the toolkit's names.
#include <optional>
#include <string>

namespace vorn::ui {

// None without an X display.
std::optional<std::string> x_resource_string();

}  // namespace vorn::ui
