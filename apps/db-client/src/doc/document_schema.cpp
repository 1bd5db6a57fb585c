/*
 * Reads and writes the application's part of the shared document. The readers walk every list that
 * entry_lists returns, skip entries that are not maps or are marked "removed", and turn missing or
 * ill-typed values into empty strings, zero or false. ensure_schema creates the well-known root
 * objects through the genesis change. editor_text_object calls ensure_schema when "editor" is
 * missing outside a transaction; otherwise it creates the objects directly and aborts the process
 * if they still cannot be found. Both text writers go through editor_text_object, so the first
 * write creates the editor's text.
 */
#include "doc/document_schema.hpp"

#include <cstdio>
#include <cstdlib>

namespace dbc {

namespace vd = vorn::doc;

namespace {

// Gives nullopt both when the key is absent and when it holds an object of another type.
std::optional<vd::ObjId> object_at(const vd::Document& doc, const vd::ObjId& parent, std::string_view key,
                                   vd::ObjType type) {
    auto obj = vd::as_object(doc.get(parent, key));
    if (!obj || obj->type != type) return std::nullopt;
    return obj->id;
}

std::string string_or_empty(const vd::Document& doc, const vd::ObjId& map, std::string_view key) {
    return vd::as_string(doc.get(map, key)).value_or(std::string{});
}

bool is_removed(const vd::Document& doc, const vd::ObjId& map) {
    return vd::as_bool(doc.get(map, "removed")).value_or(false);
}

// Gives nullopt when "id" is absent or not a string; otherwise it gives whatever Uuid::parse
// yields.
std::optional<Uuid> read_id(const vd::Document& doc, const vd::ObjId& map) {
    auto text = vd::as_string(doc.get(map, "id"));
    if (!text) return std::nullopt;
    return Uuid::parse(*text);
}

std::uint16_t read_port(const vd::Document& doc, const vd::ObjId& map) {
    auto value = doc.get(map, "port");
    // Accepts a signed or an unsigned integer; any other type reads as port 0.
    if (auto i = vd::as_int(value)) return static_cast<std::uint16_t>(*i);
    if (auto u = vd::as_uint(value)) return static_cast<std::uint16_t>(*u);
    return 0;
}

// Visible map entries of a root list, in order.
template <class F>
void for_each_entry(const vd::Document& doc, std::string_view list_key, F&& f) {
    for (const vd::ObjId& list : entry_lists(doc, list_key)) {
        std::size_t n = doc.length(list);
        for (std::size_t i = 0; i < n; ++i) {
            auto entry = vd::as_object(doc.get(list, i));
            // Removed entries stay in the list with "removed" set true and are only skipped here.
            if (!entry || entry->type != vd::ObjType::Map || is_removed(doc, entry->id)) continue;
            f(entry->id);
        }
    }
}

// Prints the message and aborts, so callers may treat the path after it as unreachable.
[[noreturn]] void invariant_failed(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

}  // namespace

std::vector<vd::ObjId> entry_lists(const vd::Document& doc, std::string_view key) {
    std::vector<vd::ObjId> out;
    // Gives nothing unless the current value at the key is a list. get_all then yields every value
    // held at the key, and only the lists among them are kept.
    if (!object_at(doc, vd::ROOT, key, vd::ObjType::List)) return out;
    for (const vd::Value& value : doc.get_all(vd::ROOT, key)) {
        const auto* obj = std::get_if<vd::ObjectRef>(&value);
        if (obj && obj->type == vd::ObjType::List) out.push_back(obj->id);
    }
    return out;
}

std::vector<ConnectionConfig> read_connections(const vd::Document& doc) {
    std::vector<ConnectionConfig> out;
    for_each_entry(doc, "connections", [&](const vd::ObjId& entry) {
        ConnectionConfig c;
        c.id = read_id(doc, entry).value_or(Uuid::new_v4());
        c.engine = engine_from_key(string_or_empty(doc, entry, "engine"));
        c.name = string_or_empty(doc, entry, "name");
        c.host = string_or_empty(doc, entry, "host");
        c.port = read_port(doc, entry);
        c.database = string_or_empty(doc, entry, "database");
        c.user = string_or_empty(doc, entry, "user");
        c.file_path = string_or_empty(doc, entry, "file_path");
        // "is_sample" is read as false when it is absent or not a boolean.
        c.is_sample = vd::as_bool(doc.get(entry, "is_sample")).value_or(false);
        out.push_back(std::move(c));
    });
    return out;
}

std::vector<SavedQuery> read_saved_queries(const vd::Document& doc) {
    std::vector<SavedQuery> out;
    for_each_entry(doc, "saved_queries", [&](const vd::ObjId& entry) {
        auto id = read_id(doc, entry);
        // An entry without a usable id is dropped, whereas read_connections gives such an entry a
        // random id.
        if (!id) return;
        out.push_back(SavedQuery{*id, string_or_empty(doc, entry, "name"), string_or_empty(doc, entry, "sql")});
    });
    return out;
}

void ensure_schema(vd::Document& doc) {
    // Storing may fail (read-only folder); the change is then kept in memory and stored later.
    (void)doc.apply_genesis([](vd::Document& genesis) {
        (void)genesis.put_object(vd::ROOT, "connections", vd::ObjType::List);
        (void)genesis.put_object(vd::ROOT, "saved_queries", vd::ObjType::List);
        auto editor = genesis.put_object(vd::ROOT, "editor", vd::ObjType::Map);
        if (editor) (void)genesis.put_object(*editor, "sql", vd::ObjType::Text);
    });
}

vd::ObjId editor_text_object(vd::Document& doc) {
    auto editor = object_at(doc, vd::ROOT, "editor", vd::ObjType::Map);
    // The genesis path runs only outside a transaction; inside one, the map is put directly into
    // the current change.
    if (!editor && !doc.in_transaction()) {
        ensure_schema(doc);
        editor = object_at(doc, vd::ROOT, "editor", vd::ObjType::Map);
    }
    // The put_object result is ignored, and success is judged by reading the object back.
    if (!editor) {
        // A storage failure still leaves the object in memory; only a missing object is fatal.
        (void)doc.put_object(vd::ROOT, "editor", vd::ObjType::Map);
        editor = object_at(doc, vd::ROOT, "editor", vd::ObjType::Map);
        if (!editor) invariant_failed("put_object editor on root never fails");
    }
    // A missing or ill-typed "sql" value is replaced by a new text object.
    auto text = object_at(doc, *editor, "sql", vd::ObjType::Text);
    if (!text) {
        (void)doc.put_object(*editor, "sql", vd::ObjType::Text);
        text = object_at(doc, *editor, "sql", vd::ObjType::Text);
        if (!text) invariant_failed("put_object sql text never fails");
    }
    return *text;
}

std::string read_editor_text(const vd::Document& doc) {
    auto editor = object_at(doc, vd::ROOT, "editor", vd::ObjType::Map);
    // Unlike editor_text_object, this returns empty instead of creating anything.
    if (!editor) return {};
    auto text = object_at(doc, *editor, "sql", vd::ObjType::Text);
    if (!text) return {};
    return doc.text(*text);
}

vd::WriteResult write_editor_text(vd::Document& doc, std::string_view text) {
    // Diffs against the document's current text, so only the changed span is spliced.
    return doc.splice_text_diffed(editor_text_object(doc), text);
}

vd::WriteResult splice_editor_text(vd::Document& doc, std::size_t pos, std::size_t del, std::string_view insert) {
    // Applies the caller's offsets unchanged to the editor text object.
    return doc.splice_text(editor_text_object(doc), pos, del, insert);
}

}  // namespace dbc
