#pragma once
// Resources and the verbs that can be invoked on them.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_actions/encoded_action.hpp"

namespace vorn::actions {

// How the framework runs a verb's action.
enum class ExecutionMode : std::uint8_t {
    DocumentAction = 0,  // dispatched to the registry, applied to the document
    Tracked = 1,         // started as a typed operation and polled until it finishes
    Immediate = 2,       // performed at once as a typed operation
};

// How a tracked verb is presented while it runs.
struct ExecutionSetting {
    bool shows_progress = true;  // keep the invoking surface open until it finishes
    bool cancellable = true;     // offer cancelling while it runs
};

// Why a verb cannot be invoked right now.
struct VerbUnavailable {
    std::string code;
    std::string message;
};

// The one text parameter a verb may ask for before it is invoked.
struct TextParameter {
    static constexpr std::string_view name = "value";

    std::string label;
    std::string placeholder;
    std::function<EncodedAction(std::string_view text)> build;
};

// Arguments given with an invocation, by parameter name.
struct ActionArgs {
    std::map<std::string, std::string, std::less<>> values;

    // The text parameter; absent gives the empty text.
    std::string_view text() const;
};

struct ActionSpec {
    std::string id{};  // verb id, unique within its resource
    std::string label{};
    ExecutionMode mode = ExecutionMode::DocumentAction;
    std::string action_type{};
    std::string payload{};  // JSON text; unused when a text parameter builds the action
    bool destructive = false;
    std::optional<ExecutionSetting> execution{};
    std::optional<TextParameter> text_parameter{};
    std::optional<VerbUnavailable> unavailable{};

    // The action to dispatch for these arguments: the stored one, or the one the
    // text parameter builds, checked against `action_type`.
    std::expected<EncodedAction, std::string> encode(const ActionArgs& args) const;
};

struct Resource {
    std::string kind;
    std::string id;
    std::string title;
    std::vector<ActionSpec> verbs;

    const ActionSpec* find_verb(std::string_view verb_id) const;
};

namespace resource {

// An action built at invocation must be of the type its verb declared.
std::expected<void, std::string> enforce_operation_type(const EncodedAction& action,
                                                        std::string_view expected_type);

}  // namespace resource
}  // namespace vorn::actions
