/*
 * Turns DbAction values into tagged JSON payloads and back. shapes() lists each variant's name and
 * field order at the same index as its alternative in DbAction::Variant, and both directions key
 * on that index. Encoding takes the name from shapes()[value.index()] and writes the fields with
 * body_of. Decoding lets variant_codec find the variant index and gather its fields in shape
 * order; read_fields then type-checks them into Fields, and build moves them into the alternative
 * at that index. The factory functions turn connection configs and Uuids into actions.
 */
#include "doc/db_action.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "doc/variant_codec.hpp"

namespace dbc {

namespace vd = vorn::doc;
using ordered_json = nlohmann::ordered_json;

namespace {

// Field names of each variant in encoding order; "port" is the only number.
struct VariantShape {
    const char* name;
    std::vector<const char*> fields;
};

// The entries must stay in the same order as the alternatives of DbAction::Variant. Reordering one
// without the other would encode the wrong name and build the wrong alternative.
const std::array<VariantShape, 5>& shapes() {
    static const std::array<VariantShape, 5> s = {{
        {"AddConnection", {"id", "name", "engine", "host", "port", "database", "user", "file_path"}},
        {"RemoveConnection", {"id"}},
        {"RenameConnection", {"id", "name"}},
        {"SaveQuery", {"id", "name", "sql"}},
        {"RemoveQuery", {"id"}},
    }};
    return s;
}

bool is_port(const char* field) { return std::string_view(field) == "port"; }

// Field values of one variant, in declaration order: text fields and the port.
struct Fields {
    // Holds one slot per shape field. The port's slot is an empty placeholder, so text indices
    // match field positions.
    std::vector<std::string> text;
    std::uint16_t port = 0;
};

std::expected<Fields, std::string> read_fields(const VariantShape& shape, const ordered_json& body) {
    // Returns one value per field in shape order, from either the object form or the array form of
    // the body.
    auto values = variant_codec::gather_fields(body, "DbAction", shape.name, shape.fields);
    if (!values) return std::unexpected(values.error());
    Fields out;
    for (std::size_t i = 0; i < values->size(); ++i) {
        const ordered_json& v = *(*values)[i];
        if (is_port(shape.fields[i])) {
            if (v.is_number_unsigned() || v.is_number_integer()) {
                // Accepts JSON integers of either signedness. Negative values and anything above
                // 65535 (such as 70000) are refused, and a float such as 80.0 falls through to the
                // type error below.
                if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0)
                    return std::unexpected("invalid value: integer `" + v.dump() + "`, expected u16");
                if (v.get<std::uint64_t>() > 0xFFFF)
                    return std::unexpected("invalid value: integer `" + v.dump() + "`, expected u16");
                out.port = static_cast<std::uint16_t>(v.get<std::uint64_t>());
            } else {
                return std::unexpected("invalid type: " + variant_codec::describe(v) + ", expected u16");
            }
            // Keeps text aligned with the field positions, so for AddConnection t[4] is this
            // unused empty string.
            out.text.emplace_back();
        } else {
            if (!v.is_string()) return std::unexpected("invalid type: " + variant_codec::describe(v) + ", expected a string");
            out.text.push_back(v.get<std::string>());
        }
    }
    return out;
}

// index comes from decode_tagged and t follows shape order. The default case builds RemoveQuery
// for index 4.
DbAction build(std::size_t index, Fields f) {
    auto& t = f.text;
    switch (index) {
        case 0:
            return {DbAction::AddConnection{std::move(t[0]), std::move(t[1]), std::move(t[2]), std::move(t[3]),
                                            f.port, std::move(t[5]), std::move(t[6]), std::move(t[7])}};
        case 1: return {DbAction::RemoveConnection{std::move(t[0])}};
        case 2: return {DbAction::RenameConnection{std::move(t[0]), std::move(t[1])}};
        case 3: return {DbAction::SaveQuery{std::move(t[0]), std::move(t[1]), std::move(t[2])}};
        default: return {DbAction::RemoveQuery{std::move(t[0])}};
    }
}

// ordered_json keeps insertion order, so keys come out in the same field order as shapes().
ordered_json body_of(const DbAction::Variant& v) {
    ordered_json b = ordered_json::object();
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, DbAction::AddConnection>) {
                b["id"] = a.id;
                b["name"] = a.name;
                b["engine"] = a.engine;
                b["host"] = a.host;
                b["port"] = a.port;
                b["database"] = a.database;
                b["user"] = a.user;
                b["file_path"] = a.file_path;
            } else if constexpr (std::is_same_v<T, DbAction::RenameConnection>) {
                b["id"] = a.id;
                b["name"] = a.name;
            } else if constexpr (std::is_same_v<T, DbAction::SaveQuery>) {
                b["id"] = a.id;
                b["name"] = a.name;
                b["sql"] = a.sql;
            } else {
                b["id"] = a.id;
            }
        },
        v);
    return b;
}

}  // namespace

// The engine is stored as its key string, and the password is not carried.
DbAction DbAction::add_connection(const ConnectionConfig& c) {
    return {AddConnection{c.id.to_string(), c.name, std::string(engine_key(c.engine)), c.host, c.port, c.database,
                          c.user, c.file_path}};
}
DbAction DbAction::remove_connection(const Uuid& id) { return {RemoveConnection{id.to_string()}}; }
DbAction DbAction::rename_connection(const Uuid& id, std::string name) {
    return {RenameConnection{id.to_string(), std::move(name)}};
}
DbAction DbAction::save_query(std::string name, std::string sql) {
    // Every call draws a new id, so saving the same name twice yields two separate actions with
    // different ids.
    return {SaveQuery{Uuid::new_v4().to_string(), std::move(name), std::move(sql)}};
}
DbAction DbAction::remove_query(const Uuid& id) { return {RemoveQuery{id.to_string()}}; }

EncodedAction encode_db_action(const DbAction& action) {
    const char* variant = shapes()[action.value.index()].name;
    return {std::string(DB_ACTION_TYPE), variant_codec::encode_tagged(variant, body_of(action.value))};
}

std::expected<DbAction, std::string> decode_db_action(std::string_view payload) {
    // Built once from shapes(), as the contiguous name array that decode_tagged takes.
    static const std::array<const char*, 5> names = [] {
        std::array<const char*, 5> n{};
        for (std::size_t i = 0; i < n.size(); ++i) n[i] = shapes()[i].name;
        return n;
    }();
    auto tagged = variant_codec::decode_tagged(payload, "DbAction", names);
    if (!tagged) return std::unexpected(tagged.error());
    // tagged->first is the variant index, and it selects both the shape and the alternative that
    // build makes.
    auto fields = read_fields(shapes()[tagged->first], tagged->second);
    if (!fields) return std::unexpected(fields.error());
    return build(tagged->first, std::move(*fields));
}

}  // namespace dbc
