// Writing document actions into the shared document.
#include <optional>

#include "doc/db_action.hpp"
#include "doc/document_schema.hpp"

namespace dbc {

namespace vd = vorn::doc;

namespace {

using Result = std::expected<void, std::string>;

// The root list under `key`: nullopt when missing, an error when something else is there.
std::expected<std::optional<vd::ObjId>, std::string> root_list(vd::Document& doc, std::string_view key,
                                                               bool create) {
    auto value = doc.get(vd::ROOT, key);
    if (!value) {
        if (!create) return std::nullopt;
        auto made = doc.put_object(vd::ROOT, key, vd::ObjType::List);
        if (!made) return std::unexpected(made.error());
        return *made;
    }
    auto obj = vd::as_object(value);
    if (!obj || obj->type != vd::ObjType::List) {
        if (!create) return std::nullopt;
        return std::unexpected("\"" + std::string(key) + "\" in the document is not a list");
    }
    return obj->id;
}

// The first map whose "id" is exactly `id`, in the lists under `list_key` (see entry_lists).
std::optional<vd::ObjId> find_entry(const vd::Document& doc, std::string_view list_key, std::string_view id) {
    for (const vd::ObjId& list : entry_lists(doc, list_key)) {
        std::size_t n = doc.length(list);
        for (std::size_t i = 0; i < n; ++i) {
            auto entry = vd::as_object(doc.get(list, i));
            if (!entry || entry->type != vd::ObjType::Map) continue;
            if (vd::as_string(doc.get(entry->id, "id")) == id) return entry->id;
        }
    }
    return std::nullopt;
}

// Writes only when the key does not already hold an equal value.
Result set(vd::Document& doc, const vd::ObjId& map, std::string_view key, vd::Scalar value) {
    auto current = doc.get(map, key);
    if (current) {
        if (const auto* s = std::get_if<vd::Scalar>(&*current); s && *s == value) return {};
    }
    return doc.put(map, key, std::move(value));
}

// Appends a new map with the given keys, in order.
Result append_entry(vd::Document& doc, const vd::ObjId& list,
                    std::initializer_list<std::pair<const char*, vd::Scalar>> fields) {
    auto entry = doc.insert_object(list, doc.length(list), vd::ObjType::Map);
    if (!entry) return std::unexpected(entry.error());
    for (const auto& [key, value] : fields)
        if (auto r = doc.put(*entry, key, value); !r) return r;
    return {};
}

vd::Scalar text(const std::string& s) { return vd::Scalar{s}; }

Result apply(vd::Document& doc, const DbAction::AddConnection& a) {
    auto list = root_list(doc, "connections", true);
    if (!list) return std::unexpected(list.error());
    if (auto entry = find_entry(doc, "connections", a.id)) return set(doc, *entry, "removed", false);
    return append_entry(doc, **list,
                        {{"id", text(a.id)},
                         {"name", text(a.name)},
                         {"engine", text(a.engine)},
                         {"host", text(a.host)},
                         {"port", vd::Scalar{std::int64_t{a.port}}},
                         {"database", text(a.database)},
                         {"user", text(a.user)},
                         {"file_path", text(a.file_path)},
                         {"removed", false}});
}

// Sets one key of an existing entry; a missing list or id is no error.
Result set_in_entry(vd::Document& doc, std::string_view list_key, const std::string& id, std::string_view key,
                    vd::Scalar value) {
    auto list = root_list(doc, list_key, false);
    if (!list) return std::unexpected(list.error());
    if (!*list) return {};
    auto entry = find_entry(doc, list_key, id);
    if (!entry) return {};
    return set(doc, *entry, key, std::move(value));
}

Result apply(vd::Document& doc, const DbAction::RemoveConnection& a) {
    return set_in_entry(doc, "connections", a.id, "removed", true);
}

Result apply(vd::Document& doc, const DbAction::RenameConnection& a) {
    return set_in_entry(doc, "connections", a.id, "name", text(a.name));
}

Result apply(vd::Document& doc, const DbAction::SaveQuery& a) {
    auto list = root_list(doc, "saved_queries", true);
    if (!list) return std::unexpected(list.error());
    if (auto entry = find_entry(doc, "saved_queries", a.id)) {
        if (auto r = set(doc, *entry, "removed", false); !r) return r;
        if (auto r = set(doc, *entry, "name", text(a.name)); !r) return r;
        return set(doc, *entry, "sql", text(a.sql));
    }
    return append_entry(doc, **list, {{"id", text(a.id)}, {"name", text(a.name)}, {"sql", text(a.sql)}, {"removed", false}});
}

Result apply(vd::Document& doc, const DbAction::RemoveQuery& a) {
    return set_in_entry(doc, "saved_queries", a.id, "removed", true);
}

}  // namespace

std::expected<void, std::string> apply_db_action(vd::Document& doc, const DbAction& action) {
    // One action is one change; a failure leaves no half-written entry behind.
    bool own = !doc.in_transaction();
    // A list this action creates comes from the shared genesis change, so instances adding
    // to a fresh workspace concurrently add to the same list.
    bool creates = std::holds_alternative<DbAction::AddConnection>(action.value) ||
                   std::holds_alternative<DbAction::SaveQuery>(action.value);
    const char* list_key = std::holds_alternative<DbAction::SaveQuery>(action.value) ? "saved_queries" : "connections";
    if (own && creates && !doc.get(vd::ROOT, list_key)) ensure_schema(doc);
    if (own) doc.begin_transaction();
    Result r = std::visit([&](const auto& a) { return apply(doc, a); }, action.value);
    if (!own) return r;
    if (!r) {
        doc.rollback();
        return r;
    }
    auto committed = doc.commit();
    if (!committed) return std::unexpected(committed.error());
    return {};
}

std::expected<void, std::string> apply_db_action_payload(vd::Document& doc, std::string_view payload) {
    auto action = decode_db_action(payload);
    if (!action) return std::unexpected(action.error());
    return apply_db_action(doc, *action);
}

}  // namespace dbc
