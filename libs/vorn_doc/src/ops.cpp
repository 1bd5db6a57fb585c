/*
 * Turns a change and its operations into a byte string and back: a version byte, an actor table of
 * 16-byte ids, header varints, 32-byte dependency hashes, one actor/sequence reference per
 * dependency, then the operations. ChangeEncoder collects operations through add, and finish then
 * writes everything into Change.bytes and hashes it with SHA-256. add relies on state from the
 * previous call, so operations must be added in counter order. Decoding goes through Reader, whose
 * ok flag turns false on any short or bad read and stays false, so several reads can be checked at
 * once.
 */
#include "ops.hpp"

#include <openssl/sha.h>

#include <algorithm>

namespace vorn::doc::detail {

namespace {

// Format 2 adds, for each dependency, the actor and sequence number of that change.
constexpr std::uint8_t FORMAT_VERSION = 2;
// The action sits in the low four bits (ACTION_MASK) and the other flags fill the bits above it; a
// format 1 change may carry only the insert and action bits.
constexpr std::uint8_t INSERT_FLAG = 0x80;
// Format 2 leaves out what follows from the previous operation, which keeps typing and
// bulk deletes small: the same object, the element just made, a predecessor that is the
// element itself.
constexpr std::uint8_t SAME_OBJ = 0x40;
constexpr std::uint8_t PRED_IS_ELEM = 0x20;
constexpr std::uint8_t ELEM_IS_PREV = 0x10;
constexpr std::uint8_t ACTION_MASK = 0x0F;
// The decoder rejects any change whose last operation counter would pass this bound.
constexpr std::uint64_t MAX_COUNTER = std::uint64_t{1} << 53;

// Maps small magnitudes to small unsigned values so varints stay short: 0→0, -1→1, 1→2, -2→3.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
// Inverse of zigzag, e.g. 3 → 1 ^ -1 = -2.
std::int64_t unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// Operation ids name their actor by index into the change's actor table; index 0 is the
// change's own actor. Counter 0 (the root, or "start of sequence") carries no actor.
void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> b) {
    out.insert(out.end(), b.begin(), b.end());
}

// A varint length followed by the raw bytes.
void put_string(std::vector<std::uint8_t>& out, std::string_view s) {
    put_varint(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

// Tag bytes: 0 null, 1 false, 2 true, 3 signed (zigzag varint), 4 unsigned varint, 5
// length-prefixed string; read_scalar and the value switch in decode_change_full must use the same
// tags.
void put_scalar(std::vector<std::uint8_t>& out, const Scalar& v) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Null>) {
                out.push_back(0);
            } else if constexpr (std::is_same_v<T, bool>) {
                out.push_back(x ? 2 : 1);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out.push_back(3);
                put_varint(out, zigzag(x));
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                out.push_back(4);
                put_varint(out, x);
            } else {
                out.push_back(5);
                put_string(out, x);
            }
        },
        v);
}

}  // namespace

void write_string(std::vector<std::uint8_t>& out, std::string_view s) { put_string(out, s); }
void write_scalar(std::vector<std::uint8_t>& out, const Scalar& v) { put_scalar(out, v); }

// Unknown tags clear r.ok; a numeric tag still returns a value after a failed read, so callers
// must check r.ok.
std::optional<Scalar> read_scalar(Reader& r) {
    switch (r.byte()) {
        case 0: return Scalar{Null{}};
        case 1: return Scalar{false};
        case 2: return Scalar{true};
        case 3: return Scalar{unzigzag(r.varint())};
        case 4: return Scalar{r.varint()};
        case 5: {
            std::uint64_t len = r.varint();
            auto s = r.take(len);
            if (!r.ok) return std::nullopt;
            return Scalar{std::string(s.begin(), s.end())};
        }
        default: r.ok = false; return std::nullopt;
    }
}

ChangeHash sha256(std::span<const std::uint8_t> bytes) {
    ChangeHash h{};
    SHA256(bytes.data(), bytes.size(), h.data());
    return h;
}

// Little-endian base-128: seven bits per byte, lowest first, high bit set while more follow; 300
// encodes as 0xAC 0x02.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Reading past the end returns 0 and clears ok; later reads keep failing.
std::uint8_t Reader::byte() {
    if (pos >= data.size()) {
        ok = false;
        return 0;
    }
    return data[pos++];
}

// Accepts at most ten bytes; a continuation bit on the tenth byte fails the read.
std::uint64_t Reader::varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        std::uint8_t b = byte();
        if (!ok) return 0;
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
    }
    ok = false;
    return 0;
}

// Returns a view into the input, not a copy; once ok is false it returns an empty span.
std::span<const std::uint8_t> Reader::take(std::size_t n) {
    if (!ok || n > remaining()) {
        ok = false;
        return {};
    }
    auto s = data.subspan(pos, n);
    pos += n;
    return s;
}

// Linear search; unseen actors are appended, so the table order follows first use.
std::uint64_t ChangeEncoder::index_of(const ActorId& a) {
    auto it = std::find(actors_.begin(), actors_.end(), a);
    if (it != actors_.end()) return static_cast<std::uint64_t>(it - actors_.begin());
    actors_.push_back(a);
    return actors_.size() - 1;
}

