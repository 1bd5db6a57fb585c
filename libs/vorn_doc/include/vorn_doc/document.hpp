#pragma once
// The replicated JSON document: a root map holding maps, lists, texts and scalars.
// Local writes become changes (one per transaction); changes from other replicas merge
// in any order and every replica that has seen the same changes reads the same content.
#include <cstddef>
#include <cstdint>
#include <expected>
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

// A stable position in a text: the character it was taken at, followed through edits.
struct Cursor {
    OpId element;
    bool at_end = false;  // taken at the end of the text
};

class Document {
public:
    // An empty in-memory document written as a fresh random actor.
    Document();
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
    WriteResult splice_text_diffed(const ObjId& text, std::string_view new_text);

    std::optional<Cursor> cursor_at(const ObjId& text, std::size_t pos) const;
    std::optional<std::size_t> cursor_position(const ObjId& text, const Cursor& cursor) const;

    // --- transactions: the writes between begin and commit form one change ---
    void begin_transaction();
    bool in_transaction() const;
    // The new change's hash, nullopt when the transaction wrote nothing. An error means the
    // change is in memory but could not be stored.
    std::expected<std::optional<ChangeHash>, std::string> commit();
    // Forgets the open transaction's writes.
    void rollback();

    // --- exchange ---
    // Every change, in the order this replica applied them.
    std::vector<Change> changes() const;
    // The changes not in the causal past of `have` (heads of another replica).
    std::vector<Change> changes_since(std::span<const ChangeHash> have) const;
    std::optional<Change> change(const ChangeHash& hash) const;
    // Applies what it can now; changes with missing dependencies wait for them.
    // Returns how many changes were applied (duplicates count as nothing).
    std::size_t apply_changes(std::span<const Change> changes);
    std::size_t pending_count() const;

    // Whole-document snapshot: every change, self-checking. load() takes a fresh actor.
    std::vector<std::uint8_t> save() const;
    static std::expected<Document, std::string> load(std::span<const std::uint8_t> bytes);

    // --- persistence (documents opened with persist::open) ---
    // Reads and applies what other actors appended since the last call; cheap when nothing
    // changed. Returns the number of changes applied. No-op for an in-memory document.
    std::size_t sync();
    // Problems met while reading the workspace (corrupt or foreign files), oldest first.
    const std::vector<std::string>& warnings() const;

    struct Impl;

private:
    friend class persist::Storage;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::doc
