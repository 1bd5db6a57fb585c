/*
 * Wraps libuuid for random generation, parsing and printing of 16-byte identifiers, plus a hash
 * for unordered containers.
 */
#include "engines/uuid.hpp"

#include <uuid/uuid.h>

#include <cstring>

namespace dbc {

Uuid Uuid::new_v4() {
    Uuid id;
    uuid_generate_random(id.bytes.data());
    return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // uuid_parse needs a NUL-terminated string, so exactly 36 characters are copied into a local
    // buffer.
    if (text.size() != 36) return std::nullopt;
    char buffer[37];
    std::memcpy(buffer, text.data(), 36);
    buffer[36] = '\0';
    Uuid id;
    if (uuid_parse(buffer, id.bytes.data()) != 0) return std::nullopt;
    return id;
}

std::string Uuid::to_string() const {
    char buffer[37];
    uuid_unparse_lower(bytes.data(), buffer);
    return std::string(buffer, 36);
}

bool Uuid::is_nil() const {
    for (auto b : bytes)
        if (b != 0) return false;
    return true;
}

}  // namespace dbc

std::size_t std::hash<dbc::Uuid>::operator()(const dbc::Uuid& id) const noexcept {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, id.bytes.data(), 8);
    std::memcpy(&b, id.bytes.data() + 8, 8);
    // Folds the two 8-byte halves together; multiplying the second keeps halves that swap places
    // from hashing alike.
    return static_cast<std::size_t>(a ^ (b * 0x9e3779b97f4a7c15ULL));
}
