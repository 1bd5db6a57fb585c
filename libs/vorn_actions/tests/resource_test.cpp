/*
 * Tests the action building blocks. ActionArgs::text reads only the "value" argument.
 * ActionSpec::encode returns a stored payload or calls the text builder, and refuses a wrong
 * action type, an unavailable verb or a missing builder. The file also checks Resource::find_verb
 * and resource::enforce_operation_type.
 */
#include "vorn_actions/resource.hpp"

#include <gtest/gtest.h>

using namespace vorn::actions;

namespace {

ActionSpec run_sql_verb() {
    ActionSpec verb;
    verb.id = "query";
    verb.label = "Run SQL";
    verb.mode = ExecutionMode::Tracked;
    verb.action_type = "db_client.operation";
    verb.destructive = true;
    verb.execution = ExecutionSetting{};
    verb.text_parameter = TextParameter{"SQL query", "SELECT …", [](std::string_view text) {
        return EncodedAction{"db_client.operation", std::string("{\"sql\":\"") + std::string(text) + "\"}"};
    }};
    return verb;
}

}  // namespace

TEST(ActionArgs, TextIsTheValueParameterOrEmpty) {
    ActionArgs none;
    EXPECT_EQ(none.text(), "");
    // Any argument other than "value" is ignored.
    ActionArgs other{{{"other", "x"}}};
    EXPECT_EQ(other.text(), "");
    ActionArgs given{{{"value", "SELECT 1"}}};
    EXPECT_EQ(given.text(), "SELECT 1");
}

TEST(ActionSpec, EncodesStoredOrBuiltAction) {
    ActionSpec fixed{.id = "connect", .label = "Connect", .mode = ExecutionMode::Tracked,
                     .action_type = "db_client.operation", .payload = "{\"Connect\":{}}"};
    auto encoded = fixed.encode({});
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(*encoded, (EncodedAction{"db_client.operation", "{\"Connect\":{}}"}));

    auto verb = run_sql_verb();
    auto built = verb.encode(ActionArgs{{{"value", "SELECT 1"}}});
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->payload, "{\"sql\":\"SELECT 1\"}");
    // With no arguments the builder still runs, getting empty text, which gives an empty "sql"
    // value.
    auto empty = verb.encode({});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->payload, "{\"sql\":\"\"}");
}

TEST(ActionSpec, RefusesWrongTypeUnavailableAndMissingBuilder) {
    auto wrong = run_sql_verb();
    // The builder now returns a type that differs from action_type, and encode must catch the
    // mismatch.
    wrong.text_parameter->build = [](std::string_view) { return EncodedAction{"db_client.action", "{}"}; };
    auto refused = wrong.encode({});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "expected an action of type \"db_client.operation\", got \"db_client.action\"");

    auto unavailable = run_sql_verb();
    // The verb's unavailable message itself becomes the error text.
    unavailable.unavailable = VerbUnavailable{"not_connected", "Open a saved connection before running SQL"};
    auto blocked = unavailable.encode({});
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), "Open a saved connection before running SQL");

    auto no_builder = run_sql_verb();
    no_builder.text_parameter->build = nullptr;
    EXPECT_FALSE(no_builder.encode({}).has_value());
}

TEST(Resource, FindsVerbsById) {
    Resource table{"database.table", "relation/c/public/orders", "orders", {run_sql_verb()}};
    ASSERT_NE(table.find_verb("query"), nullptr);
    EXPECT_EQ(table.find_verb("query")->label, "Run SQL");
    EXPECT_EQ(table.find_verb("browse"), nullptr);
}

TEST(EnforceOperationType, AcceptsOnlyTheExpectedType) {
    EXPECT_TRUE(resource::enforce_operation_type({"db_client.operation", "{}"}, "db_client.operation"));
    // An empty type is refused, and the error text names the type that was expected.
    auto refused = resource::enforce_operation_type({"", "{}"}, "db_client.operation");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("db_client.operation"), std::string::npos);
}
