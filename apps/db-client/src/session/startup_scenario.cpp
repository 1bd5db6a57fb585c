/*
 * Builds the state the root widget starts in from the launch flags and an environment lookup.
 * choose_startup_scenario takes the empty workspace for "--empty"; otherwise it takes the
 * demonstration workspace, whose table, tab, connection form, error status and pending
 * confirmation come from environment variables. One of "--status", "--connect" or "--confirm" then
 * adjusts the demonstration workspace. The navigator is set last, from the launch width, for every
 * scenario.
 */
#include "session/startup_scenario.hpp"

#include <algorithm>
#include <cstdlib>

#include "engines/utf8.hpp"

namespace dbc {

namespace {

// Unset, or set to something that is not valid UTF-8, reads as nothing.
std::optional<std::string> read_env(const EnvLookup& env, std::string_view name) {
    // An empty lookup function reads every variable as unset.
    if (!env) return std::nullopt;
    auto value = env(name);
    // A value that is not valid UTF-8 is dropped here, so later comparisons only ever see valid
    // text.
    if (value && !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

void apply_table_and_tab(SessionState& session, const EnvLookup& env) {
    // The first schema in catalog order that holds a table with exactly this name wins, and the
    // break ends the outer loop. An unknown name leaves the selection as the sample set it.
    if (auto table = read_env(env, "DB_CLIENT_TABLE")) {
        for (const auto& schema : session.catalog) {
            auto found = std::find_if(schema.tables.begin(), schema.tables.end(),
                                      [&](const CatalogTable& t) { return t.name == *table; });
            if (found != schema.tables.end()) {
                session.select_table(schema.name, found->name);
                break;
            }
        }
    }
    // Any value other than "data" or "structure", including an empty one, selects the Query tab.
    // Only an unset or invalid variable leaves the tab unchanged.
    if (auto tab = read_env(env, "DB_CLIENT_TAB")) {
        if (*tab == "data") {
            session.set_tab(DataTab);
        } else if (*tab == "structure") {
            session.set_tab(StructureTab);
        } else {
            session.set_tab(QueryTab);
        }
    }
}

LaunchState empty_workspace() { return LaunchState(new_session_state(), false); }

LaunchState demonstration_workspace(const EnvLookup& env) {
    SessionState session = startup_sample();
    apply_table_and_tab(session, env);
    // Runs after the table and tab are applied, so any request those calls issued is answered and
    // applied before the state is handed over.
    session.apply_all_pending();

    LaunchState state(std::move(session), true);
    // For these three variables only presence matters. The value is ignored, so even an empty
    // value turns the feature on.
    if (read_env(env, "DB_CLIENT_MODAL")) state.connection_form.open_form();
    if (read_env(env, "DB_CLIENT_ERROR")) state.session.status = status::Failed{std::string(launch_text::ERROR_STATUS)};
    if (read_env(env, "DB_CLIENT_CONFIRM")) state.pending_confirmation = std::string(launch_text::ENV_CONFIRM_SQL);
    return state;
}

}  // namespace

std::optional<std::string> process_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

NavigatorStart navigator_rule(double width) {
    // For example, a width of 820 opens the navigator at progress 1.0, and 819.5 closes it at
    // progress 0.0.
    if (width >= NAVIGATOR_OPEN_WIDTH) return {vorn::ui::FlapMode::Open, 1.0};
    return {vorn::ui::FlapMode::Closed, 0.0};
}

LaunchState plain_startup_state() { return empty_workspace(); }

LaunchState choose_startup_scenario(const vorn::ui::LaunchArgs& args, const EnvLookup& env) {
    auto state = [&] {
        if (args.has(launch_flag::EMPTY)) return empty_workspace();
        LaunchState demo = demonstration_workspace(env);
        // The else-if chain applies only the first matching flag: "--status --confirm" pins the
        // status and opens no confirmation.
        if (args.has(launch_flag::STATUS)) {
            demo.status_pinned = true;
            demo.status_poked_at = vorn::ui::Clock::now();
        } else if (args.has(launch_flag::CONNECT)) {
            demo.connection_form.open_form();
        } else if (args.has(launch_flag::CONFIRM)) {
            demo.pending_confirmation = std::string(launch_text::FLAG_CONFIRM_SQL);
        }
        return demo;
    }();
    // With no launch width the default of 1280 is used, and that opens the navigator.
    state.navigator = navigator_rule(args.initial_width.value_or(DEFAULT_LAUNCH_WIDTH));
    return state;
}

}  // namespace dbc
