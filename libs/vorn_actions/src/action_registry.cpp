/*
 * Maps action type names to handlers that receive the document, the payload and the context. Plain
 * handlers are wrapped into context handlers that ignore the context, so lookup deals with one
 * kind only. Registration fails on an empty type, an empty handler or a type that is already
 * present. find returns a pointer into the map, or null when the type is unknown.
 */
#include "vorn_actions/action_registry.hpp"

#include <fmt/format.h>

namespace vorn::actions {

std::expected<void, std::string> ActionRegistry::register_action(std::string type, Handler handler) {
    // This check must happen before wrapping. The wrapping lambda is never empty, so
    // register_action_with_context could not detect an empty handler.
    if (!handler) {
        return std::unexpected(fmt::format("no handler given for action type \"{}\"", type));
    }
    return register_action_with_context(
        std::move(type), [handler = std::move(handler)](vorn::doc::Document& document, std::string_view payload,
                                                        const ActionContext&) { return handler(document, payload); });
}

std::expected<void, std::string> ActionRegistry::register_action_with_context(std::string type,
                                                                              ContextHandler handler) {
    if (type.empty()) {
        return std::unexpected(std::string("an action type cannot be empty"));
    }
    if (!handler) {
        return std::unexpected(fmt::format("no handler given for action type \"{}\"", type));
    }
    if (handlers_.contains(type)) {
        return std::unexpected(fmt::format("action type \"{}\" is registered already", type));
    }
    // Only reached for a new non-empty type, so each type maps to exactly one handler.
    handlers_.emplace(std::move(type), std::move(handler));
    return {};
}

const ActionRegistry::ContextHandler* ActionRegistry::find(std::string_view type) const {
    auto found = handlers_.find(type);
    return found == handlers_.end() ? nullptr : &found->second;
}

std::vector<std::string> ActionRegistry::types() const {
    std::vector<std::string> out;
    out.reserve(handlers_.size());
    for (const auto& [type, handler] : handlers_) out.push_back(type);
    return out;
}

}  // namespace vorn::actions
