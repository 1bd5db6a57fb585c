#pragma once
// Text from outside (clipboard, input method, labels) may hold invalid UTF-8; Pango and
// D-Bus refuse it. Each invalid byte, and each NUL, becomes U+FFFD.
#include <string>
#include <string_view>

namespace vorn::ui {

std::string valid_utf8(std::string_view text);

}  // namespace vorn::ui
