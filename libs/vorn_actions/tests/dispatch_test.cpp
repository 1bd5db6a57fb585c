/*
 * Tests dispatch through ActionHost. A successful dispatch passes the handler a context holding
 * the heads from before the change and the document's actor. Every kind of failure must leave the
 * heads, the change count and the stored value unchanged, close any transaction it opened, and log
 * exactly one record. A before-hook may take actions of its own choosing, and dispatch is refused
 * inside an open transaction or without a registry. The file also checks executor::dispatch_by,
 * the registry's registration rules, and the log's fallback to stderr.
 */
#include "vorn_actions/action_host.hpp"

#include <stdexcept>

#include <gtest/gtest.h>
#include <vorn_doc/document.hpp>

#include "vorn_actions/log.hpp"

using namespace vorn::actions;
using vorn::doc::Document;
using vorn::doc::ROOT;

namespace {

constexpr const char* action_type = "db_client.action";
const ActionContext database_context{"org.vorn.Database", "Database", {}, std::nullopt};

std::optional<std::string> read_name(const Document& document) {
    return vorn::doc::as_string(document.get(ROOT, "name"));
}

// Writes the payload's text under "name"; the payload {"fail": ...} writes and then fails or throws.
std::expected<void, std::string> write_name(Document& document, std::string_view payload) {
    if (!document.put(ROOT, "name", vorn::doc::Scalar{std::string(payload)})) {
        return std::unexpected(std::string("write refused"));
    }
    // These checks come after the put, so both failing payloads have already written. The tests
    // can therefore show that the write was undone.
    if (payload == R"({"fail":"error"})") return std::unexpected(std::string("name is taken"));
    if (payload == R"({"fail":"throw"})") throw std::runtime_error("decoder blew up");
    return {};
}

// Each test gets a document whose "name" is "before", and a registry whose one handler records
// every context it gets and then writes the payload. Members are destroyed in reverse order, so
// sink is destroyed before the logged vector it appends to.
struct Fixture {
    Document document;
    std::shared_ptr<ActionRegistry> registry = std::make_shared<ActionRegistry>();
    std::vector<ActionContext> seen;
    std::vector<log::Record> logged;
    log::ScopedSink sink{[this](const log::Record& record) { logged.push_back(record); }};

    Fixture() {
        EXPECT_TRUE(document.put(ROOT, "name", vorn::doc::Scalar{std::string("before")}));
        EXPECT_TRUE(registry->register_action_with_context(
            action_type, [this](Document& doc, std::string_view payload, const ActionContext& context) {
                seen.push_back(context);
                return write_name(doc, payload);
            }));
    }
};

}  // namespace

TEST(ActionHost, DispatchReachesTheHandlerWithTheEnrichedContext) {
    Fixture f;
    ActionHost host(f.registry);
    // The heads are taken before dispatch. The test can then show that the context carries the
    // pre-change heads and that the document moved on afterwards.
    const auto heads_before = f.document.heads();

    auto outgoing = host.dispatch_with_context(f.document, action_type, R"({"name":"x"})", database_context);
    ASSERT_TRUE(outgoing.has_value()) << outgoing.error().text;

    ASSERT_EQ(f.seen.size(), 1u);
    const auto& context = f.seen[0];
    EXPECT_EQ(context.source, "org.vorn.Database");
    EXPECT_EQ(context.title, "Database");
    EXPECT_EQ(context.heads, heads_before);
    EXPECT_EQ(context.actor, f.document.actor());

    EXPECT_EQ(outgoing->action, (EncodedAction{action_type, R"({"name":"x"})"}));
    EXPECT_EQ(outgoing->context, context);
    EXPECT_EQ(read_name(f.document), R"({"name":"x"})");
    EXPECT_NE(f.document.heads(), heads_before);
    // A successful dispatch logs nothing.
    EXPECT_TRUE(f.logged.empty());
}

TEST(ActionHost, FailuresLeaveTheDocumentUntouchedAndAreLogged) {
    struct Case {
        std::string name;
        std::string type;
        std::string payload;
        std::string text;
    };
    // The cases cover a type with no handler, bad or empty JSON, and a handler that writes and
    // then errors or throws. A returned error is passed through word for word. A thrown exception
    // is wrapped with the action type.
    const Case cases[] = {
        {"unknown type", "db_client.unknown", "{}", "no handler for action type \"db_client.unknown\""},
        {"payload not JSON", action_type, "{\"name\":", "payload of \"db_client.action\" is not valid JSON"},
        {"empty payload", action_type, "", "payload of \"db_client.action\" is not valid JSON"},
        {"handler fails after writing", action_type, R"({"fail":"error"})", "name is taken"},
        {"handler throws after writing", action_type, R"({"fail":"throw"})",
         "handler of \"db_client.action\" failed: decoder blew up"},
    };
    for (const auto& c : cases) {
        // Every case gets a fresh fixture, so the single log record and the counts belong to that
        // case alone.
        Fixture f;
        ActionHost host(f.registry);
        const auto heads_before = f.document.heads();
        const auto changes_before = f.document.changes().size();

        auto outgoing = host.dispatch_with_context(f.document, c.type, c.payload, database_context);
        ASSERT_FALSE(outgoing.has_value()) << c.name;
        EXPECT_EQ(outgoing.error().text, c.text) << c.name;

        EXPECT_EQ(f.document.heads(), heads_before) << c.name;
        EXPECT_EQ(f.document.changes().size(), changes_before) << c.name;
        EXPECT_EQ(read_name(f.document), "before") << c.name;
        // Rolling back after a failure must also close the transaction that dispatch opened.
        EXPECT_FALSE(f.document.in_transaction()) << c.name;

        ASSERT_EQ(f.logged.size(), 1u) << c.name;
        EXPECT_EQ(f.logged[0].message, "action dispatch failed");
        EXPECT_EQ(f.logged[0].detail, c.text);
    }
}

