/*
 * Implements the replicated document. Objects live in one table keyed by the id of the operation
 * that made them: maps hold registers of concurrent values, and lists and texts are sequences that
 * keep deleted elements as tombstones. A local write goes through write() and local() into a
 * transaction encoder, and commit turns it into a hashed Change that is recorded in history and
 * appended to storage. Remote changes are decoded and passed to receive, which applies each one
 * whose dependencies are present and parks the rest in pending until those dependencies arrive.
 * snapshot and restore compact the whole state into one checksummed file, and the persist::Storage
 * hooks defined at the end reach into Impl for opening, compaction and saving.
 */
#include "vorn_doc/document.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "ops.hpp"
#include "sequence.hpp"
#include "storage.hpp"
#include "utf8.hpp"

namespace vorn::doc {

using detail::Op;
using detail::OpAction;
using detail::Sequence;

namespace {

// One live value of a register: the operation that wrote it and the value it left.
struct RegEntry {
    OpId op;
    Value value;
};
// Live values of a map key or list element, greatest op id (the winner) first.
using Register = std::vector<RegEntry>;

// Removes every entry the op names as a predecessor (the values it overwrites), then inserts the
// op's value before the first entry with a smaller id, so the register stays in descending id
// order and front() is the winner. Entries not in pred are concurrent writes and survive. Example:
// reg [{5,A},{3,B}] and op 4 with pred {3}: B goes, and 4 lands after 5, giving [{5,A},{4,new}],
// with A still the winner. A delete has no value and only removes.
void register_apply(Register& reg, const OpId& op_id, const Op& op, std::optional<Value> value) {
    std::erase_if(reg, [&](const RegEntry& e) {
        return std::find(op.pred.begin(), op.pred.end(), e.op) != op.pred.end();
    });
    if (value) {
        auto it = std::find_if(reg.begin(), reg.end(), [&](const RegEntry& e) { return e.op < op_id; });
        reg.insert(it, RegEntry{op_id, std::move(*value)});
    }
}

// A list element keeps its place in the sequence for good and is visible only while its register
// holds a value, so a deleted element can still anchor concurrent inserts after it. It has no byte
// or newline weight because only text positions count those.
struct ListElem {
    OpId id;
    Register reg;
    bool visible() const { return !reg.empty(); }
    std::size_t bytes() const { return 0; }
    bool newline() const { return false; }
};

// One Unicode scalar value of a text. When deleted, alive becomes false and the element stays as a
// tombstone for ordering. bytes is its UTF-8 length: 0x41 takes 1, 0x7FF takes 2, 0x800 takes 3
// and 0x10000 takes 4.
struct TextElem {
    OpId id;
    char32_t ch = 0;
    bool alive = true;
    bool visible() const { return alive; }
    std::size_t bytes() const { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }
    bool newline() const { return ch == U'\n'; }
};

// Actors of the live documents of this process: two documents writing as one actor would
// give different operations the same ids.
std::mutex live_actors_mutex;
// Filled by Impl::claim and emptied by ~Impl, always under live_actors_mutex.
std::set<ActorId> live_actors;

struct MapObj {
    // std::less<> lets find() take a string_view without building a std::string.
    std::map<std::string, Register, std::less<>> entries;
};

using ObjectBody = std::variant<MapObj, Sequence<ListElem>, Sequence<TextElem>>;

// What a rollback needs to take back one local operation.
struct UndoKey {
    ObjId obj;
    std::string key;
    // nullopt when the key had no entry before the op: take_back then erases the key instead of
    // restoring it.
    std::optional<Register> old;
};
// The element's whole register before a list put or delete, put back as it was.
struct UndoElem {
    ObjId obj;
    OpId elem;
    Register old;
};
// Elements a local insert added. Rollback erases them outright, because remote changes are
// deferred during a transaction and nothing else can refer to them yet.
struct UndoInsert {
    ObjId obj;
    std::vector<OpId> elems;
};
// Text characters a local delete turned into tombstones; rollback makes them alive again.
struct UndoDelete {
    ObjId obj;
    std::vector<OpId> elems;
};
// An object made by a local make operation; rollback removes it from the object table.
struct UndoMake {
    ObjId id;
};
using Undo = std::variant<UndoKey, UndoElem, UndoInsert, UndoDelete, UndoMake>;

// Relies on ObjectBody listing its alternatives in ObjType's order (Map 0, List 1, Text 2). The
// snapshot's type byte depends on the same order.
ObjType type_of(const ObjectBody& b) {
    return static_cast<ObjType>(b.index());
}

// Wall-clock milliseconds, used for change timestamps and for the flush and snapshot throttles.
std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The older format: the magic followed by length-prefixed change encodings. load still reads it,
// and snapshot() writes only STATE_MAGIC.
constexpr char SNAPSHOT_MAGIC[8] = {'V', 'D', 'O', 'C', 'S', 'N', 'A', 'P'};  // every change, in order
constexpr char STATE_MAGIC[8] = {'V', 'D', 'O', 'C', 'S', 'T', 'A', '1'};     // compacted state
constexpr std::uint8_t SNAPSHOT_VERSION = 1;

}  // namespace

struct Document::Impl {
    ActorId actor;
    std::uint64_t seq = 0;      // our last change's sequence number
    // New local ids start one above this, so each local op outnumbers every counter this replica
    // has seen.
    std::uint64_t max_op = 0;   // greatest counter seen anywhere
    // Holds every object ever made, reachable or not. ROOT is always present, because the
    // constructors and clear_state add it and restore rejects a snapshot without it.
    std::unordered_map<ObjId, ObjectBody, detail::OpIdHash> objects;

    // After write_snapshot this holds only the changes kept in memory. by_hash stores indexes into
    // it and must be rebuilt whenever it is replaced.
    std::vector<Change> history;  // applied order
    std::unordered_map<ChangeHash, std::size_t, detail::HashHash> by_hash;
    // The DepRef of each head goes into the next local change's dep_refs, so a receiver can tell
    // the dependency is present from its actor chain even after the hash has left history.
    std::map<ChangeHash, detail::DepRef> heads;  // with whose change each is
    // Genesis changes are never entered here; have() depends on each actor's changes forming a
    // chain.
    std::map<ActorId, std::uint64_t> last_seq;  // each actor's latest applied change
    // Genesis changes applied: one actor may make several (one per schema), so they are
    // known by hash, not by the actor's chain.
    std::set<ChangeHash> genesis_applied;

    // Changes waiting for a dependency, indexed by one missing dependency each.
    std::unordered_map<ChangeHash, detail::DecodedChange, detail::HashHash> pending;
    // Each parked change is listed under one missing dependency at a time. When that dependency is
    // applied, the change is woken and checked again, and if another dependency is still absent it
    // is filed under that one.
    std::unordered_multimap<ChangeHash, ChangeHash, detail::HashHash> waiting_on;

    bool txn_open = false;
    // The counter of the transaction's first op, which becomes the change's start_op. Rollback
    // rewinds max_op to just below it.
    std::uint64_t txn_start = 0;
    // Built from actor, so actor must stay declared above it: members initialise in declaration
    // order.
    detail::ChangeEncoder txn;
    // Remote ops are kept out while a transaction is open so its op counters stay contiguous from
    // txn_start. flush_deferred applies them after commit or rollback.
    std::vector<detail::DecodedChange> deferred;  // arrived during a transaction

    // Null for an in-memory document; Storage::attach sets it.
    std::unique_ptr<persist::Storage> storage;
    std::vector<std::string> warnings;
    // Limits sync's retry of failed stores to one attempt per second.
    std::int64_t last_flush_try_ms = 0;
    // Limits compact_if_due to one attempt per ten seconds, except when opening.
    std::int64_t last_snapshot_try_ms = 0;

    bool genesis = false;  // builds the genesis change: fixed time, not registered
    std::vector<Undo> undo;  // the open transaction's operations, to take back
    // Only local() sets this, so remote ops push no undo entries.
    bool recording = false;  // apply_op is applying a local operation
    bool patches_on = false;
    std::vector<Patch> patches;

    // Keeps `wanted` unless it is GENESIS_ACTOR or already live, otherwise draws random actors
    // until one is free. It registers the result under the mutex, so two documents of this process
    // never give different ops the same id.
    static ActorId claim(const ActorId& wanted) {
        std::lock_guard lock(live_actors_mutex);
        ActorId a = wanted;
        while (a == GENESIS_ACTOR || live_actors.contains(a)) a = random_actor();
        live_actors.insert(a);
        return a;
    }

