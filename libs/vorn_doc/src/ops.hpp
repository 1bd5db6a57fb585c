#pragma once
// Operations and the canonical binary encoding of a change.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <span>
#include <string>
#include <vector>

#include "vorn_doc/change.hpp"
#include "vorn_doc/types.hpp"

namespace vorn::doc::detail {

enum class OpAction : std::uint8_t { Put = 0, MakeMap = 1, MakeList = 2, MakeText = 3, Delete = 4 };

struct Op {
    OpAction action = OpAction::Put;
    ObjId obj;
    bool by_key = true;  // map key, or a sequence element
    std::string key;
    OpId elem;           // insert: the element to insert after (zero = start); else the target
    bool insert = false;
    Scalar value;        // Put only
    std::vector<OpId> pred;
};

// Which change of which actor a dependency is: lets a replica say whose changes it misses.
struct DepRef {
    ActorId actor{};
    std::uint64_t seq = 0;
};

struct DecodedChange {
    Change change;
    std::vector<Op> ops;
    std::vector<DepRef> dep_refs;  // parallel to change.deps; empty in changes of format 1
};

struct OpIdHash {
    std::size_t operator()(const OpId& id) const noexcept {
        std::uint64_t a = 0;
        for (int i = 0; i < 8; ++i) a = (a << 8) | id.actor[i];
        return std::hash<std::uint64_t>{}(id.counter * 0x9E3779B97F4A7C15ull ^ a);
    }
};

struct HashHash {
    std::size_t operator()(const ChangeHash& h) const noexcept {
        std::size_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | h[i];
        return v;
    }
};

ChangeHash sha256(std::span<const std::uint8_t> bytes);

// Builds a change's operations one at a time, so a large transaction keeps only bytes.
class ChangeEncoder {
public:
    explicit ChangeEncoder(const ActorId& own) { actors_.push_back(own); }
    // `id` is the operation's own id: start_op plus its index in the change.
    void add(const Op& op, const OpId& id);
    std::size_t count() const { return count_; }
    void clear();
    // Fills bytes and hash of `change` from its header fields and the operations added.
    void finish(Change& change, std::span<const DepRef> dep_refs);

private:
    std::uint64_t index_of(const ActorId& a);
    void put_opid(std::vector<std::uint8_t>& out, const OpId& id);

    std::vector<ActorId> actors_;
    std::vector<std::uint8_t> body_;
    std::size_t count_ = 0;
    ObjId prev_obj_;
    OpId prev_id_;
};

// Fills bytes and hash of `change` from its header fields and `ops`.
void encode_change(Change& change, std::span<const Op> ops, std::span<const DepRef> dep_refs = {});
std::expected<DecodedChange, std::string> decode_change_full(std::span<const std::uint8_t> bytes);

// Little helpers shared by the snapshot and log formats.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v);
struct Reader {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
    bool ok = true;

    std::size_t remaining() const { return data.size() - pos; }
    std::uint8_t byte();
    std::uint64_t varint();
    std::span<const std::uint8_t> take(std::size_t n);
};
void write_string(std::vector<std::uint8_t>& out, std::string_view s);
// Scalars as changes encode them.
void write_scalar(std::vector<std::uint8_t>& out, const Scalar& v);
std::optional<Scalar> read_scalar(Reader& r);

}  // namespace vorn::doc::detail
