#pragma once
// Action type -> the handler that applies such actions to the document.
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_actions/action_context.hpp"

namespace vorn::doc {
class Document;
}

namespace vorn::actions {

class ActionRegistry {
public:
    // Applies a payload (JSON text) to the document, or says why it cannot.
    using Handler = std::function<std::expected<void, std::string>(vorn::doc::Document&, std::string_view payload)>;
    // The same, for handlers that also want to know who dispatched.
    using ContextHandler = std::function<std::expected<void, std::string>(
        vorn::doc::Document&, std::string_view payload, const ActionContext&)>;

    // One handler per type: registering a type twice is refused, so a later
    // module cannot silently take over another's actions.
    std::expected<void, std::string> register_action(std::string type, Handler handler);
    std::expected<void, std::string> register_action_with_context(std::string type, ContextHandler handler);

    const ContextHandler* find(std::string_view type) const;
    std::vector<std::string> types() const;

private:
    std::map<std::string, ContextHandler, std::less<>> handlers_;
};

}  // namespace vorn::actions