    explicit Impl(const ActorId& a) : actor(claim(a)), txn(actor) {
        objects.emplace(ROOT, MapObj{});
        // The caller asked for a taken actor: the replacement is reported through warnings().
        if (actor != a) warnings.push_back("actor " + to_hex(a) + " is taken; this document writes as " + to_hex(actor));
    }
    struct GenesisTag {};
    // Does not claim an actor, so any number of genesis scratch documents can exist at once, and
    // the destructor skips the release.
    explicit Impl(GenesisTag) : actor(GENESIS_ACTOR), txn(actor), genesis(true) { objects.emplace(ROOT, MapObj{}); }
    ~Impl() {
        if (genesis) return;
        std::lock_guard lock(live_actors_mutex);
        // Frees the actor so a later document of this process may write as it.
        live_actors.erase(actor);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // ---------------------------------------------------------------- patches
    void add_patch(Patch p) {
        // Merges a patch into the previous one when it continues it. Inserts extend a run (insert
        // at 3 count 2, then insert at 5, gives count 3). Deletes at the same index (forward
        // delete) grow one range. A delete just before the range (backspace: delete at 4, then at
        // 3) becomes index 3 count 2. A repeated Put of the same key and index is dropped.
        if (!patches.empty()) {
            Patch& last = patches.back();
            if (last.obj == p.obj && last.kind == p.kind) {
                if (p.kind == Patch::Kind::Insert && p.index == last.index + last.count) {
                    last.count += p.count;
                    return;
                }
                if (p.kind == Patch::Kind::Delete && p.index == last.index) {
                    last.count += p.count;
                    return;
                }
                if (p.kind == Patch::Kind::Delete && p.index + p.count == last.index) {
                    last.index = p.index;
                    last.count += p.count;
                    return;
                }
                if (p.kind == Patch::Kind::Put && p.key == last.key && p.index == last.index) return;
            }
        }
        patches.push_back(std::move(p));
    }
    void patch_at(Patch::Kind kind, const ObjId& obj, std::size_t index, std::size_t count) {
        Patch p;
        p.kind = kind;
        p.obj = obj;
        p.index = index;
        p.count = count;
        add_patch(std::move(p));
    }

    // ---------------------------------------------------------------- state
    ObjectBody* object(const ObjId& id) {
        // nullptr for an unknown id; every caller checks before use.
        auto it = objects.find(id);
        return it == objects.end() ? nullptr : &it->second;
    }
    const ObjectBody* object(const ObjId& id) const {
        auto it = objects.find(id);
        return it == objects.end() ? nullptr : &it->second;
    }

    // A make op yields a reference to the object named by the op's own id, which is how a new
    // object gets the id of the op that made it. Delete yields no value, which register_apply
    // treats as removal.
    static std::optional<Value> value_of_op(const OpId& id, const Op& op) {
        switch (op.action) {
            case OpAction::Put: return Value{op.value};
            case OpAction::MakeMap: return Value{ObjectRef{id, ObjType::Map}};
            case OpAction::MakeList: return Value{ObjectRef{id, ObjType::List}};
            case OpAction::MakeText: return Value{ObjectRef{id, ObjType::Text}};
            case OpAction::Delete: return std::nullopt;
        }
        return std::nullopt;
    }

    // Applies one operation. Operations that make no sense here (a foreign writer's) are
    // ignored the same way on every replica, so they cannot make replicas diverge.
    void apply_op(const OpId& id, const Op& op) {
        // Raised even when the op is ignored below, so later local ops still get higher counters.
        max_op = std::max(max_op, id.counter);
        ObjectBody* body = object(op.obj);
        if (!body) return;
        bool makes = op.action == OpAction::MakeMap || op.action == OpAction::MakeList ||
                     op.action == OpAction::MakeText;
        // A make op whose id already names an object is a replay; it is ignored so the existing
        // object is not replaced.
        if (makes && objects.contains(id)) return;
        auto value = value_of_op(id, op);
        bool applied = false;

        if (auto* map = std::get_if<MapObj>(body)) {
            if (!op.by_key || op.insert) return;
            // The register is copied before it changes, so rollback can restore it exactly.
            if (recording) {
                auto it = map->entries.find(op.key);
                undo.push_back(UndoKey{op.obj, op.key,
                                       it == map->entries.end() ? std::nullopt : std::optional<Register>(it->second)});
            }
            auto& reg = map->entries[op.key];
            register_apply(reg, id, op, value);
            // A register emptied by a delete is removed, so keys() and snapshots carry no empty
            // keys.
            if (reg.empty()) map->entries.erase(op.key);
            applied = true;
            // Map changes always report Put with the key, deletes included: the reader reads the
            // key again and finds nullopt.
            if (patches_on) {
                Patch p;
                p.kind = Patch::Kind::Put;
                p.obj = op.obj;
                p.key = op.key;
                add_patch(std::move(p));
            }
        } else if (auto* list = std::get_if<Sequence<ListElem>>(body)) {
            if (op.by_key) return;
            if (op.insert) {
                // A valueless insert or a repeated id is dropped. An elem counter of 0 means the
                // head of the list, and a reference to an unknown element drops the op on every
                // replica alike.
                if (!value || list->contains(id)) return;
                std::optional<OpId> after;
                if (op.elem.counter != 0) {
                    if (!list->contains(op.elem)) return;
                    after = op.elem;
                }
                // The new element's register starts with the insert's own id as its only entry, so
                // later puts and deletes name that id as their predecessor.
                auto at = list->insert_after(after, ListElem{id, Register{RegEntry{id, std::move(*value)}}});
                applied = true;
                if (recording) undo.push_back(UndoInsert{op.obj, {id}});
                if (patches_on && !list->at_end(at))
                    patch_at(Patch::Kind::Insert, op.obj, list->visible_before(at), 1);
            } else if (auto pos = list->find(op.elem)) {
                bool was = list->at(*pos).visible();
                // The index is taken before the register changes, because the change can alter the
                // element's visibility.
                std::size_t index = patches_on ? list->visible_before(*pos) : 0;
                if (recording) undo.push_back(UndoElem{op.obj, op.elem, list->at(*pos).reg});
                register_apply(list->at(*pos).reg, id, op, value);
                // The sequence is told the old visibility so it can adjust its counts.
                list->visibility_changed(*pos, was);
                applied = true;
                if (patches_on) {
                    bool now = list->at(*pos).visible();
                    // Shown to hidden reports Delete, hidden to shown reports Insert, and a value
                    // change while visible reports Put with count 0; a change that leaves the
                    // element hidden reports nothing.
                    if (was && !now) patch_at(Patch::Kind::Delete, op.obj, index, 1);
                    else if (!was && now) patch_at(Patch::Kind::Insert, op.obj, index, 1);
                    else if (now) patch_at(Patch::Kind::Put, op.obj, index, 0);
                }
            }
        } else if (auto* text = std::get_if<Sequence<TextElem>>(body)) {
            if (op.by_key) return;
            if (op.insert) {
                const auto* s = std::get_if<std::string>(&op.value);
                // Text inserts must be Put ops carrying a string. Each element is one scalar
                // value, and a string that is not exactly one scalar value becomes U+FFFD the same
                // way on every replica.
                if (op.action != OpAction::Put || !s || text->contains(id)) return;
                std::optional<OpId> after;
                if (op.elem.counter != 0) {
                    if (!text->contains(op.elem)) return;
                    after = op.elem;
                }
                auto cps = detail::decode_utf8(*s);
                char32_t ch = cps && cps->size() == 1 ? (*cps)[0] : U'\uFFFD';
                auto at = text->insert_after(after, TextElem{id, ch, true});
                applied = true;
                if (recording) undo.push_back(UndoInsert{op.obj, {id}});
                if (patches_on && !text->at_end(at))
                    patch_at(Patch::Kind::Insert, op.obj, text->visible_before(at), 1);
            } else if (op.action == OpAction::Delete) {
                if (auto pos = text->find(op.elem)) {
                    bool was = text->at(*pos).visible();
                    // The patch index is taken while the character still counts as visible.
                    if (was && patches_on) patch_at(Patch::Kind::Delete, op.obj, text->visible_before(*pos), 1);
                    // Undo is recorded only when this op killed the character, so rollback does
                    // not revive one that was already dead.
                    if (was && recording) undo.push_back(UndoDelete{op.obj, {op.elem}});
                    text->at(*pos).alive = false;
                    text->visibility_changed(*pos, was);
                }
            }
        }
        // An object body is created only when its make op took effect in the parent. A make under
        // an unknown element or on a wrong-kind parent creates nothing, so later ops on that id
        // are dropped too. The default branch is MakeText because only the three make actions
        // reach it.
        if (applied && makes) {
            if (recording) undo.push_back(UndoMake{id});
            switch (op.action) {
                case OpAction::MakeMap: objects.emplace(id, MapObj{}); break;
                case OpAction::MakeList: objects.emplace(id, Sequence<ListElem>{}); break;
                default: objects.emplace(id, Sequence<TextElem>{}); break;
            }
        }
    }

    void apply_ops(const Change& c, const std::vector<Op>& ops) {
        // Op i of a change gets counter start_op + i. This matches how local() numbers a
        // transaction from txn_start, so every replica gives each op the same id.
        for (std::size_t i = 0; i < ops.size(); ++i) apply_op(OpId{c.start_op + i, c.actor}, ops[i]);
    }

    void record(Change c) {
        // The change's dependencies stop being heads, and the change itself becomes one.
        for (const auto& d : c.deps) heads.erase(d);
        heads[c.hash] = detail::DepRef{c.actor, c.seq};
        // Keeps the next local seq above any own change that arrives from elsewhere, such as a log
        // or a restored snapshot.
        if (c.actor == actor) seq = std::max(seq, c.seq);
        if (c.actor == GENESIS_ACTOR) {
            genesis_applied.insert(c.hash);
        } else {
            auto& last = last_seq[c.actor];
            last = std::max(last, c.seq);
        }
        // history.size() before the push is the index the change is about to take.
        by_hash.emplace(c.hash, history.size());
        history.push_back(std::move(c));
    }

    // ---------------------------------------------------------------- exchange
    // An actor's changes form a chain, so everything up to its latest applied change is
    // here, even when a snapshot holds it instead of the history.
    bool have(const ActorId& a, std::uint64_t s) const {
        // Genesis changes form no chain, so they are looked up by hash in genesis_applied instead.
        if (a == GENESIS_ACTOR) return false;
        auto it = last_seq.find(a);
        // Example: with last_seq 7 for the actor, seq 5 counts as had even when a snapshot has
        // already dropped its hash from history.
        return it != last_seq.end() && s <= it->second;
    }

    std::optional<ChangeHash> first_missing(const detail::DecodedChange& d) const {
        // A dependency is satisfied by its hash in history, by the genesis set, or by its (actor,
        // seq) DepRef when the hash has been folded into a snapshot. When dep_refs is shorter than
        // deps, the later dependencies are checked by hash only. Returns the first that is not
        // satisfied.
        for (std::size_t i = 0; i < d.change.deps.size(); ++i) {
            const ChangeHash& dep = d.change.deps[i];
            if (by_hash.contains(dep) || genesis_applied.contains(dep)) continue;
            if (i < d.dep_refs.size() && have(d.dep_refs[i].actor, d.dep_refs[i].seq)) continue;
            return dep;
        }
        return std::nullopt;
    }

    // Decoded (and so hash-checked) changes from anywhere; applies what is causally ready.
    std::size_t receive(std::vector<detail::DecodedChange> incoming) {
        // During a transaction incoming changes are only queued. flush_deferred applies them when
        // the transaction ends, and its count is not returned to anyone.
        if (txn_open) {
            std::move(incoming.begin(), incoming.end(), std::back_inserter(deferred));
            return 0;
        }
        std::size_t applied = 0;
        // second: the change comes back because a dependency it waited for arrived
        std::deque<std::pair<detail::DecodedChange, bool>> ready;
        for (auto& c : incoming) ready.emplace_back(std::move(c), false);
        // Worklist: each incoming change is tried once, and a parked change is tried again each
        // time a change it waits for is applied.
        while (!ready.empty()) {
            auto [d, woken] = std::move(ready.front());
            ready.pop_front();
            const ChangeHash h = d.change.hash;
            // Duplicates are skipped: known by hash, a genesis change already applied, or already
            // covered by its actor's chain.
            if (by_hash.contains(h) || genesis_applied.contains(h) || have(d.change.actor, d.change.seq)) continue;
            if (auto missing = first_missing(d)) {
                // A newly arriving change that is already parked is not filed twice. A woken one
                // is filed again under its next missing dependency, replacing its old pending
                // entry.
                if (woken || !pending.contains(h)) {
                    waiting_on.emplace(*missing, h);
                    pending.insert_or_assign(h, std::move(d));
                }
                continue;
            }
            pending.erase(h);
            apply_ops(d.change, d.ops);
            record(std::move(d.change));
            ++applied;
            // Example: B depends on A and arrives first, so it is parked under A. When A arrives
            // it is applied, B is woken from pending, finds every dependency present and is
            // applied, and the call returns 2.
            auto [b, e] = waiting_on.equal_range(h);
            for (auto it = b; it != e; ++it) {
                auto p = pending.find(it->second);
                // The woken change is copied from pending, and the pending entry stays until the
                // change is applied or filed again.
                if (p != pending.end()) ready.emplace_back(p->second, true);
            }
            waiting_on.erase(h);
        }
        return applied;
    }

    // ---------------------------------------------------------------- snapshots
    // The state itself, the clock and heads it covers, where each log continues after it,
    // and the changes still waiting for others. Every element and tombstone is kept, so a
    // change made concurrently with anything covered still finds what it refers to.
    std::vector<std::uint8_t> snapshot(const std::map<ActorId, std::uint64_t>& log_offsets) const {
        // Actor ids are written once, in a table, and referred to by index. idx() numbers them in
        // order of first use, and the table is written ahead of the body in the payload.
        std::vector<ActorId> actors;
        std::map<ActorId, std::uint64_t> index;
        std::vector<std::uint8_t> body;
        auto idx = [&](const ActorId& a) {
            auto [it, fresh] = index.emplace(a, actors.size());
            if (fresh) actors.push_back(a);
            return it->second;
        };
        auto opid = [&](const OpId& id) {
            // Counter 0 (ROOT, or the head of a list) is written without an actor index; restore
            // mirrors this.
            detail::put_varint(body, id.counter);
            if (id.counter != 0) detail::put_varint(body, idx(id.actor));
        };
        auto value = [&](const Value& v) {
            if (const auto* sc = std::get_if<Scalar>(&v)) {
                detail::write_scalar(body, *sc);
            } else {
                const auto& ref = std::get<ObjectRef>(v);
                // Tag 6 marks an object reference. restore treats any value starting with byte 6
                // as a reference, so no scalar encoding may begin with 6.
                body.push_back(6);
                opid(ref.id);
                body.push_back(static_cast<std::uint8_t>(ref.type));
            }
        };
        auto reg = [&](const Register& r) {
            // A count, then (op id, value) per entry, winner first as the register holds them.
            detail::put_varint(body, r.size());
            for (const RegEntry& e : r) {
                opid(e.op);
                value(e.value);
            }
        };
        // Clock: each actor's latest seq and the byte offset where its log continues. 0 means no
        // offset is known, and restore leaves those out.
        detail::put_varint(body, last_seq.size());
        for (const auto& [a, s] : last_seq) {
            detail::put_varint(body, idx(a));
            detail::put_varint(body, s);
            auto off = log_offsets.find(a);
            detail::put_varint(body, off == log_offsets.end() ? 0 : off->second);
        }
        // Heads are written with their DepRefs, so the first change made after a restore still
        // carries them.
        detail::put_varint(body, heads.size());
        for (const auto& [h, ref] : heads) {
            body.insert(body.end(), h.begin(), h.end());
            detail::put_varint(body, idx(ref.actor));
            detail::put_varint(body, ref.seq);
        }
        detail::put_varint(body, genesis_applied.size());
        for (const ChangeHash& h : genesis_applied) body.insert(body.end(), h.begin(), h.end());
        // Restored so new ids stay above every counter the snapshot covers.
        detail::put_varint(body, max_op);
        detail::put_varint(body, objects.size());
        // Every object is written, tombstones and unreachable objects included, so a change made
        // concurrently with anything covered still finds its target.
        for (const auto& [id, obj] : objects) {
            opid(id);
            body.push_back(static_cast<std::uint8_t>(type_of(obj)));
            if (const auto* m = std::get_if<MapObj>(&obj)) {
                detail::put_varint(body, m->entries.size());
                for (const auto& [k, r] : m->entries) {
                    detail::write_string(body, k);
                    reg(r);
                }
            } else if (const auto* l = std::get_if<Sequence<ListElem>>(&obj)) {
                detail::put_varint(body, l->size());
                l->for_each([&](const ListElem& e) {
                    opid(e.id);
                    reg(e.reg);
                });
            } else {
                // Runs of consecutive ids of one actor: typing makes long ones.
                const auto& t = std::get<Sequence<TextElem>>(obj);
                std::vector<const TextElem*> all;
                all.reserve(t.size());
                t.for_each([&](const TextElem& e) { all.push_back(&e); });
                // Runs are counted first because the count precedes them in the output.
                std::size_t runs = 0;
                for (std::size_t i = 0; i < all.size(); ++i)
                    if (i == 0 || all[i]->id.actor != all[i - 1]->id.actor || all[i]->id.counter != all[i - 1]->id.counter + 1)
                        ++runs;
                detail::put_varint(body, runs);
                // Each run is its first id, its length, then per character (code point << 1) |
                // alive. Example: actor X types "ab" as counters 10 and 11, then deletes b: one
                // run with id (10, X), length 2, values 195 (0x61 * 2 + 1) and 196 (0x62 * 2).
                for (std::size_t i = 0; i < all.size();) {
                    std::size_t j = i + 1;
                    while (j < all.size() && all[j]->id.actor == all[i]->id.actor &&
                           all[j]->id.counter == all[j - 1]->id.counter + 1)
                        ++j;
                    opid(all[i]->id);
                    detail::put_varint(body, j - i);
                    for (std::size_t k = i; k < j; ++k)
                        detail::put_varint(body, (static_cast<std::uint64_t>(all[k]->ch) << 1) | (all[k]->alive ? 1 : 0));
                    i = j;
                }
            }
        }
        // Parked changes are stored as their raw encodings; restore decodes them again and passes
        // them to receive.
        detail::put_varint(body, pending.size());
        for (const auto& [h, d] : pending) {
            detail::put_varint(body, d.change.bytes.size());
            body.insert(body.end(), d.change.bytes.begin(), d.change.bytes.end());
        }

        // Payload: version byte, actor table, body. The table comes first although it is built
        // last, because the body refers to its indexes.
        std::vector<std::uint8_t> payload;
        payload.reserve(body.size() + 16 * actors.size() + 16);
        payload.push_back(SNAPSHOT_VERSION);
        detail::put_varint(payload, actors.size());
        for (const ActorId& a : actors) payload.insert(payload.end(), a.begin(), a.end());
        payload.insert(payload.end(), body.begin(), body.end());

        // File: magic, payload length, SHA-256 of the payload, payload. restore demands that the
        // length equal exactly the bytes that follow.
        std::vector<std::uint8_t> out(std::begin(STATE_MAGIC), std::end(STATE_MAGIC));
        detail::put_varint(out, payload.size());
        ChangeHash sum = detail::sha256(payload);
        out.insert(out.end(), sum.begin(), sum.end());
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }

    // Called after a failed restore, so the next snapshot or the logs start from an empty root.
    // History, by_hash, warnings, the actor and seq are left as they are.
    void clear_state() {
        objects.clear();
        objects.emplace(ROOT, MapObj{});
        last_seq.clear();
        genesis_applied.clear();
        heads.clear();
        pending.clear();
        waiting_on.clear();
        max_op = 0;
    }

    // Fills a fresh document from a snapshot; `log_offsets` gets where each log continues.
    std::expected<void, std::string> restore(std::span<const std::uint8_t> file,
                                             std::map<ActorId, std::uint64_t>* log_offsets) {
        detail::Reader head{file};
        auto magic = head.take(sizeof STATE_MAGIC);
        if (!head.ok || !std::equal(magic.begin(), magic.end(), STATE_MAGIC)) return std::unexpected("not a document snapshot");
        std::uint64_t len = head.varint();
        auto sum = head.take(32);
        // The length must equal the remaining bytes exactly, so extra trailing bytes are refused
        // as well.
        if (!head.ok || len != head.remaining()) return std::unexpected("truncated document snapshot");
        auto payload = head.take(len);
        if (!std::equal(sum.begin(), sum.end(), detail::sha256(payload).begin()))
            return std::unexpected("document snapshot fails its checksum");
        detail::Reader r{payload};
        std::uint8_t version = r.byte();
        if (version != SNAPSHOT_VERSION)
            return std::unexpected("document snapshot of an unknown version (" + std::to_string(version) + ")");
        std::uint64_t n_actors = r.varint();
        // Each actor needs 16 bytes, so a count the remaining bytes cannot hold is refused before
        // the vector is sized from it.
        if (!r.ok || n_actors > r.remaining() / 16) return std::unexpected("corrupt document snapshot");
        std::vector<ActorId> actors(n_actors);
        for (auto& a : actors) {
            auto b = r.take(16);
            std::copy(b.begin(), b.end(), a.begin());
        }
        // A bad actor index clears r.ok and leaves the zero actor. Callers look at r.ok afterwards
        // instead of after each id.
        auto opid = [&](OpId& id) {
            id.counter = r.varint();
            id.actor = ActorId{};
            if (id.counter == 0) return;
            std::uint64_t i = r.varint();
            if (i >= actors.size()) r.ok = false;
            else id.actor = actors[i];
        };
        auto value = [&]() -> Value {
            // Peeks for the reference tag without consuming it, so a scalar is read from its own
            // first byte.
            if (r.pos < r.data.size() && r.data[r.pos] == 6) {
                r.byte();
                ObjectRef ref;
                opid(ref.id);
                std::uint8_t t = r.byte();
                if (t > 2) r.ok = false;
                ref.type = static_cast<ObjType>(t);
                return ref;
            }
            auto sc = detail::read_scalar(r);
            if (!sc) r.ok = false;
            return sc.value_or(Scalar{});
        };
        auto reg = [&](Register& out) {
            std::uint64_t n = r.varint();
            // Each entry takes at least one byte, so a count larger than the remaining bytes is
            // refused at once.
            if (n > r.remaining()) {
                r.ok = false;
                return;
            }
            for (std::uint64_t i = 0; i < n && r.ok; ++i) {
                RegEntry e;
                opid(e.op);
                e.value = value();
                out.push_back(std::move(e));
            }
        };
        auto bad = [] { return std::unexpected(std::string("corrupt document snapshot")); };

        std::uint64_t n_clock = r.varint();
        // Counts are bounded by the remaining bytes before they drive the loops.
        if (!r.ok || n_clock > r.remaining()) return bad();
        for (std::uint64_t i = 0; i < n_clock; ++i) {
            std::uint64_t a = r.varint();
            std::uint64_t s = r.varint();
            std::uint64_t off = r.varint();
            if (!r.ok || a >= actors.size()) return bad();
            last_seq[actors[a]] = s;
            // Zero offsets are left out of log_offsets.
            if (log_offsets && off != 0) (*log_offsets)[actors[a]] = off;
        }
        std::uint64_t n_heads = r.varint();
        if (!r.ok || n_heads > r.remaining() / 32) return bad();
        for (std::uint64_t i = 0; i < n_heads; ++i) {
            ChangeHash h{};
            auto b = r.take(32);
            std::copy(b.begin(), b.end(), h.begin());
            std::uint64_t a = r.varint();
            std::uint64_t sq = r.varint();
            if (!r.ok || a >= actors.size()) return bad();
            heads[h] = detail::DepRef{actors[a], sq};
        }
        std::uint64_t n_genesis = r.varint();
        if (!r.ok || n_genesis > r.remaining() / 32) return bad();
        for (std::uint64_t i = 0; i < n_genesis; ++i) {
            ChangeHash h{};
            auto b = r.take(32);
            std::copy(b.begin(), b.end(), h.begin());
            genesis_applied.insert(h);
        }
        max_op = r.varint();
        std::uint64_t n_objects = r.varint();
        if (!r.ok || n_objects > r.remaining()) return bad();
        // The constructor's empty root goes too: the snapshot must supply ROOT itself, which is
        // checked after the loop.
        objects.clear();
        for (std::uint64_t i = 0; i < n_objects && r.ok; ++i) {
            ObjId id;
            opid(id);
            std::uint8_t type = r.byte();
            std::uint64_t n = r.varint();
            if (!r.ok || n > r.remaining()) return bad();
            if (type == static_cast<std::uint8_t>(ObjType::Map)) {
                MapObj m;
                for (std::uint64_t k = 0; k < n && r.ok; ++k) {
                    std::uint64_t klen = r.varint();
                    auto kb = r.take(klen);
                    // A key that appears twice adds its entries to the same register.
                    Register& rg = m.entries[std::string(kb.begin(), kb.end())];
                    reg(rg);
                }
                objects.emplace(id, std::move(m));
            } else if (type == static_cast<std::uint8_t>(ObjType::List)) {
                std::vector<ListElem> elems;
                for (std::uint64_t k = 0; k < n && r.ok; ++k) {
                    ListElem e;
                    opid(e.id);
                    reg(e.reg);
                    elems.push_back(std::move(e));
                }
                Sequence<ListElem> l;
                // Elements are handed over in stored order, which is their order in the list.
                l.assign(std::move(elems));
                objects.emplace(id, std::move(l));
            } else if (type == static_cast<std::uint8_t>(ObjType::Text)) {
                std::vector<TextElem> elems;
                for (std::uint64_t k = 0; k < n && r.ok; ++k) {
                    OpId first;
                    opid(first);
                    std::uint64_t run = r.varint();
                    if (!r.ok || run > r.remaining()) return bad();
                    // A run's counters follow its first id: first.counter + j.
                    for (std::uint64_t j = 0; j < run; ++j) {
                        std::uint64_t v = r.varint();
                        auto ch = static_cast<char32_t>(v >> 1);
                        // A code point above U+10FFFF clears r.ok, and the check after the loop
                        // refuses the snapshot.
                        if (ch > 0x10FFFF) r.ok = false;
                        elems.push_back(TextElem{OpId{first.counter + j, first.actor}, ch, (v & 1) != 0});
                    }
                }
                Sequence<TextElem> t;
                t.assign(std::move(elems));
                objects.emplace(id, std::move(t));
            } else {
                return bad();
            }
        }
        if (!r.ok || !objects.contains(ROOT)) return bad();
        std::uint64_t n_pending = r.varint();
        if (!r.ok || n_pending > r.remaining()) return bad();
        std::vector<detail::DecodedChange> waiting;
        for (std::uint64_t i = 0; i < n_pending; ++i) {
            std::uint64_t clen = r.varint();
            auto cb = r.take(clen);
            if (!r.ok) return bad();
            auto d = detail::decode_change_full(cb);
            if (!d) return std::unexpected("corrupt document snapshot: " + d.error());
            waiting.push_back(std::move(*d));
        }
        // Trailing bytes after the last pending change make the snapshot corrupt.
        if (!r.ok || r.remaining() != 0) return bad();
        // The waiting changes go through receive again: each one is parked once more, or applied
        // if the restored state already holds what it needs.
        receive(std::move(waiting));
        return {};
    }

    // ---------------------------------------------------------------- local writes
    void begin() {
        txn_open = true;
        // The first op of the transaction gets the next counter above everything seen.
        txn_start = max_op + 1;
        txn.clear();
        undo.clear();
    }

    void take_back(UndoKey& u) {
        auto* m = std::get_if<MapObj>(object(u.obj));
        if (!m) return;
        // Either the register is put back or the key is removed, depending on whether it existed
        // before the op.
        if (u.old) m->entries[u.key] = std::move(*u.old);
        else m->entries.erase(u.key);
    }
    void take_back(UndoElem& u) {
        auto* l = std::get_if<Sequence<ListElem>>(object(u.obj));
        if (!l) return;
        if (auto pos = l->find(u.elem)) {
            bool was = l->at(*pos).visible();
            // The sequence is told the element's visibility before the restore so its counts stay
            // right.
            l->at(*pos).reg = std::move(u.old);
            l->visibility_changed(*pos, was);
        }
    }
    void take_back(UndoInsert& u) {
        ObjectBody* b = object(u.obj);
        if (auto* l = b ? std::get_if<Sequence<ListElem>>(b) : nullptr)
            for (const OpId& e : u.elems) l->erase(e);
        if (auto* t = b ? std::get_if<Sequence<TextElem>>(b) : nullptr)
            for (const OpId& e : u.elems) t->erase(e);
    }
    void take_back(UndoDelete& u) {
        auto* t = std::get_if<Sequence<TextElem>>(object(u.obj));
        if (!t) return;
        for (const OpId& e : u.elems) {
            if (auto pos = t->find(e)) {
                // Tombstoned characters come back alive, and the sequence is told they were
                // hidden.
                t->at(*pos).alive = true;
                t->visibility_changed(*pos, false);
            }
        }
    }
    // Drops an object created in the transaction. Its parent's entry is restored by an earlier
    // undo entry, because rollback runs newest first.
    void take_back(UndoMake& u) { objects.erase(u.id); }

    // Adds a local operation: applied now, recorded into the open transaction.
    OpId local(const Op& op) {
        // The id is max_op + 1, and apply_op raises max_op to it, so the next local op gets the
        // next counter. recording is on only for this call, so only local ops push undo entries.
        OpId id{max_op + 1, actor};
        recording = true;
        apply_op(id, op);
        recording = false;
        txn.add(op, id);
        return id;
    }

    // Records a local operation whose effect the caller applies itself.
    OpId local_recorded(const Op& op) {
        // The op is not applied here, so the counter is raised directly. The caller must change
        // the sequence and push the undo entry and patch itself, as splice does.
        OpId id{++max_op, actor};
        txn.add(op, id);
        return id;
    }

    // When the transaction holds ops, builds the change with seq + 1, start_op txn_start, every
    // current head as a dependency with its DepRef, and time 0 for genesis so its bytes are the
    // same on every replica. txn.finish encodes and hashes it. A storage failure still records the
    // change in memory and returns an error; an empty transaction gives nullopt.
    std::expected<std::optional<ChangeHash>, std::string> commit() {
        txn_open = false;
        undo.clear();
        std::expected<std::optional<ChangeHash>, std::string> result{std::nullopt};
        if (txn.count() != 0) {
            Change c;
            c.actor = actor;
            c.seq = seq + 1;
            c.start_op = txn_start;
            c.time_ms = genesis ? 0 : now_ms();
            std::vector<detail::DepRef> refs;
            for (const auto& [h, ref] : heads) {
                c.deps.push_back(h);
                refs.push_back(ref);
            }
            txn.finish(c, refs);
            txn.clear();
            result = c.hash;
            if (storage) {
                if (auto stored = storage->append(c); !stored)
                    result = std::unexpected("change kept in memory but not stored: " + stored.error());
            }
            record(std::move(c));
        }
        // Runs after record, so changes deferred during the transaction see the local change as
        // present.
        flush_deferred();
        return result;
    }

    // Takes back the open transaction's operations, newest first: the cost follows the
    // transaction, not the document.
    void rollback() {
        // max_op goes back to just below txn_start, so the next transaction reuses the taken-back
        // counters. The recorded patches describe writes that no longer exist and are replaced by
        // one Reset of ROOT. A transaction that wrote nothing only clears its undo list.
        txn_open = false;
        if (txn.count() != 0) {
            txn.clear();
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) std::visit([&](auto& u) { take_back(u); }, *it);
            max_op = txn_start - 1;
            if (patches_on) {
                Patch p;
                p.kind = Patch::Kind::Reset;
                p.obj = ROOT;
                patches.assign(1, p);
            }
        }
        undo.clear();
        flush_deferred();
    }

