#pragma once
// What the toolkit's search asks of the application's root widget: its search
// catalog, the workspace's own resources, and the typed-operation hooks that
// run verbs. A root widget offers them by also deriving from WorkspaceHooks.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn_actions/resource.hpp"

namespace vorn::actions {
class SearchCatalog;
}

namespace vorn::ui {

struct OperationNotHandled {};
struct OperationHandled {};
struct OperationStarted {};
struct OperationCompleted {
    std::uint8_t kind = 0;
};
struct OperationCancelled {
    std::string message;
};
struct OperationFailed {
    std::string code;
    std::string message;
};
struct OperationError {
    std::string text;
};
struct NothingToReport {};

using PerformResult = std::variant<OperationNotHandled, OperationHandled, OperationError>;
using BeginResult = std::variant<OperationNotHandled, OperationCompleted, OperationStarted, OperationError>;
using PollResult = std::variant<NothingToReport, OperationCancelled, OperationCompleted, OperationFailed>;

class WorkspaceHooks {
public:
    virtual ~WorkspaceHooks() = default;

    // The catalog shared with the application (none: nothing to search).
    virtual std::shared_ptr<const vorn::actions::SearchCatalog> search_providers() const { return nullptr; }
    // Resources of the workspace itself, searched beside the catalog.
    virtual std::vector<vorn::actions::Resource> workspace_resources() const { return {}; }

    virtual PerformResult perform_typed_operation(vorn::actions::ExecutionMode /*mode*/, std::string_view /*type*/,
                                                  std::string_view /*payload*/) {
        return OperationNotHandled{};
    }
    virtual BeginResult begin_typed_operation(std::uint64_t /*invocation*/, vorn::actions::ExecutionMode /*mode*/,
                                              std::string_view /*type*/, std::string_view /*payload*/) {
        return OperationNotHandled{};
    }
    virtual PollResult poll_typed_operation(std::uint64_t /*invocation*/, bool /*cancel*/) { return NothingToReport{}; }

    // A document action (mode 0) dispatched by the root with its own context;
    // none lets the toolkit dispatch it through its action host.
    virtual std::optional<std::expected<void, std::string>> dispatch_document_action(
        const vorn::actions::EncodedAction& /*action*/) {
        return std::nullopt;
    }
};

}  // namespace vorn::ui
