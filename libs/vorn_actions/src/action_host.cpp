/*
 * Runs one encoded action against a document. An optional before-hook may take the action first.
 * Otherwise the registry's handler applies it through the local transport, using a context
 * enriched with the document's heads and actor. Any failure is logged as a warning and returned.
 * On success the action and the context it ran with are reported as an OutgoingAction.
 */
#include "vorn_actions/action_host.hpp"

#include <vorn_doc/document.hpp>

#include "vorn_actions/log.hpp"

namespace vorn::actions {

ActionHost::ActionHost(std::shared_ptr<const ActionRegistry> registry) : registry_(std::move(registry)) {}

void ActionHost::set_typed_action_before(bound_dispatch::TypedActionBefore hook) { before_ = std::move(hook); }

std::expected<OutgoingAction, ActionError> ActionHost::dispatch_with_context(vorn::doc::Document& document,
                                                                            std::string_view type,
                                                                            std::string_view payload,
                                                                            const ActionContext& context) {
    EncodedAction action{std::string(type), std::string(payload)};
    auto run = [&]() -> std::expected<ActionContext, ActionError> {
        // When the hook takes the action, dispatch ends here. On success the caller's context is
        // reported as given, without the document's heads and actor.
        if (auto taken = bound_dispatch::typed_action_before(before_, action, context)) {
            if (!*taken) return std::unexpected(std::move(taken->error()));
            return context;
        }
        if (!registry_) {
            return std::unexpected(ActionError{"no action registry to dispatch to"});
        }
        // The heads are read before the handler runs, so the reported context describes the
        // document state the action was applied to.
        auto enriched = context.enriched_by(document.heads(), document.actor());
        if (auto done = executor::dispatch_by_with_context(*registry_, transport_, document, action, enriched);
            !done) {
            return std::unexpected(std::move(done.error()));
        }
        return enriched;
    };
    auto ran = run();
    if (!ran) {
        // Each failure is logged here once, whether it came from the hook, a missing registry or
        // the dispatch itself.
        log::warning("action dispatch failed", ran.error().text);
        return std::unexpected(std::move(ran.error()));
    }
    return bound_dispatch::report_typed_action(std::move(action), std::move(*ran));
}

}  // namespace vorn::actions