    void flush_deferred() {
        // deferred is emptied before receive runs, so the queue starts empty again.
        if (deferred.empty()) return;
        auto d = std::move(deferred);
        deferred.clear();
        receive(std::move(d));
    }

    // Runs one write as its own change unless a transaction is open.
    template <class F>
    auto write(F&& f) -> decltype(f()) {
        // When no transaction is open, the write gets one of its own. A commit error is returned
        // only when the write itself succeeded, so the write's own error wins. Example: put on an
        // unknown object fails, commits an empty transaction and returns "no such object".
        bool own = !txn_open;
        if (own) begin();
        auto r = f();
        if (own) {
            auto c = commit();
            if (!c && r) return std::unexpected(c.error());
        }
        return r;
    }

    // ---------------------------------------------------------------- helpers for writes
    // The object's body when it has kind T, else nullptr.
    template <class T>
    const T* find_as(const ObjId& id) const {
        const ObjectBody* b = object(id);
        return b ? std::get_if<T>(b) : nullptr;
    }

    template <class T>
    std::expected<T*, std::string> writable(const ObjId& id, const char* refusal) {
        ObjectBody* b = object(id);
        if (!b) return std::unexpected("no such object");
        auto* t = std::get_if<T>(b);
        if (!t) return std::unexpected(refusal);
        return t;
    }
    auto map_obj(const ObjId& id) { return writable<MapObj>(id, "object is not a map"); }
    auto list_obj(const ObjId& id) { return writable<Sequence<ListElem>>(id, "object is not a list"); }
    auto text_obj(const ObjId& id) { return writable<Sequence<TextElem>>(id, "object is not a text"); }