// Writes the counter and then the actor's table index, adding the actor to the table if it is new.
void ChangeEncoder::put_opid(std::vector<std::uint8_t>& out, const OpId& id) {
    put_varint(out, id.counter);
    if (id.counter != 0) put_varint(out, index_of(id.actor));
}

// Keeps only the first actor table entry; resetting count_ turns off the shortcuts that compare
// against the previous operation.
void ChangeEncoder::clear() {
    actors_.resize(1);
    body_.clear();
    count_ = 0;
}

// The flags are computed against the previous operation before prev_obj_ and prev_id_ are updated.
// elem_is_prev is read back as counter start_op + i - 1 under the change's own actor, so ids must
// run consecutively from start_op as encode_change passes them.
void ChangeEncoder::add(const Op& op, const OpId& id) {
    bool same_obj = count_ > 0 && op.obj == prev_obj_;
    bool elem_is_prev = !op.by_key && count_ > 0 && op.elem == prev_id_;
    bool pred_is_elem = !op.by_key && op.pred.size() == 1 && op.pred[0] == op.elem;
    ++count_;
    prev_obj_ = op.obj;
    prev_id_ = id;
    body_.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(op.action) | (op.insert ? INSERT_FLAG : 0) |
                                              (same_obj ? SAME_OBJ : 0) | (pred_is_elem ? PRED_IS_ELEM : 0) |
                                              (elem_is_prev ? ELEM_IS_PREV : 0)));
    if (!same_obj) put_opid(body_, op.obj);
    // Key kind byte: 0 for a map key, 1 for a list element.
    body_.push_back(op.by_key ? 0 : 1);
    if (op.by_key) {
        put_string(body_, op.key);
    } else if (!elem_is_prev) {
        put_opid(body_, op.elem);
    }
    // Only Put carries a value.
    if (op.action == OpAction::Put) put_scalar(body_, op.value);
    // With pred_is_elem the whole predecessor list, including its count, is left out.
    if (pred_is_elem) return;
    put_varint(body_, op.pred.size());
    for (const OpId& p : op.pred) put_opid(body_, p);
}

// The references are encoded first because index_of may add actors, and the actor table has to be
// complete when it is written at the front. A dependency with no matching entry in dep_refs gets a
// default DepRef.
void ChangeEncoder::finish(Change& change, std::span<const DepRef> dep_refs) {
    // Dependency references go into the actor table before it is written.
    std::vector<std::uint8_t> refs;
    for (std::size_t i = 0; i < change.deps.size(); ++i) {
        DepRef r = i < dep_refs.size() ? dep_refs[i] : DepRef{};
        put_varint(refs, index_of(r.actor));
        put_varint(refs, r.seq);
    }
    std::vector<std::uint8_t> out;
    out.reserve(body_.size() + refs.size() + 64 + change.deps.size() * 32 + actors_.size() * 16);
    out.push_back(FORMAT_VERSION);
    put_varint(out, actors_.size());
    for (const ActorId& a : actors_) put_bytes(out, a);
    put_varint(out, change.seq);
    put_varint(out, change.start_op);
    put_varint(out, zigzag(change.time_ms));
    put_varint(out, change.deps.size());
    for (const ChangeHash& d : change.deps) put_bytes(out, d);
    put_bytes(out, refs);
    put_varint(out, count_);
    put_bytes(out, body_);
    change.bytes = std::move(out);
    change.hash = sha256(change.bytes);
}

// Operation i gets counter start_op + i under the change's actor.
void encode_change(Change& change, std::span<const Op> ops, std::span<const DepRef> dep_refs) {
    ChangeEncoder enc(change.actor);
    for (std::size_t i = 0; i < ops.size(); ++i) enc.add(ops[i], OpId{change.start_op + i, change.actor});
    enc.finish(change, dep_refs);
}

