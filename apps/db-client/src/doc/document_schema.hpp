#pragma once
// What the application keeps in the shared document: root "connections" (list of maps),
// "saved_queries" (list of maps) and "editor" (map whose "sql" is the editor's text).
// Reading never fails: missing or ill-typed keys fall back to empty values.
#include <string>
#include <string_view>
#include <vector>

#include "engines/connection.hpp"
#include "engines/uuid.hpp"
#include "vorn_doc/document.hpp"

namespace dbc {

struct SavedQuery {
    Uuid id;
    std::string name;
    std::string sql;

    bool operator==(const SavedQuery&) const = default;
};

// Visible (not removed) connections in list order, with empty passwords. An entry whose id
// cannot be read gets a fresh random id on every read.
std::vector<ConnectionConfig> read_connections(const vorn::doc::Document& doc);
// Visible saved queries in list order; entries without a valid id are skipped.
std::vector<SavedQuery> read_saved_queries(const vorn::doc::Document& doc);

// The lists at a root key ("connections", "saved_queries"): the current one first, then any
// list another instance created concurrently under the same key, whose entries would
// otherwise vanish behind it. Empty when the current value is not a list.
std::vector<vorn::doc::ObjId> entry_lists(const vorn::doc::Document& doc, std::string_view key);

// Gives the document the schema's well-known objects ("connections", "saved_queries",
// "editor" with its "sql" text) through the genesis change, which every instance builds
// byte for byte alike: instances that start before seeing each other share these objects.
// Does nothing when the document already has that change.
void ensure_schema(vorn::doc::Document& doc);

// The text object at "editor"/"sql", created (replacing ill-typed values) when absent.
vorn::doc::ObjId editor_text_object(vorn::doc::Document& doc);
// The editor text, or empty when there is none yet; never writes.
std::string read_editor_text(const vorn::doc::Document& doc);
// Makes the editor text equal `text` with a minimal splice, so concurrent edits elsewhere
// survive. It compares against the document's current text: an editor that missed a sync
// would overwrite the remote edit, so editors report their edits with splice_editor_text.
vorn::doc::WriteResult write_editor_text(vorn::doc::Document& doc, std::string_view text);
// The editor's own edit: `del` scalar values at `pos` replaced by `insert`, applied directly.
vorn::doc::WriteResult splice_editor_text(vorn::doc::Document& doc, std::size_t pos, std::size_t del,
                                          std::string_view insert);

}  // namespace dbc
