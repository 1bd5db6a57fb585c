#pragma once
// The description handed to the toolkit's launcher: identity, start-up scenarios,
// set-up hook, window size and the workspace document.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <vorn_ui/launch.hpp>

namespace dbc {

inline constexpr std::string_view APP_ID = "so.vorn.db-client";
inline constexpr std::string_view WINDOW_TITLE = "Database Client";

// The workspace document behind the launcher's persistence hook: opened from the
// default workspace folder (or VORN_WORKSPACE), synced before each frame.
std::expected<std::unique_ptr<vorn::ui::DocumentHost>, std::string> open_workspace_document(std::string_view app_id);

vorn::ui::AppDescription app_description();

}  // namespace dbc
