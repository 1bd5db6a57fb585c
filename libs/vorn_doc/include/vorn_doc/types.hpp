#pragma once
// Identities and values of the replicated document: actors, change hashes,
// operation and object ids, scalars.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorn::doc {

using ChangeHash = std::array<std::uint8_t, 32>;
using ActorId = std::array<std::uint8_t, 16>;

// Lower-case hexadecimal, two digits per byte.
std::string to_hex(const ChangeHash& hash);
std::string to_hex(const ActorId& actor);
// Exactly 64 (hash) or 32 (actor) hex digits in either case; anything else is nullopt.
std::optional<ChangeHash> change_hash_from_hex(std::string_view text);
std::optional<ActorId> actor_from_hex(std::string_view text);

// A fresh actor from the system's random source.
ActorId random_actor();

// Lamport counter plus the actor that made the operation; ordered by counter, then actor.
struct OpId {
    std::uint64_t counter = 0;
    ActorId actor{};

    auto operator<=>(const OpId&) const = default;
};

// An object is named by the operation that created it; the root map is the zero id.
using ObjId = OpId;
inline constexpr ObjId ROOT{};

enum class ObjType : std::uint8_t { Map = 0, List = 1, Text = 2 };

struct Null {
    auto operator<=>(const Null&) const = default;
};

// Scalar values. Build strings explicitly (std::string{"..."}) so a literal never turns into a bool.
using Scalar = std::variant<Null, bool, std::int64_t, std::uint64_t, std::string>;

// A nested object found at a key or index.
struct ObjectRef {
    ObjId id;
    ObjType type = ObjType::Map;

    bool operator==(const ObjectRef&) const = default;
};

// What a read finds: a scalar or a nested object.
using Value = std::variant<Scalar, ObjectRef>;

// Typed views of a read value; nullopt when the value has another type.
std::optional<std::string> as_string(const std::optional<Value>& value);
std::optional<bool> as_bool(const std::optional<Value>& value);
std::optional<std::int64_t> as_int(const std::optional<Value>& value);
std::optional<std::uint64_t> as_uint(const std::optional<Value>& value);
std::optional<ObjectRef> as_object(const std::optional<Value>& value);

}  // namespace vorn::doc