    // Every current entry, so a write supersedes all the concurrent values it saw.
    static std::vector<OpId> preds(const Register& reg) {
        std::vector<OpId> out;
        for (const auto& e : reg) out.push_back(e.op);
        return out;
    }

    std::expected<OpId, std::string> map_write(const ObjId& obj, std::string_view key, OpAction action, Scalar v) {
        auto m = map_obj(obj);
        if (!m) return std::unexpected(m.error());
        Op op;
        op.action = action;
        op.obj = obj;
        op.key = std::string(key);
        // The key's current entries become the op's predecessors.
        if (auto it = (*m)->entries.find(key); it != (*m)->entries.end()) op.pred = preds(it->second);
        // Deleting an absent key succeeds as a no-op: the zero id is returned and no op is made,
        // so the change stays empty.
        if (action == OpAction::Delete && op.pred.empty()) return OpId{};
        op.value = std::move(v);
        return local(std::move(op));
    }

    std::expected<OpId, std::string> list_write(const ObjId& obj, std::size_t index, OpAction action, Scalar v) {
        auto l = list_obj(obj);
        if (!l) return std::unexpected(l.error());
        // The element is the visible one at `index`, named by its id, with its register entries as
        // predecessors.
        auto pos = (*l)->find_visible(index);
        if (!pos) return std::unexpected("index out of range");
        Op op;
        op.action = action;
        op.obj = obj;
        op.by_key = false;
        op.elem = (*l)->at(*pos).id;
        op.pred = preds((*l)->at(*pos).reg);
        op.value = std::move(v);
        return local(std::move(op));
    }

