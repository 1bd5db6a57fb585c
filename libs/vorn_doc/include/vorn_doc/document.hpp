#pragma once
// The replicated JSON document: a root map holding maps, lists, texts and scalars.
// Local writes become changes (one per transaction); changes from other replicas merge
// in any order and every replica that has seen the same changes reads the same content.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_doc/change.hpp"
#include "vorn_doc/types.hpp"

namespace vorn::doc {

namespace persist {
class Storage;
}

// Success or the reason a write was refused (unknown object, wrong kind, index out of range).
using WriteResult = std::expected<void, std::string>;

// A log that could not be read to its end; what follows `offset` in it is not used.
struct LogDamage {
    std::string file;
    std::uint64_t offset = 0;
    std::string reason;
};

// Changes of one actor that others depend on but this replica has not got: they were in a
// log that is damaged, cut short or gone, or that has not reached this machine yet.
struct MissingChanges {
    ActorId actor{};             // zero when the waiting changes do not say whose they are
    std::uint64_t from_seq = 0;  // the first missing change of that actor (0: unknown)
    std::string file;            // the log they belong in; empty for an in-memory document
};

// What this replica could not read, apply or store, for the application's status line.
struct Health {
    std::vector<LogDamage> damaged;
    std::vector<MissingChanges> missing;
    std::size_t held_back = 0;  // changes received but waiting for missing ones
    std::size_t unsaved = 0;    // local changes not yet durable on disk

    bool ok() const { return damaged.empty() && held_back == 0 && unsaved == 0; }
    // One line for the user, empty when ok().
    std::string summary() const;
};

// Which side an anchor keeps to when text is inserted exactly at it: Right moves along
// with the insertion (a caret after typing), Left stays before it.
enum class Gravity : std::uint8_t { Left, Right };

// A stable position in a text, followed through local and remote edits: Right gravity
// holds the character after the position, Left gravity the character before it.
struct Cursor {
    OpId element;
    bool at_end = false;  // at the edge: the end (Right gravity) or the start (Left gravity)
    Gravity gravity = Gravity::Right;
};

// 0-based line and column; the column counts Unicode scalar values from the line start.
struct LineCol {
    std::size_t line = 0;
    std::size_t column = 0;
    bool operator==(const LineCol&) const = default;
};

// One step of what changed. Applied in order to the content as it was, the steps give the
// content as it is: Insert/Delete name `count` elements (list) or scalar values (text) at
// `index`; Put names a map key or a list element whose value changed; Reset means the
// object (ROOT: the whole document) must be read again.
struct Patch {
    enum class Kind : std::uint8_t { Insert, Delete, Put, Reset };
    Kind kind = Kind::Put;
    ObjId obj;
    std::size_t index = 0;
    std::size_t count = 0;
    std::string key;

    bool operator==(const Patch&) const = default;
};

// The writer of the genesis change: every replica builds that change byte for byte alike.
inline constexpr ActorId GENESIS_ACTOR{};

class Document {
public:
    // An empty in-memory document written as a fresh random actor.
    Document();
    // Written as `actor`, unless another live document of this process already writes as
    // it (or it is GENESIS_ACTOR): then as a fresh actor, with a warning.
    explicit Document(const ActorId& actor);
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const ActorId& actor() const;
    // Hashes of the changes no other change depends on, sorted.
    std::vector<ChangeHash> heads() const;

    // --- reads: an unknown object or a key/index that holds nothing gives nullopt ---
    std::optional<ObjType> object_type(const ObjId& obj) const;
    std::optional<Value> get(const ObjId& map, std::string_view key) const;
    std::optional<Value> get(const ObjId& list, std::size_t index) const;
    // Every concurrent value of a key, winner first.
    std::vector<Value> get_all(const ObjId& map, std::string_view key) const;
    std::vector<std::string> keys(const ObjId& map) const;  // sorted
    // Elements of a list, or Unicode scalar values of a text; 0 for anything else.
    std::size_t length(const ObjId& obj) const;
    // The text's content as UTF-8; empty when `obj` is not a text.
    std::string text(const ObjId& text) const;

