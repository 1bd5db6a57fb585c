// Start-up scenarios: flags, environment variables and the navigator rule.
#include "session/startup_scenario.hpp"

#include <gtest/gtest.h>

#include <map>

namespace dbc {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

// Wraps a fixed map as an EnvLookup. The lambda owns the map by move, and std::less<> lets find
// take a string_view directly. A name that is not in the map gives nullopt.
EnvLookup lookup(Env env) {
    return [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
}

// Calls choose_startup_scenario with the given arguments and optional window width. The third
// LaunchArgs field is always nullopt here.
LaunchState launch(std::vector<std::string> args, Env env = {}, std::optional<double> width = std::nullopt) {
    return choose_startup_scenario(vorn::ui::LaunchArgs{std::move(args), width, std::nullopt}, lookup(std::move(env)));
}

TEST(StartupScenario, FlagsAndEnvironment) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Env env;
        bool demo;
        bool form_open;
        std::optional<std::string> confirmation;
        bool pinned;
    };
    // The rows show that --empty beats every other flag and never reads the environment, --status
    // beats --connect, and --confirm beats DB_CLIENT_CONFIRM. A variable that is set counts even
    // when empty, while a value that is not valid UTF-8 counts as unset.
    const Case cases[] = {
        {"no flags", {}, {}, true, false, std::nullopt, false},
        {"--empty", {"--empty"}, {}, false, false, std::nullopt, false},
        {"--empty wins over --confirm", {"--confirm", "--empty"}, {}, false, false, std::nullopt, false},
        {"--empty never reads the environment",
         {"--empty"},
         {{"DB_CLIENT_CONFIRM", "1"}, {"DB_CLIENT_MODAL", "1"}},
         false,
         false,
         std::nullopt,
         false},
        {"--status wins over --connect", {"--connect", "--status"}, {}, true, false, std::nullopt, true},
        {"--connect", {"--connect"}, {}, true, true, std::nullopt, false},
        {"--confirm", {"--confirm"}, {}, true, false, "DROP TABLE albums;", false},
        {"--confirm overrides DB_CLIENT_CONFIRM",
         {"--confirm"},
         {{"DB_CLIENT_CONFIRM", ""}},
         true,
         false,
         "DROP TABLE albums;",
         false},
        {"DB_CLIENT_CONFIRM", {}, {{"DB_CLIENT_CONFIRM", "no"}}, true, false, "DELETE FROM tracks", false},
        {"DB_CLIENT_MODAL", {}, {{"DB_CLIENT_MODAL", ""}}, true, true, std::nullopt, false},
        {"invalid UTF-8 counts as unset", {}, {{"DB_CLIENT_MODAL", "\xff"}}, true, false, std::nullopt, false},
        {"flags are exact", {"--Empty", "empty", "--confirm=1"}, {}, true, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LaunchState state = launch(c.args, c.env);
        EXPECT_EQ(state.demo, c.demo);
        EXPECT_EQ(state.connection_form.open, c.form_open);
        EXPECT_EQ(state.pending_confirmation, c.confirmation);
        EXPECT_EQ(state.status_pinned, c.pinned);
        // A pinned status also records when it was poked. An unpinned status carries no time.
        EXPECT_EQ(state.status_poked_at.has_value(), c.pinned);
        if (c.form_open) {
            // An opened connection form starts with port 5432.
            EXPECT_EQ(state.connection_form.text(FormField::Port), "5432");
        }
        // In every case start-up returns with nothing left queued on the worker.
        EXPECT_EQ(state.session.worker.pending(), 0u);
        // demo decides the session: either the three sample connections with a first result, or no
        // connections and no result.
        if (c.demo) {
            EXPECT_EQ(state.session.connections.size(), 3u);
            EXPECT_TRUE(state.session.query_result.has_value());
        } else {
            EXPECT_TRUE(state.session.connections.empty());
            EXPECT_FALSE(state.session.query_result.has_value());
        }
    }
}

TEST(StartupScenario, ErrorStatusUsesTheEmDash) {
    // Any value of DB_CLIENT_ERROR sets this Failed text in the demo, while --empty ignores it and
    // stays Idle.
    LaunchState state = launch({}, {{"DB_CLIENT_ERROR", "x"}});
    EXPECT_EQ(state.session.status,
              SessionStatus(status::Failed{"Connection refused \u2014 retry when the server is reachable"}));
    EXPECT_EQ(launch({"--empty"}, {{"DB_CLIENT_ERROR", "x"}}).session.status, SessionStatus(status::Idle{}));
}

TEST(StartupScenario, TableAndTab) {
    struct Case {
        const char* what;
        Env env;
        WorkspaceTab tab;
        std::optional<std::string> table;
        bool rows_loaded;
    };
    // Table names and tab names are matched exactly, and unknown values fall back to albums and
    // the query tab. Rows are loaded when a known table is named or the data tab is chosen, but
    // not for the structure tab alone.
    const Case cases[] = {
        {"defaults", {}, QueryTab, "albums", false},
        {"table", {{"DB_CLIENT_TABLE", "artists"}}, QueryTab, "artists", true},
        {"unknown table is ignored", {{"DB_CLIENT_TABLE", "nope"}}, QueryTab, "albums", false},
        {"table names are exact", {{"DB_CLIENT_TABLE", "Artists"}}, QueryTab, "albums", false},
        {"data tab", {{"DB_CLIENT_TAB", "data"}}, DataTab, "albums", true},
        {"Data is not data", {{"DB_CLIENT_TAB", "Data"}}, QueryTab, "albums", false},
        {"structure tab", {{"DB_CLIENT_TAB", "structure"}}, StructureTab, "albums", false},
        {"other value", {{"DB_CLIENT_TAB", "query!"}}, QueryTab, "albums", false},
        {"table and data tab", {{"DB_CLIENT_TABLE", "tracks"}, {"DB_CLIENT_TAB", "data"}}, DataTab, "tracks", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LaunchState state = launch({}, c.env);
        EXPECT_EQ(state.session.tab, c.tab);
        ASSERT_EQ(state.session.selected_table.has_value(), c.table.has_value());
        if (c.table) {
            EXPECT_EQ(state.session.selected_table->table, *c.table);
        }
        // Rows that are expected have already arrived when start-up returns, since nothing is left
        // pending.
        EXPECT_EQ(state.session.browse_result.has_value(), c.rows_loaded);
        EXPECT_EQ(state.session.worker.pending(), 0u);
    }

    // Rows of the chosen table really arrived before the first frame.
    LaunchState state = launch({}, {{"DB_CLIENT_TABLE", "genres"}, {"DB_CLIENT_TAB", "data"}});
    ASSERT_TRUE(state.session.browse_result.has_value());
    const auto& columns = state.session.browse_result->columns;
    EXPECT_NE(std::find(columns.begin(), columns.end(), "genre_id"), columns.end());
}

TEST(StartupScenario, NavigatorRule) {
    struct Case {
        std::optional<double> width;
        NavigatorStart expected;
    };
    // The threshold is 820. A width of 820 or more opens the navigator at 1.0, and anything below
    // closes it at 0.0.
    const Case cases[] = {
        {819, {vorn::ui::FlapMode::Closed, 0.0}},
        {820, {vorn::ui::FlapMode::Open, 1.0}},
        {std::nullopt, {vorn::ui::FlapMode::Open, 1.0}},  // 1280 when the launch carries no width
        {400, {vorn::ui::FlapMode::Closed, 0.0}},
    };
    for (const auto& c : cases) {
        // The same rule holds whether --empty or --connect is given.
        EXPECT_EQ(launch({"--empty"}, {}, c.width).navigator, c.expected);
        EXPECT_EQ(launch({"--connect"}, {}, c.width).navigator, c.expected);
    }
    // plain_startup_state uses Automatic mode, with no demo and no connections.
    LaunchState plain = plain_startup_state();
    EXPECT_EQ(plain.navigator, (NavigatorStart{vorn::ui::FlapMode::Automatic, 1.0}));
    EXPECT_FALSE(plain.demo);
    EXPECT_TRUE(plain.session.connections.empty());
}

}  // namespace
}  // namespace dbc
