/*
 * Returns a copy of the context with its heads and actor replaced by the given document heads and
 * local actor, leaving the original unchanged.
 */
#include "vorn_actions/action_context.hpp"

namespace vorn::actions {

ActionContext ActionContext::enriched_by(std::vector<vorn::doc::ChangeHash> document_heads,
                                         const vorn::doc::ActorId& local_actor) const {
    ActionContext enriched = *this;
    enriched.heads = std::move(document_heads);
    enriched.actor = local_actor;
    return enriched;
}

}  // namespace vorn::actions
