/*
 * Turns a verb's spec and arguments into an encoded action, and looks up a resource's verbs by id.
 * A verb marked unavailable fails with its message. A verb without a text parameter yields its
 * fixed type and payload. Otherwise the builder receives the text argument, empty when absent, and
 * its result must keep the verb's action type.
 */
#include "vorn_actions/resource.hpp"

#include <fmt/format.h>

namespace vorn::actions {

std::string_view ActionArgs::text() const {
    auto found = values.find(TextParameter::name);
    return found == values.end() ? std::string_view{} : std::string_view{found->second};
}

std::expected<EncodedAction, std::string> ActionSpec::encode(const ActionArgs& args) const {
    if (unavailable) {
        return std::unexpected(unavailable->message);
    }
    if (!text_parameter) {
        return EncodedAction{action_type, payload};
    }
    if (!text_parameter->build) {
        return std::unexpected(fmt::format("verb \"{}\" has a text parameter without a builder", id));
    }
    auto built = text_parameter->build(args.text());
    // The builder cannot change the action type. A result of any other type is refused with both
    // type names.
    if (auto checked = resource::enforce_operation_type(built, action_type); !checked) {
        return std::unexpected(checked.error());
    }
    return built;
}

const ActionSpec* Resource::find_verb(std::string_view verb_id) const {
    // A linear scan in which the first verb with a matching id wins.
    for (const auto& verb : verbs) {
        if (verb.id == verb_id) {
            return &verb;
        }
    }
    return nullptr;
}

namespace resource {

std::expected<void, std::string> enforce_operation_type(const EncodedAction& action,
                                                        std::string_view expected_type) {
    if (action.type == expected_type) {
        return {};
    }
    return std::unexpected(fmt::format("expected an action of type \"{}\", got \"{}\"", expected_type,
                                       action.type));
}

}  // namespace resource
}  // namespace vorn::actions
