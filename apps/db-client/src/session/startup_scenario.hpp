#pragma once
// The start-up scenarios: from the launch flags and the environment to the state the
// root widget starts in.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "session/connection_form.hpp"
#include "session/session_state.hpp"
#include "vorn_ui/flap.hpp"
#include "vorn_ui/launch.hpp"
#include "vorn_ui/time.hpp"

namespace dbc {

namespace launch_flag {
inline constexpr std::string_view EMPTY = "--empty";
inline constexpr std::string_view STATUS = "--status";
inline constexpr std::string_view CONNECT = "--connect";
inline constexpr std::string_view CONFIRM = "--confirm";
}  // namespace launch_flag

namespace launch_text {
inline constexpr std::string_view ERROR_STATUS = "Connection refused \u2014 retry when the server is reachable";
inline constexpr std::string_view ENV_CONFIRM_SQL = "DELETE FROM tracks";
inline constexpr std::string_view FLAG_CONFIRM_SQL = "DROP TABLE albums;";
}  // namespace launch_text

inline constexpr double DEFAULT_LAUNCH_WIDTH = 1280;
inline constexpr double NAVIGATOR_OPEN_WIDTH = 820;

struct NavigatorStart {
    vorn::ui::FlapMode mode = vorn::ui::FlapMode::Automatic;
    double progress = 1.0;
    bool operator==(const NavigatorStart&) const = default;
};

// Everything the root widget is built from.
struct LaunchState {
    LaunchState(SessionState s, bool demo_workspace) : session(std::move(s)), demo(demo_workspace) {}

    SessionState session;
    bool demo = false;
    ConnectionForm connection_form;
    std::optional<std::string> pending_confirmation;
    // "--status": the bubble counts as hovered and was poked at this instant.
    bool status_pinned = false;
    std::optional<vorn::ui::TimePoint> status_poked_at;
    NavigatorStart navigator;
};

// A variable's value, or nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// Reads the process environment.
std::optional<std::string> process_env(std::string_view name);

// The scenario chooser: first matching flag wins; the environment is read only for the
// demonstration workspace. The navigator rule uses the launch width, else 1280.
LaunchState choose_startup_scenario(const vorn::ui::LaunchArgs& args, const EnvLookup& env = process_env);
// The plain root factory: the empty workspace with the navigator's defaults.
LaunchState plain_startup_state();

// Width at least 820 starts open, else closed.
NavigatorStart navigator_rule(double width);

}  // namespace dbc
