#pragma once
// The unit handed to the action framework: an action type and its JSON payload.
#include <string>

namespace vorn::actions {

struct EncodedAction {
    std::string type;
    std::string payload;  // JSON text

    bool operator==(const EncodedAction&) const = default;
};

// Why a dispatch or an invocation did not happen; the text is meant for people.
struct ActionError {
    std::string text;

    bool operator==(const ActionError&) const = default;
};

}  // namespace vorn::actions
