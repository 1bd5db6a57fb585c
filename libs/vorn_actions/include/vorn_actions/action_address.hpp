#pragma once
// The text form of "this verb of this resource of this provider".
#include <expected>
#include <string>
#include <string_view>

namespace vorn::actions {

struct ActionAddress {
    std::string provider;
    std::string resource_kind;
    std::string resource_id;
    std::string verb;

    // "action:" followed by the four parts joined by "/", each part with "%",
    // "/" and control bytes percent-escaped, so that any part round-trips.
    std::string encode() const;
    static std::expected<ActionAddress, std::string> decode(std::string_view text);

    bool operator==(const ActionAddress&) const = default;
};

}  // namespace vorn::actions