    // --- writes: outside a transaction each call commits its own change ---
    WriteResult put(const ObjId& map, std::string_view key, Scalar value);
    WriteResult put(const ObjId& list, std::size_t index, Scalar value);
    std::expected<ObjId, std::string> put_object(const ObjId& map, std::string_view key, ObjType type);
    std::expected<ObjId, std::string> put_object(const ObjId& list, std::size_t index, ObjType type);
    // Inserts before `index`; index == length appends.
    WriteResult insert(const ObjId& list, std::size_t index, Scalar value);
    std::expected<ObjId, std::string> insert_object(const ObjId& list, std::size_t index, ObjType type);
    WriteResult delete_key(const ObjId& map, std::string_view key);
    WriteResult delete_index(const ObjId& list, std::size_t index);
    // Positions and counts are in Unicode scalar values; `insert` must be valid UTF-8.
    WriteResult splice_text(const ObjId& text, std::size_t pos, std::size_t del, std::string_view insert);
    // Makes the text equal `new_text` with one splice between the common prefix and suffix.
    // It compares the whole text and overwrites what the caller did not see: editors report
    // their edits with splice_text instead.
    WriteResult splice_text_diffed(const ObjId& text, std::string_view new_text);

    std::optional<Cursor> cursor_at(const ObjId& text, std::size_t pos, Gravity gravity = Gravity::Right) const;
    std::optional<std::size_t> cursor_position(const ObjId& text, const Cursor& cursor) const;

    // --- text positions: index (scalar values), UTF-8 byte offset, line and column ---
    // `count` scalar values from `index` (clamped to the text's end).
    std::string text_range(const ObjId& text, std::size_t index, std::size_t count) const;
    std::optional<std::size_t> byte_offset(const ObjId& text, std::size_t index) const;
    // nullopt past the end or inside a character's bytes.
    std::optional<std::size_t> index_of_byte(const ObjId& text, std::size_t byte) const;
    std::optional<LineCol> line_col(const ObjId& text, std::size_t index) const;
    // nullopt for a line past the last or a column past the line's end.
    std::optional<std::size_t> index_of(const ObjId& text, LineCol at) const;
    std::size_t line_count(const ObjId& text) const;

    // --- patches: off until asked for, so nobody pays for what nobody reads ---
    void record_patches(bool on);
    // What local writes and sync() changed since the last call, oldest first.
    std::vector<Patch> take_patches();

    // Builds the genesis change with `build`: written by GENESIS_ACTOR at time 0 with no
    // dependencies, into an empty document, so every replica makes the same change and the
    // objects it creates are the same objects everywhere. Applies and stores it when this
    // replica does not have it yet; true when it did.
    std::expected<bool, std::string> apply_genesis(const std::function<void(Document&)>& build);

    // --- transactions: the writes between begin and commit form one change ---
    void begin_transaction();
    bool in_transaction() const;
    // The new change's hash, nullopt when the transaction wrote nothing. An error means the
    // change is in memory but could not be stored.
    std::expected<std::optional<ChangeHash>, std::string> commit();
    // Forgets the open transaction's writes.
    void rollback();

    // --- exchange ---
    // Every change since the snapshot this replica started from or wrote last, in the
    // order this replica applied them.
    std::vector<Change> changes() const;
    // The changes not in the causal past of `have` (heads of another replica).
    std::vector<Change> changes_since(std::span<const ChangeHash> have) const;
    std::optional<Change> change(const ChangeHash& hash) const;
    // Applies what it can now; changes with missing dependencies wait for them.
    // Returns how many changes were applied (duplicates count as nothing).
    std::size_t apply_changes(std::span<const Change> changes);
    std::size_t pending_count() const;

    // Writes the document's state to the workspace as a snapshot (temporary file, synced,
    // renamed) that later openings start from, drops the history it covers from memory and
    // folds finished logs it covers into it. An error for an in-memory document.
    std::expected<void, std::string> write_snapshot();

    // Whole-document snapshot: the state, self-checking. load() takes a fresh actor; it also
    // reads the older form that lists every change.
    std::vector<std::uint8_t> save() const;
    static std::expected<Document, std::string> load(std::span<const std::uint8_t> bytes);

    // --- persistence (documents opened with persist::open) ---
    // Reads and applies what other actors appended since the last call; cheap when nothing
    // changed. Returns the number of changes applied. No-op for an in-memory document.
    std::size_t sync();
    // Problems met while reading the workspace (corrupt or foreign files), oldest first.
    const std::vector<std::string>& warnings() const;
    // Damaged logs, missing changes and unsaved local changes right now.
    Health health() const;
    // Local changes not yet durable on disk (kept in memory until they are).
    std::size_t unsaved_count() const;
    // Tries again to store what could not be stored; no-op for an in-memory document.
    std::expected<void, std::string> flush();
    // Readable when another instance wrote to the workspace: poll it in the event loop and
    // call sync(). -1 when there is nothing to watch (in-memory, or no inotify).
    int watch_fd() const;

    struct Impl;

private:
    friend class persist::Storage;
    explicit Document(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::doc
