#pragma once
// Random version-4 identities for connections, saved queries and history entries.
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dbc {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid new_v4();
    // Accepts the hyphenated form in either case.
    static std::optional<Uuid> parse(std::string_view text);
    // Canonical hyphenated lower-case form.
    std::string to_string() const;
    bool is_nil() const;

    auto operator<=>(const Uuid&) const = default;
};

}  // namespace dbc

template <>
struct std::hash<dbc::Uuid> {
    std::size_t operator()(const dbc::Uuid& id) const noexcept;
};
