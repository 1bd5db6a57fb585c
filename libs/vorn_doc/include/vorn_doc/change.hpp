#pragma once
// One committed local transaction as it travels between replicas and sits in a log.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vorn_doc/types.hpp"

namespace vorn::doc {

struct Change {
    ChangeHash hash{};       // SHA-256 of `bytes`
    ActorId actor{};
    std::uint64_t seq = 0;   // 1 for an actor's first change
    std::uint64_t start_op = 0;
    std::int64_t time_ms = 0;
    std::vector<ChangeHash> deps;
    std::vector<std::uint8_t> bytes;  // canonical encoding, operations included

    bool operator==(const Change& other) const { return hash == other.hash; }
};

// Checks the encoding and recomputes the hash; never trusts the input.
std::expected<Change, std::string> decode_change(std::span<const std::uint8_t> bytes);

}  // namespace vorn::doc
