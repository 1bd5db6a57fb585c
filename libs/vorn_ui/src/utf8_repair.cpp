/*
 * Returns the text unchanged when GLib finds it valid UTF-8, otherwise GLib's repaired copy,
 * freeing GLib's buffer.
 */
#include "utf8_repair.hpp"

#include <glib.h>

namespace vorn::ui {

std::string valid_utf8(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

}  // namespace vorn::ui
