#pragma once
// The entry point for dispatching an action from the application.
#include <expected>
#include <memory>
#include <string_view>

#include "vorn_actions/dispatch.hpp"

namespace vorn::actions {

class ActionHost {
public:
    explicit ActionHost(std::shared_ptr<const ActionRegistry> registry);

    // Lets `hook` take actions before the executor; an empty hook takes none.
    void set_typed_action_before(bound_dispatch::TypedActionBefore hook);

    // typed_action_before, else enrich the context with the document's heads
    // and actor and run the executor; then report the outgoing action. A
    // failure is logged as the warning "action dispatch failed" and returned.
    std::expected<OutgoingAction, ActionError> dispatch_with_context(vorn::doc::Document& document,
                                                                     std::string_view type,
                                                                     std::string_view payload,
                                                                     const ActionContext& context);

private:
    std::shared_ptr<const ActionRegistry> registry_;
    LocalTransport transport_;
    bound_dispatch::TypedActionBefore before_;
};

}  // namespace vorn::actions
