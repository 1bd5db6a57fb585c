#pragma once
// Who dispatches an action, and the document state it was dispatched against.
#include <optional>
#include <string>
#include <vector>

#include <vorn_doc/types.hpp>

namespace vorn::actions {

struct ActionContext {
    std::string source;  // e.g. "org.vorn.Database"
    std::string title;   // e.g. "Database"
    std::vector<vorn::doc::ChangeHash> heads;
    std::optional<vorn::doc::ActorId> actor;

    // A copy that also names the document heads and the local actor.
    ActionContext enriched_by(std::vector<vorn::doc::ChangeHash> document_heads,
                              const vorn::doc::ActorId& local_actor) const;
    bool is_enriched() const { return actor.has_value(); }

    bool operator==(const ActionContext&) const = default;
};

}  // namespace vorn::actions