std::expected<DecodedChange, std::string> decode_change_full(std::span<const std::uint8_t> bytes) {
    Reader r{bytes};
    DecodedChange out;
    Change& c = out.change;
    std::uint8_t version = r.byte();
    if (!r.ok || version == 0) return std::unexpected("unknown change format");
    if (version > FORMAT_VERSION) return std::unexpected("change written by a newer version (format " + std::to_string(version) + ")");
    std::uint64_t n_actors = r.varint();
    // Each actor takes 16 bytes, so a count larger than the remaining input is rejected before
    // anything is allocated.
    if (!r.ok || n_actors == 0 || n_actors > r.remaining() / 16)
        return std::unexpected("bad actor table in change");
    std::vector<ActorId> actors(n_actors);
    for (auto& a : actors) {
        auto s = r.take(16);
        if (!r.ok) return std::unexpected("truncated change");
        std::copy(s.begin(), s.end(), a.begin());
    }
    c.actor = actors[0];
    c.seq = r.varint();
    c.start_op = r.varint();
    c.time_ms = unzigzag(r.varint());
    std::uint64_t n_deps = r.varint();
    if (!r.ok || n_deps > r.remaining() / 32) return std::unexpected("truncated change");
    c.deps.resize(n_deps);
    for (auto& d : c.deps) {
        auto s = r.take(32);
        std::copy(s.begin(), s.end(), d.begin());
    }
    // Format 1 changes have no references, and dep_refs stays empty.
    if (version >= 2) {
        out.dep_refs.resize(n_deps);
        for (DepRef& d : out.dep_refs) {
            std::uint64_t idx = r.varint();
            if (!r.ok || idx >= actors.size()) return std::unexpected("bad dependency in change");
            d.actor = actors[idx];
            d.seq = r.varint();
        }
    }
    if (!r.ok) return std::unexpected("truncated change");
    if (c.seq == 0 || c.start_op == 0) return std::unexpected("bad change header");

    // Mirrors put_opid; an out-of-range actor index clears r.ok.
    auto read_opid = [&](OpId& id) {
        id.counter = r.varint();
        if (id.counter == 0) {
            id.actor = ActorId{};
            return;
        }
        std::uint64_t idx = r.varint();
        if (idx >= actors.size()) {
            r.ok = false;
            return;
        }
        id.actor = actors[idx];
    };

    std::uint64_t n_ops = r.varint();
    // Every operation takes at least a flags byte and a kind byte, hence the bound of half the
    // remaining bytes; a change with no operations is rejected.
    if (!r.ok || n_ops > r.remaining() / 2 || n_ops == 0) return std::unexpected("bad operation count in change");
    // Counters far beyond any real history would let later local counters wrap around.
    if (c.start_op > MAX_COUNTER - n_ops) return std::unexpected("bad change header");
    out.ops.resize(n_ops);
    for (std::size_t i = 0; i < out.ops.size(); ++i) {
        Op& op = out.ops[i];
        std::uint8_t flags = r.byte();
        std::uint8_t a = flags & ACTION_MASK;
        op.insert = (flags & INSERT_FLAG) != 0;
        bool same_obj = (flags & SAME_OBJ) != 0;
        bool pred_is_elem = (flags & PRED_IS_ELEM) != 0;
        bool elem_is_prev = (flags & ELEM_IS_PREV) != 0;
        if (a > static_cast<std::uint8_t>(OpAction::Delete) || (version < 2 && (flags & ~(INSERT_FLAG | ACTION_MASK))))
            return std::unexpected("unknown operation in change");
        // The first operation has no predecessor, so neither shortcut can apply.
        if ((same_obj || elem_is_prev) && i == 0) return std::unexpected("bad operation in change");
        op.action = static_cast<OpAction>(a);
        if (same_obj) op.obj = out.ops[i - 1].obj;
        else read_opid(op.obj);
        std::uint8_t kind = r.byte();
        if (kind > 1) return std::unexpected("bad key in change");
        op.by_key = kind == 0;
        // The element shortcuts only apply to element-addressed operations.
        if (op.by_key && (elem_is_prev || pred_is_elem)) return std::unexpected("bad operation in change");
        if (op.by_key) {
            std::uint64_t len = r.varint();
            auto s = r.take(len);
            op.key.assign(s.begin(), s.end());
        } else if (elem_is_prev) {
            // The id of the previous operation in this change: with start_op 10, op 3 refers to
            // counter 12.
            op.elem = OpId{c.start_op + i - 1, c.actor};
        } else {
            read_opid(op.elem);
        }
        if (op.action == OpAction::Put) {
            switch (r.byte()) {
                case 0: op.value = Null{}; break;
                case 1: op.value = false; break;
                case 2: op.value = true; break;
                case 3: op.value = unzigzag(r.varint()); break;
                case 4: op.value = r.varint(); break;
                case 5: {
                    std::uint64_t len = r.varint();
                    auto s = r.take(len);
                    op.value = std::string(s.begin(), s.end());
                    break;
                }
                default: return std::unexpected("bad value in change");
            }
        }
        // Earlier reads of this operation may have failed, so ok is checked before continuing.
        if (pred_is_elem) {
            op.pred.assign(1, op.elem);
            if (!r.ok) return std::unexpected("truncated change");
            continue;
        }
        std::uint64_t n_pred = r.varint();
        // Each predecessor takes at least one byte, which caps the allocation.
        if (!r.ok || n_pred > r.remaining()) return std::unexpected("truncated change");
        op.pred.resize(n_pred);
        for (OpId& p : op.pred) read_opid(p);
        if (!r.ok) return std::unexpected("truncated change");
    }
    if (!r.ok) return std::unexpected("truncated change");
    // Extra bytes are rejected, so the hash covers exactly the decoded content.
    if (r.remaining() != 0) return std::unexpected("trailing bytes after change");
    c.bytes.assign(bytes.begin(), bytes.end());
    // Hashes the input as given, not a re-encoding of it.
    c.hash = sha256(bytes);
    return out;
}

}  // namespace vorn::doc::detail

namespace vorn::doc {

// Public entry point; it drops the decoded operations and dependency references and returns only
// the change.
std::expected<Change, std::string> decode_change(std::span<const std::uint8_t> bytes) {
    auto d = detail::decode_change_full(bytes);
    if (!d) return std::unexpected(d.error());
    return std::move(d->change);
}

}  // namespace vorn::doc