    std::expected<OpId, std::string> list_insert(const ObjId& obj, std::size_t index, OpAction action, Scalar v) {
        auto l = list_obj(obj);
        if (!l) return std::unexpected(l.error());
        // index == visible_count appends. The op names the visible element before the index; the
        // zero id, at index 0, means the head. Example: in [a, b], index 1 is inserted after a.
        if (index > (*l)->visible_count()) return std::unexpected("index out of range");
        Op op;
        op.action = action;
        op.obj = obj;
        op.by_key = false;
        op.insert = true;
        if (index > 0) op.elem = (*l)->at(*(*l)->find_visible(index - 1)).id;
        op.value = std::move(v);
        return local(std::move(op));
    }

    // Direct splice: walks the deleted range once and inserts the new characters as one
    // run, so its cost follows the size of the edit, not of the text.
    WriteResult splice(const ObjId& obj, std::size_t pos, std::size_t del, std::string_view insert) {
        // Checks the text, the UTF-8 and the range before making any op, so a refused splice
        // writes nothing.
        auto t = text_obj(obj);
        if (!t) return std::unexpected(t.error());
        Sequence<TextElem>& seq = **t;
        auto cps = detail::decode_utf8(insert);
        if (!cps) return std::unexpected("inserted text is not valid UTF-8");
        // del is compared with count - pos, so a huge del cannot wrap pos + del around.
        if (pos > seq.visible_count() || del > seq.visible_count() - pos)
            return std::unexpected("splice out of range");
        if (del > 0) {
            auto p = *seq.find_visible(pos);
            Op op;
            op.action = OpAction::Delete;
            op.obj = obj;
            op.by_key = false;
            UndoDelete gone{obj, {}};
            gone.elems.reserve(del);
            // Walks from the first visible character at pos, skipping tombstones, until del
            // visible characters are deleted. Each delete op names the character itself as elem
            // and pred. The sequence is changed here directly, so one undo entry and one Delete
            // patch cover the whole range. Example: "abcdef" with pos 2 and del 3 deletes c, d and
            // e and reports Delete {2, 3}.
            for (std::size_t left = del; left > 0; p = seq.next(p)) {
                TextElem& e = seq.at(p);
                if (!e.alive) continue;
                op.elem = e.id;
                op.pred.assign(1, e.id);
                local_recorded(op);
                gone.elems.push_back(e.id);
                e.alive = false;
                seq.visibility_changed(p, true);
                --left;
            }
            undo.push_back(std::move(gone));
            if (patches_on) patch_at(Patch::Kind::Delete, obj, pos, del);
        }
        if (!cps->empty()) {
            // The new characters form a chain: the first goes after the visible character before
            // pos (or at the head), and each later one after the one before it, so other replicas
            // rebuild the same order. Example: inserting "xy" at 1 in "ab" puts x after a and y
            // after x.
            std::optional<OpId> after;
            if (pos > 0) after = seq.at(*seq.find_visible(pos - 1)).id;
            Op op;
            op.action = OpAction::Put;
            op.obj = obj;
            op.by_key = false;
            op.insert = true;
            op.elem = after.value_or(OpId{});
            std::vector<TextElem> run;
            run.reserve(cps->size());
            for (char32_t ch : *cps) {
                op.value = detail::encode_utf8(ch);
                OpId id = local_recorded(op);
                run.push_back(TextElem{id, ch, true});
                op.elem = id;
            }
            UndoInsert made{obj, {}};
            made.elems.reserve(run.size());
            for (const TextElem& e : run) made.elems.push_back(e.id);
            undo.push_back(std::move(made));
            // The sequence gets the whole run in one call once every op of the run is recorded.
            seq.insert_run_after(after, std::move(run));
            if (patches_on) patch_at(Patch::Kind::Insert, obj, pos, cps->size());
        }
        return {};
    }
};

// ==================================================================== Document

Document::Document() : Document(random_actor()) {}
Document::Document(const ActorId& actor) : impl_(std::make_unique<Impl>(actor)) {}
// Used by apply_genesis and the persist layer to wrap an Impl they built.
Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

const ActorId& Document::actor() const { return impl_->actor; }

// Sorted because heads is a std::map.
std::vector<ChangeHash> Document::heads() const {
    std::vector<ChangeHash> out;
    for (const auto& [h, ref] : impl_->heads) out.push_back(h);
    return out;
}

std::optional<ObjType> Document::object_type(const ObjId& obj) const {
    const ObjectBody* b = impl_->object(obj);
    if (!b) return std::nullopt;
    return type_of(*b);
}

std::optional<Value> Document::get(const ObjId& map, std::string_view key) const {
    const auto* m = impl_->find_as<MapObj>(map);
    if (!m) return std::nullopt;
    auto it = m->entries.find(key);
    // front() is the winner of concurrent values.
    if (it == m->entries.end() || it->second.empty()) return std::nullopt;
    return it->second.front().value;
}

std::optional<Value> Document::get(const ObjId& list, std::size_t index) const {
    const auto* l = impl_->find_as<Sequence<ListElem>>(list);
    if (!l) return std::nullopt;
    auto pos = l->find_visible(index);
    if (!pos) return std::nullopt;
    // A visible element always has a non-empty register, so front() is there.
    return l->at(*pos).reg.front().value;
}

std::vector<Value> Document::get_all(const ObjId& map, std::string_view key) const {
    std::vector<Value> out;
    const auto* m = impl_->find_as<MapObj>(map);
    if (!m) return out;
    auto it = m->entries.find(key);
    if (it == m->entries.end()) return out;
    // In register order: winner first, then the rest by descending op id.
    for (const auto& e : it->second) out.push_back(e.value);
    return out;
}

std::vector<std::string> Document::keys(const ObjId& map) const {
    std::vector<std::string> out;
    const auto* m = impl_->find_as<MapObj>(map);
    if (!m) return out;
    for (const auto& [k, reg] : m->entries)
        if (!reg.empty()) out.push_back(k);
    return out;
}

std::size_t Document::length(const ObjId& obj) const {
    const ObjectBody* b = impl_->object(obj);
    if (!b) return 0;
    if (const auto* l = std::get_if<Sequence<ListElem>>(b)) return l->visible_count();
    if (const auto* t = std::get_if<Sequence<TextElem>>(b)) return t->visible_count();
    return 0;
}

std::string Document::text(const ObjId& text) const {
    std::string out;
    const auto* t = impl_->find_as<Sequence<TextElem>>(text);
    if (!t) return out;
    // The visible count is a lower bound on the UTF-8 size, one byte per character.
    out.reserve(t->visible_count());
    t->for_each([&](const TextElem& e) {
        if (e.alive) detail::append_utf8(out, e.ch);
    });
    return out;
}

WriteResult Document::put(const ObjId& map, std::string_view key, Scalar value) {
    return impl_->write([&]() -> WriteResult {
        auto r = impl_->map_write(map, key, OpAction::Put, std::move(value));
        if (!r) return std::unexpected(r.error());
        return {};
    });
}

WriteResult Document::put(const ObjId& list, std::size_t index, Scalar value) {
    return impl_->write([&]() -> WriteResult {
        auto r = impl_->list_write(list, index, OpAction::Put, std::move(value));
        if (!r) return std::unexpected(r.error());
        return {};
    });
}

namespace {
OpAction make_action(ObjType t) {
    switch (t) {
        case ObjType::Map: return OpAction::MakeMap;
        case ObjType::List: return OpAction::MakeList;
        case ObjType::Text: return OpAction::MakeText;
    }
    return OpAction::MakeMap;
}
}  // namespace

std::expected<ObjId, std::string> Document::put_object(const ObjId& map, std::string_view key, ObjType type) {
    // The make op's id is the new object's id. The Null value is unused because value_of_op turns
    // the make into an object reference.
    return impl_->write([&] { return impl_->map_write(map, key, make_action(type), Null{}); });
}

std::expected<ObjId, std::string> Document::put_object(const ObjId& list, std::size_t index, ObjType type) {
    return impl_->write([&] { return impl_->list_write(list, index, make_action(type), Null{}); });
}

WriteResult Document::insert(const ObjId& list, std::size_t index, Scalar value) {
    return impl_->write([&]() -> WriteResult {
        auto r = impl_->list_insert(list, index, OpAction::Put, std::move(value));
        if (!r) return std::unexpected(r.error());
        return {};
    });
}

std::expected<ObjId, std::string> Document::insert_object(const ObjId& list, std::size_t index, ObjType type) {
    return impl_->write([&] { return impl_->list_insert(list, index, make_action(type), Null{}); });
}

WriteResult Document::delete_key(const ObjId& map, std::string_view key) {
    return impl_->write([&]() -> WriteResult {
        // Deleting an absent key succeeds and commits nothing.
        auto r = impl_->map_write(map, key, OpAction::Delete, Null{});
        if (!r) return std::unexpected(r.error());
        return {};
    });
}

WriteResult Document::delete_index(const ObjId& list, std::size_t index) {
    return impl_->write([&]() -> WriteResult {
        // An index with no visible element is refused with "index out of range".
        auto r = impl_->list_write(list, index, OpAction::Delete, Null{});
        if (!r) return std::unexpected(r.error());
        return {};
    });
}

WriteResult Document::splice_text(const ObjId& text, std::size_t pos, std::size_t del, std::string_view insert) {
    // An empty splice still reports an unknown or wrong-kind object, but opens no transaction.
    if (del == 0 && insert.empty()) {
        if (auto t = impl_->text_obj(text); !t) return std::unexpected(t.error());
        return {};
    }
    return impl_->write([&] { return impl_->splice(text, pos, del, insert); });
}

WriteResult Document::splice_text_diffed(const ObjId& text, std::string_view new_text) {
    if (auto t = impl_->text_obj(text); !t) return std::unexpected(t.error());
    auto next = detail::decode_utf8(new_text);
    if (!next) return std::unexpected("inserted text is not valid UTF-8");
    std::string current_utf8 = this->text(text);
    auto current = detail::decode_utf8(current_utf8).value_or(std::u32string{});
    // Example: "hello" to "help!": the common prefix is 3 ("hel") and the suffix is 0 ('o' differs
    // from '!'), so 2 characters are deleted at 3 and "p!" is inserted.
    std::size_t prefix = 0;
    while (prefix < current.size() && prefix < next->size() && current[prefix] == (*next)[prefix]) ++prefix;
    std::size_t suffix = 0;
    // The suffix is bounded by what the prefix leaves, so the two never overlap. Example: "aa" to
    // "aaa" gives prefix 2 and suffix 0, so "a" is inserted at 2.
    while (suffix < current.size() - prefix && suffix < next->size() - prefix &&
           current[current.size() - 1 - suffix] == (*next)[next->size() - 1 - suffix])
        ++suffix;
    std::size_t del = current.size() - prefix - suffix;
    std::string ins;
    for (std::size_t i = prefix; i < next->size() - suffix; ++i) detail::append_utf8(ins, (*next)[i]);
    return splice_text(text, prefix, del, ins);
}

// Right gravity anchors to the character at pos, Left to the character before it, and a pos at the
// matching edge gives at_end with the zero element. Example: in "abc", pos 1 anchors to b (Right)
// or to a (Left).
std::optional<Cursor> Document::cursor_at(const ObjId& text, std::size_t pos, Gravity gravity) const {
    const auto* t = impl_->find_as<Sequence<TextElem>>(text);
    if (!t || pos > t->visible_count()) return std::nullopt;
    if (gravity == Gravity::Right) {
        if (pos == t->visible_count()) return Cursor{OpId{}, true, gravity};
        return Cursor{t->at(*t->find_visible(pos)).id, false, gravity};
    }
    if (pos == 0) return Cursor{OpId{}, true, gravity};
    return Cursor{t->at(*t->find_visible(pos - 1)).id, false, gravity};
}

std::optional<std::size_t> Document::cursor_position(const ObjId& text, const Cursor& cursor) const {
    const auto* t = impl_->find_as<Sequence<TextElem>>(text);
    if (!t) return std::nullopt;
    // An edge cursor follows its edge: the text's end for Right, 0 for Left.
    if (cursor.at_end) return cursor.gravity == Gravity::Right ? t->visible_count() : 0;
    auto pos = t->find(cursor.element);
    if (!pos) return std::nullopt;
    // A deleted character still marks where it was.
    std::size_t before = t->visible_before(*pos);
    // Right sits before its character; Left sits after it, but only while the character is still
    // visible. Example: a Left cursor on a in "abc" gives 1, and 0 once a is deleted.
    return cursor.gravity == Gravity::Left && t->at(*pos).visible() ? before + 1 : before;
}

std::string Document::text_range(const ObjId& text, std::size_t index, std::size_t count) const {
    std::string out;
    const auto* t = impl_->find_as<Sequence<TextElem>>(text);
    // An index at or past the end, or a zero count, gives an empty string.
    if (!t || index >= t->visible_count() || count == 0) return out;
    // Walks from the visible character at index, skipping tombstones, until count characters are
    // copied or the text ends.
    for (auto p = *t->find_visible(index); count > 0 && !t->at_end(p); p = t->next(p)) {
        const TextElem& e = t->at(p);
        if (!e.alive) continue;
        detail::append_utf8(out, e.ch);
        --count;
    }
    return out;
}

std::optional<std::size_t> Document::byte_offset(const ObjId& text, std::size_t index) const {
    const auto* t = impl_->find_as<Sequence<TextElem>>(text);
    if (!t || index > t->visible_count()) return std::nullopt;
    // Example: in "zü!", index 2 gives 3 (1 byte for z plus 2 for ü), and index 3, the end, gives
    // the total of 4.
    if (index == t->visible_count()) return t->totals().bytes;
    return t->totals_before(*t->find_visible(index)).bytes;
}

std::optional<std::size_t> Document::index_of_byte(const ObjId& text, std::size_t byte) const {
    const auto* t = impl_->find_as<Sequence<TextElem>>(text);
    if (!t) return std::nullopt;
    // Finds the character where the running byte count passes `byte`. byte is valid only when it
    // equals the bytes before that character, or the total at the end; any other value falls
    // inside a character.
    auto [pos, before] = t->seek([&](const auto& totals) { return totals.bytes > byte; });
    if (t->at_end(pos)) {
        if (before.bytes == byte) return before.visible;
        return std::nullopt;
    }
    if (before.bytes != byte) return std::nullopt;
    return before.visible;
}

namespace {
// Index of the first character of line `line` (> 0): just after its preceding newline.
template <class S>
std::optional<std::size_t> line_start(const S& t, std::size_t line) {
    if (line == 0) return 0;
    auto [pos, before] = t.seek([&](const auto& totals) { return totals.newlines >= line; });
    if (t.at_end(pos)) return std::nullopt;
    return before.visible + 1;
}
}  // namespace

std::optional<LineCol> Document::line_col(const ObjId& text, std::size_t index) const {
    const auto* t = impl_->find_as<Sequence<TextElem>>(text);
    if (!t || index > t->visible_count()) return std::nullopt;
    auto before = index == t->visible_count() ? t->totals() : t->totals_before(*t->find_visible(index));
    std::size_t start = *line_start(*t, before.newlines);
    return LineCol{before.newlines, index - start};
}

std::optional<std::size_t> Document::index_of(const ObjId& text, LineCol at) const {
    const auto* t = impl_->find_as<Sequence<TextElem>>(text);
    if (!t) return std::nullopt;
    auto start = line_start(*t, at.line);
    if (!start) return std::nullopt;
    auto next = line_start(*t, at.line + 1);
    std::size_t end = next ? *next - 1 : t->visible_count();
    if (at.column > end - *start) return std::nullopt;
    return *start + at.column;
}

std::size_t Document::line_count(const ObjId& text) const {
    const auto* t = impl_->find_as<Sequence<TextElem>>(text);
    if (!t) return 0;
    // An empty text has one line.
    return t->totals().newlines + 1;
}

void Document::record_patches(bool on) {
    impl_->patches_on = on;
    // Turning recording off discards what was collected.
    if (!on) impl_->patches.clear();
}

std::vector<Patch> Document::take_patches() { return std::exchange(impl_->patches, {}); }

std::expected<bool, std::string> Document::apply_genesis(const std::function<void(Document&)>& build) {
    // Builds the change in a scratch document under GENESIS_ACTOR, with empty heads (so no
    // dependencies), time 0 and counters starting at 1, so every replica encodes the same bytes
    // and hash. A change already known returns false. Otherwise it goes through receive like a
    // remote change, with no dependencies, and is then stored; a storage failure leaves it applied
    // in memory and returns an error.
    if (impl_->txn_open) return std::unexpected("the genesis change cannot be applied inside a transaction");
    Document scratch(std::make_unique<Impl>(Impl::GenesisTag{}));
    scratch.begin_transaction();
    build(scratch);
    auto made = scratch.impl_->commit();
    // A build that writes nothing is refused.
    if (!made || !*made) return std::unexpected("the genesis change is empty");
    const Change& c = scratch.impl_->history.back();
    if (impl_->by_hash.contains(c.hash) || impl_->genesis_applied.contains(c.hash)) return false;
    auto decoded = detail::decode_change_full(c.bytes);
    if (!decoded) return std::unexpected("genesis change: " + decoded.error());
    impl_->receive({std::move(*decoded)});
    if (impl_->storage) {
        if (auto stored = impl_->storage->append(c); !stored)
            return std::unexpected("change kept in memory but not stored: " + stored.error());
    }
    return true;
}

void Document::begin_transaction() {
    // A nested begin is ignored: its writes join the transaction already open.
    if (!impl_->txn_open) impl_->begin();
}
bool Document::in_transaction() const { return impl_->txn_open; }
std::expected<std::optional<ChangeHash>, std::string> Document::commit() {
    // Committing with no open transaction succeeds with nullopt.
    if (!impl_->txn_open) return std::nullopt;
    return impl_->commit();
}
void Document::rollback() {
    if (impl_->txn_open) impl_->rollback();
}

// A copy of history: after a snapshot, only the changes write_snapshot kept.
std::vector<Change> Document::changes() const { return impl_->history; }

std::vector<Change> Document::changes_since(std::span<const ChangeHash> have) const {
    // Walks from the given hashes known here back through their dependencies, marking the causal
    // past of `have`, and returns the rest in applied order. Hashes unknown here are ignored.
    // Example: history A, B, C, where C depends on B and B on A: have {B} marks B and A and
    // returns [C].
    std::unordered_set<ChangeHash, detail::HashHash> seen;
    std::vector<ChangeHash> stack;
    for (const auto& h : have)
        if (impl_->by_hash.contains(h)) stack.push_back(h);
    while (!stack.empty()) {
        ChangeHash h = stack.back();
        stack.pop_back();
        if (!seen.insert(h).second) continue;
        const Change& c = impl_->history[impl_->by_hash.at(h)];
        for (const auto& d : c.deps) stack.push_back(d);
    }
    std::vector<Change> out;
    for (const Change& c : impl_->history)
        if (!seen.contains(c.hash)) out.push_back(c);
    return out;
}

std::optional<Change> Document::change(const ChangeHash& hash) const {
    auto it = impl_->by_hash.find(hash);
    if (it == impl_->by_hash.end()) return std::nullopt;
    return impl_->history[it->second];
}

std::size_t Document::apply_changes(std::span<const Change> changes) {
    std::vector<detail::DecodedChange> decoded;
    decoded.reserve(changes.size());
    for (const Change& c : changes) {
        // Each change is decoded again from its bytes, and it is dropped with a warning when the
        // hash found there differs from the hash it claims; no other field of the given Change is
        // used.
        auto d = detail::decode_change_full(c.bytes);
        if (!d || d->change.hash != c.hash) {
            impl_->warnings.push_back("dropped an undecodable change " + to_hex(c.hash));
            continue;
        }
        decoded.push_back(std::move(*d));
    }
    return impl_->receive(std::move(decoded));
}

std::size_t Document::pending_count() const { return impl_->pending.size(); }

// No log offsets are given, so every actor's offset is written as 0.
std::vector<std::uint8_t> Document::save() const { return impl_->snapshot({}); }

std::expected<Document, std::string> Document::load(std::span<const std::uint8_t> bytes) {
    // The compacted form is restored into a new document with a fresh actor.
    if (bytes.size() >= sizeof STATE_MAGIC && std::equal(std::begin(STATE_MAGIC), std::end(STATE_MAGIC), bytes.begin())) {
        Document doc;
        if (auto r = doc.impl_->restore(bytes, nullptr); !r) return std::unexpected(r.error());
        return doc;
    }
    if (bytes.size() < sizeof SNAPSHOT_MAGIC || !std::equal(std::begin(SNAPSHOT_MAGIC), std::end(SNAPSHOT_MAGIC), bytes.begin()))
        return std::unexpected("not a document snapshot");
    // The older form is the magic followed by length-prefixed change encodings; each is decoded
    // and they are received together.
    detail::Reader r{bytes, sizeof SNAPSHOT_MAGIC};
    std::vector<detail::DecodedChange> changes;
    while (r.remaining() > 0) {
        std::uint64_t len = r.varint();
        auto body = r.take(len);
        if (!r.ok) return std::unexpected("truncated document snapshot");
        auto c = detail::decode_change_full(body);
        if (!c) return std::unexpected("corrupt document snapshot: " + c.error());
        changes.push_back(std::move(*c));
    }
    Document doc;
    doc.impl_->receive(std::move(changes));
    // A change still waiting means the file lacks something it depends on.
    if (doc.pending_count() != 0) return std::unexpected("document snapshot is missing changes");
    return doc;
}

std::size_t Document::sync() {
    if (!impl_->storage) return 0;
    // Space may have been freed since a write failed: try again now and then.
    if (impl_->storage->unsaved() > 0 && !impl_->txn_open) {
        std::int64_t now = now_ms();
        if (now - impl_->last_flush_try_ms >= 1000) {
            impl_->last_flush_try_ms = now;
            (void)impl_->storage->flush();
        }
    }
    auto incoming = impl_->storage->poll(impl_->warnings);
    // Changes from other actors' logs go through receive, so anything arriving out of order waits
    // there. Compaction is considered afterwards.
    std::size_t applied = incoming.empty() ? 0 : impl_->receive(std::move(incoming));
    persist::Storage::compact_if_due(*this, false);
    return applied;
}

const std::vector<std::string>& Document::warnings() const { return impl_->warnings; }

std::expected<void, std::string> Document::write_snapshot() {
    Impl& d = *impl_;
    if (!d.storage) return std::unexpected("an in-memory document has no workspace to write a snapshot to");
    if (d.txn_open) return std::unexpected("a snapshot cannot be written inside a transaction");
    // Log offsets are taken before the snapshot is written, so the snapshot records where each log
    // continues. covered is the sum of every actor's latest seq.
    auto offsets = d.storage->log_offsets();
    std::uint64_t covered = 0;
    for (const auto& [a, s] : d.last_seq) covered += s;
    auto written = d.storage->write_snapshot(d.snapshot(offsets), covered);
    if (!written) return std::unexpected(written.error());
    // What the snapshot holds no longer needs to be in memory twice; our own unsaved
    // changes stay until they are in our log.
    std::vector<Change> keep;
    // Own changes are all kept while any local change is unsaved; every change of other actors is
    // dropped, so changes() and change() no longer return them.
    if (d.storage->unsaved() > 0)
        for (Change& c : d.history)
            if (c.actor == d.actor) keep.push_back(std::move(c));
    d.history = std::move(keep);
    d.by_hash.clear();
    // by_hash must follow history's new positions.
    for (std::size_t i = 0; i < d.history.size(); ++i) d.by_hash.emplace(d.history[i].hash, i);
    d.storage->retire(offsets);
    return {};
}

void persist::Storage::open_snapshot(Document& doc) {
    Document::Impl& d = *doc.impl_;
    // Snapshots are tried in the order storage lists them. The first that restores wins, and its
    // offsets tell storage where each log resumes. A failing one is cleared away with a warning,
    // and the next is tried.
    for (const auto& path : d.storage->snapshots()) {
        std::vector<std::uint8_t> bytes;
        {
            std::ifstream in(path, std::ios::binary);
            std::error_code ec;
            auto size = std::filesystem::file_size(path, ec);
            if (ec || !in) continue;
            bytes.resize(size);
            in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
            // A short read keeps only the bytes read, so restore's length check refuses the file.
            bytes.resize(static_cast<std::size_t>(in.gcount()));
        }
        std::map<ActorId, std::uint64_t> offsets;
        if (auto r = d.restore(bytes, &offsets); !r) {
            d.clear_state();
            d.warnings.push_back(path.string() + ": " + r.error() + "; using an older snapshot or the logs");
            continue;
        }
        d.storage->start_logs_at(offsets);
        return;
    }
}

void persist::Storage::compact_if_due(Document& doc, bool opening) {
    constexpr std::size_t SNAPSHOT_AFTER = 20'000;  // changes held since the last snapshot
    constexpr std::size_t MAX_FINISHED = 16;        // finished logs worth folding in
    constexpr std::int64_t MIN_INTERVAL_MS = 10'000;
    Document::Impl& d = *doc.impl_;
    if (!d.storage || d.txn_open) return;
    std::int64_t now = now_ms();
    // Opening skips the ten-second throttle.
    if (!opening && now - d.last_snapshot_try_ms < MIN_INTERVAL_MS) return;
    // Due when 20,000 changes are held, or, on opening, when 16 finished logs wait to be folded
    // in.
    bool due = d.history.size() >= SNAPSHOT_AFTER || (opening && d.storage->finished_logs() >= MAX_FINISHED);
    if (!due) return;
    // Set before the attempt, so a failing write is not tried again within the interval.
    d.last_snapshot_try_ms = now;
    if (auto r = doc.write_snapshot(); !r) d.warnings.push_back("snapshot not written: " + r.error());
}

Health Document::health() const {
    Health h;
    // held_back is the number of changes parked in pending.
    h.held_back = impl_->pending.size();
    if (impl_->storage) {
        h.damaged = impl_->storage->damage();
        h.unsaved = impl_->storage->unsaved();
    }
    // For each actor, the first of its changes that waiting changes name but nobody has.
    std::map<ActorId, std::uint64_t> first_missing;
    for (const auto& [hash, d] : impl_->pending) {
        for (std::size_t i = 0; i < d.change.deps.size(); ++i) {
            const ChangeHash& dep = d.change.deps[i];
            // A dependency that is itself pending is waiting too, so the gap lies further back and
            // is not reported here.
            if (impl_->by_hash.contains(dep) || impl_->pending.contains(dep)) continue;
            detail::DepRef ref = i < d.dep_refs.size() ? d.dep_refs[i] : detail::DepRef{};
            // An actor's changes form a chain: what is missing starts after the last one here.
            std::uint64_t from = 0;
            if (ref.actor != ActorId{}) {
                auto have = impl_->last_seq.find(ref.actor);
                from = have == impl_->last_seq.end() ? 1 : have->second + 1;
            }
            first_missing.emplace(ref.actor, from);
        }
    }
    for (const auto& [actor, seq] : first_missing) {
        MissingChanges m{actor, seq, {}};
        // A file is named only for a stored document and a known actor.
        if (impl_->storage && actor != ActorId{}) m.file = impl_->storage->log_path(actor).string();
        h.missing.push_back(std::move(m));
    }
    return h;
}

std::string Health::summary() const {
    std::string out;
    auto sentence = [&](const std::string& s) {
        if (!out.empty()) out += " ";
        out += s;
    };
    // Only the first missing entry is named, with a count of the others. Example: held_back 2 and
    // one entry with file "a.log" from change 4 gives "2 changes from other instances cannot be
    // applied: they need changes missing from a.log (from its change 4)."
    if (held_back > 0) {
        std::string s = std::to_string(held_back) + (held_back == 1 ? " change" : " changes") +
                        " from other instances cannot be applied: they need changes missing";
        if (!missing.empty()) {
            const MissingChanges& m = missing.front();
            s += " from " + (m.file.empty() ? std::string("another instance") : m.file);
            if (m.from_seq != 0) s += " (from its change " + std::to_string(m.from_seq) + ")";
            if (missing.size() > 1) s += " and " + std::to_string(missing.size() - 1) + " more";
        }
        sentence(s + ".");
    }
    for (const LogDamage& d : damaged)
        sentence(d.file + " is damaged from byte " + std::to_string(d.offset) + " (" + d.reason + ").");
    if (unsaved > 0)
        sentence(std::to_string(unsaved) + (unsaved == 1 ? " change is" : " changes are") + " not saved yet.");
    return out;
}

std::size_t Document::unsaved_count() const { return impl_->storage ? impl_->storage->unsaved() : 0; }

std::expected<void, std::string> Document::flush() {
    if (!impl_->storage) return {};
    return impl_->storage->flush();
}

int Document::watch_fd() const { return impl_->storage ? impl_->storage->watch_fd() : -1; }

void persist::Storage::attach(Document& doc, std::unique_ptr<Storage> storage) {
    Document::Impl* impl = doc.impl_.get();
    // Storage gets a callback that reads this document's own and genesis changes from history when
    // called. It captures the Impl pointer, which stays valid across Document moves because only
    // the unique_ptr moves.
    storage->set_own_changes([impl] {
        std::vector<Change> own;
        for (const Change& c : impl->history)
            if (c.actor == impl->actor || c.actor == GENESIS_ACTOR) own.push_back(c);
        return own;
    });
    impl->storage = std::move(storage);
}

}  // namespace vorn::doc