TEST(ActionHost, AfterAFailureTheNextDispatchStillWorks) {
    Fixture f;
    ActionHost host(f.registry);
    // A failed dispatch must not leave the host or the document unable to take the next one.
    ASSERT_FALSE(host.dispatch_with_context(f.document, action_type, R"({"fail":"error"})", database_context));
    ASSERT_TRUE(host.dispatch_with_context(f.document, action_type, R"({"ok":1})", database_context));
    EXPECT_EQ(read_name(f.document), R"({"ok":1})");
}

TEST(ActionHost, TheBeforeHookMayTakeTheAction) {
    Fixture f;
    ActionHost host(f.registry);
    std::vector<EncodedAction> taken;
    // The hook takes only "db_client.operation", and returning nullopt hands any other type on to
    // the registry. It succeeds on the payload "{}" and refuses anything else.
    host.set_typed_action_before(
        [&](const EncodedAction& action, const ActionContext&) -> std::optional<std::expected<void, std::string>> {
            if (action.type != "db_client.operation") return std::nullopt;
            taken.push_back(action);
            if (action.payload == "{}") return std::expected<void, std::string>{};
            return std::expected<void, std::string>(std::unexpected(std::string("operation refused")));
        });

    auto outgoing = host.dispatch_with_context(f.document, "db_client.operation", "{}", database_context);
    ASSERT_TRUE(outgoing.has_value());
    EXPECT_EQ(outgoing->context, database_context);  // not enriched: the document was not involved
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_TRUE(f.seen.empty());

    auto refused = host.dispatch_with_context(f.document, "db_client.operation", "[]", database_context);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "operation refused");
    // A refusal from the hook is logged like any other failure, and the earlier success logged
    // nothing.
    ASSERT_EQ(f.logged.size(), 1u);

    // Actions the hook passes on reach the registry.
    ASSERT_TRUE(host.dispatch_with_context(f.document, action_type, "{}", database_context));
    EXPECT_EQ(f.seen.size(), 1u);
}

TEST(ActionHost, RefusesToDispatchInsideAnOpenTransactionOrWithoutRegistry) {
    Fixture f;
    ActionHost host(f.registry);
    // Dispatch must leave a transaction it did not open alone, so the test itself rolls it back.
    f.document.begin_transaction();
    auto inside = host.dispatch_with_context(f.document, action_type, "{}", database_context);
    ASSERT_FALSE(inside.has_value());
    EXPECT_EQ(inside.error().text, "cannot apply \"db_client.action\" while a document transaction is open");
    EXPECT_TRUE(f.document.in_transaction());
    f.document.rollback();
    EXPECT_TRUE(f.seen.empty());

    ActionHost empty(nullptr);
    auto none = empty.dispatch_with_context(f.document, action_type, "{}", database_context);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().text, "no action registry to dispatch to");
}

// With no context given, the source stays empty, but heads and actor are still filled in from the
// document.
TEST(Executor, DispatchByNamesTheDocumentsHeadsAndActor) {
    Fixture f;
    LocalTransport transport;
    const auto heads_before = f.document.heads();
    ASSERT_TRUE(executor::dispatch_by(*f.registry, transport, f.document, EncodedAction{action_type, "1"}));
    ASSERT_EQ(f.seen.size(), 1u);
    EXPECT_EQ(f.seen[0].heads, heads_before);
    EXPECT_EQ(f.seen[0].actor, f.document.actor());
    EXPECT_TRUE(f.seen[0].source.empty());
}

// Duplicate types, empty types and null handlers are refused, and only the first registration is
// kept.
TEST(ActionRegistry, OneHandlerPerNonEmptyType) {
    ActionRegistry registry;
    auto ok = [](Document&, std::string_view) -> std::expected<void, std::string> { return {}; };
    ASSERT_TRUE(registry.register_action("db_client.action", ok));
    auto twice = registry.register_action("db_client.action", ok);
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error(), "action type \"db_client.action\" is registered already");
    EXPECT_FALSE(registry.register_action("", ok).has_value());
    EXPECT_FALSE(registry.register_action("db_client.other", nullptr).has_value());
    EXPECT_EQ(registry.types(), (std::vector<std::string>{"db_client.action"}));
    EXPECT_NE(registry.find("db_client.action"), nullptr);
    EXPECT_EQ(registry.find("db_client.other"), nullptr);
}

TEST(Log, WarningsGoToStderrWithoutASink) {
    // With no sink installed, a warning is written to stderr as "warning: <message>: <detail>"
    // followed by a newline.
    testing::internal::CaptureStderr();
    log::warning("action dispatch failed", "no handler");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: action dispatch failed: no handler\n");
}
