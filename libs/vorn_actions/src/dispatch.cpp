/*
 * Applies an encoded action to a document inside its own transaction, and provides the steps
 * before and after that. dispatch_by_with_context looks up the type's handler and checks that the
 * payload parses as JSON. It then hands the action to LocalTransport::deliver, which opens a
 * transaction and runs the handler. deliver commits on success and rolls back on an error or
 * exception. typed_action_before reduces a hook's answer to not taken, failed or succeeded.
 */
#include "vorn_actions/dispatch.hpp"

#include <exception>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <vorn_doc/document.hpp>

namespace vorn::actions {
namespace {

ActionError error(std::string text) { return ActionError{std::move(text)}; }

}  // namespace

std::expected<void, ActionError> LocalTransport::deliver(const ActionRegistry::ContextHandler& handler,
                                                         vorn::doc::Document& document, const EncodedAction& action,
                                                         const ActionContext& context) const {
    // Someone else's open transaction could not be rolled back for us alone.
    if (document.in_transaction()) {
        return std::unexpected(
            error(fmt::format("cannot apply \"{}\" while a document transaction is open", action.type)));
    }
    // Every change the handler makes belongs to this transaction, so a rollback undoes exactly the
    // handler's edits.
    document.begin_transaction();
    std::expected<void, std::string> applied;
    try {
        // Exceptions are turned into errors so that the transaction is still rolled back below
        // instead of being left open.
        applied = handler(document, action.payload, context);
    } catch (const std::exception& thrown) {
        applied = std::unexpected(fmt::format("handler of \"{}\" failed: {}", action.type, thrown.what()));
    } catch (...) {
        applied = std::unexpected(fmt::format("handler of \"{}\" failed", action.type));
    }
    if (!applied) {
        document.rollback();
        return std::unexpected(error(std::move(applied.error())));
    }
    // Reached only after the handler succeeded. A failed commit is reported with the action type
    // and the document's own error text.
    if (auto committed = document.commit(); !committed) {
        return std::unexpected(
            error(fmt::format("\"{}\" was applied but could not be stored: {}", action.type, committed.error())));
    }
    return {};
}

namespace executor {

std::expected<void, ActionError> dispatch_by_with_context(const ActionRegistry& registry,
                                                          const LocalTransport& transport,
                                                          vorn::doc::Document& document,
                                                          const EncodedAction& action,
                                                          const ActionContext& context) {
    const auto* handler = registry.find(action.type);
    if (handler == nullptr) {
        return std::unexpected(error(fmt::format("no handler for action type \"{}\"", action.type)));
    }
    // Only validity is checked here. The handler still receives the payload as the original
    // string.
    if (!nlohmann::json::accept(action.payload)) {
        return std::unexpected(error(fmt::format("payload of \"{}\" is not valid JSON", action.type)));
    }
    return transport.deliver(*handler, document, action, context);
}

std::expected<void, ActionError> dispatch_by(const ActionRegistry& registry, const LocalTransport& transport,
                                             vorn::doc::Document& document, const EncodedAction& action) {
    // Without a caller context, the context carries just the document's current heads and actor.
    auto context = ActionContext{}.enriched_by(document.heads(), document.actor());
    return dispatch_by_with_context(registry, transport, document, action, context);
}

}  // namespace executor

namespace bound_dispatch {

std::optional<std::expected<void, ActionError>> typed_action_before(const TypedActionBefore& hook,
                                                                    const EncodedAction& action,
                                                                    const ActionContext& context) {
    // An absent hook and a hook that gives no answer both return nullopt, which leaves the action
    // to the registry.
    if (!hook) {
        return std::nullopt;
    }
    auto taken = hook(action, context);
    if (!taken) {
        return std::nullopt;
    }
    if (!*taken) {
        // The hook's error text becomes an ActionError. The outer optional is set, so the caller
        // stops here.
        return std::expected<void, ActionError>(std::unexpected(error(std::move(taken->error()))));
    }
    return std::expected<void, ActionError>{};
}

OutgoingAction report_typed_action(EncodedAction action, ActionContext context) {
    return OutgoingAction{std::move(action), std::move(context)};
}

}  // namespace bound_dispatch
}  // namespace vorn::actions
