#pragma once
// The steps of one dispatch, usable on their own; ActionHost runs them in order.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "vorn_actions/action_context.hpp"
#include "vorn_actions/action_registry.hpp"
#include "vorn_actions/encoded_action.hpp"

namespace vorn::actions {

// What a dispatch hands on to the toolkit: the action and the context it ran in.
struct OutgoingAction {
    EncodedAction action;
    ActionContext context;

    bool operator==(const OutgoingAction&) const = default;
};

// Runs handlers in this process, each as one document transaction: a handler
// that fails, or throws, leaves the document as it was.
class LocalTransport {
public:
    std::expected<void, ActionError> deliver(const ActionRegistry::ContextHandler& handler,
                                             vorn::doc::Document& document, const EncodedAction& action,
                                             const ActionContext& context) const;
};

namespace executor {

// Finds the handler of the action's type, checks the payload is JSON and
// delivers it through the transport.
std::expected<void, ActionError> dispatch_by_with_context(const ActionRegistry& registry,
                                                          const LocalTransport& transport,
                                                          vorn::doc::Document& document,
                                                          const EncodedAction& action,
                                                          const ActionContext& context);

// The same with a context naming only the document's heads and actor.
std::expected<void, ActionError> dispatch_by(const ActionRegistry& registry, const LocalTransport& transport,
                                             vorn::doc::Document& document, const EncodedAction& action);

}  // namespace executor

namespace bound_dispatch {

// A hook that may take an action before the executor sees it: nullopt passes
// it on; otherwise the hook handled it, with this outcome.
using TypedActionBefore =
    std::function<std::optional<std::expected<void, std::string>>(const EncodedAction&, const ActionContext&)>;

std::optional<std::expected<void, ActionError>> typed_action_before(const TypedActionBefore& hook,
                                                                    const EncodedAction& action,
                                                                    const ActionContext& context);

OutgoingAction report_typed_action(EncodedAction action, ActionContext context);

}  // namespace bound_dispatch
}  // namespace vorn::actions
