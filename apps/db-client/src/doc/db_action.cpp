#include "doc/db_action.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace dbc {

namespace vd = vorn::doc;
using ordered_json = nlohmann::ordered_json;

namespace {

// Field names of each variant in encoding order; "port" is the only number.
struct VariantShape {
    const char* name;
    std::vector<const char*> fields;
};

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

// How a JSON value is named in decoding errors.
std::string describe(const ordered_json& v) {
    switch (v.type()) {
        case ordered_json::value_t::null: return "null";
        case ordered_json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case ordered_json::value_t::number_integer:
        case ordered_json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case ordered_json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case ordered_json::value_t::string: return "string " + v.dump();
        case ordered_json::value_t::array: return "sequence";
        case ordered_json::value_t::object: return "map";
        default: return "value";
    }
}

std::string expected_elements(const VariantShape& shape) {
    std::size_t n = shape.fields.size();
    return "struct variant DbAction::" + std::string(shape.name) + " with " + std::to_string(n) +
           (n == 1 ? " element" : " elements");
}

// Field values of one variant, in declaration order: text fields and the port.
struct Fields {
    std::vector<std::string> text;
    std::uint16_t port = 0;
};

std::expected<Fields, std::string> read_fields(const VariantShape& shape, const ordered_json& body) {
    std::vector<const ordered_json*> values;
    if (body.is_array()) {
        if (body.size() != shape.fields.size())
            return std::unexpected("invalid length " + std::to_string(body.size()) + ", expected " +
                                   expected_elements(shape));
        for (const auto& v : body) values.push_back(&v);
    } else if (body.is_object()) {
        for (const char* f : shape.fields) {
            auto it = body.find(f);
            if (it == body.end()) return std::unexpected(std::string("missing field `") + f + "`");
            values.push_back(&*it);
        }
    } else {
        return std::unexpected("invalid type: " + describe(body) + ", expected struct variant DbAction::" + shape.name);
    }
    Fields out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ordered_json& v = *values[i];
        if (is_port(shape.fields[i])) {
            if (v.is_number_unsigned() || v.is_number_integer()) {
                if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0)
                    return std::unexpected("invalid value: integer `" + v.dump() + "`, expected u16");
                if (v.get<std::uint64_t>() > 0xFFFF)
                    return std::unexpected("invalid value: integer `" + v.dump() + "`, expected u16");
                out.port = static_cast<std::uint16_t>(v.get<std::uint64_t>());
            } else {
                return std::unexpected("invalid type: " + describe(v) + ", expected u16");
            }
            out.text.emplace_back();
        } else {
            if (!v.is_string()) return std::unexpected("invalid type: " + describe(v) + ", expected a string");
            out.text.push_back(v.get<std::string>());
        }
    }
    return out;
}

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

DbAction DbAction::add_connection(const ConnectionConfig& c) {
    return {AddConnection{c.id.to_string(), c.name, std::string(engine_key(c.engine)), c.host, c.port, c.database,
                          c.user, c.file_path}};
}
DbAction DbAction::remove_connection(const Uuid& id) { return {RemoveConnection{id.to_string()}}; }
DbAction DbAction::rename_connection(const Uuid& id, std::string name) {
    return {RenameConnection{id.to_string(), std::move(name)}};
}
DbAction DbAction::save_query(std::string name, std::string sql) {
    return {SaveQuery{Uuid::new_v4().to_string(), std::move(name), std::move(sql)}};
}
DbAction DbAction::remove_query(const Uuid& id) { return {RemoveQuery{id.to_string()}}; }

EncodedAction encode_db_action(const DbAction& action) {
    try {
        ordered_json j = ordered_json::object();
        j[shapes()[action.value.index()].name] = body_of(action.value);
        // Texts read back from a foreign document may hold invalid UTF-8: replace, never throw.
        return {std::string(DB_ACTION_TYPE), j.dump(-1, ' ', false, ordered_json::error_handler_t::replace)};
    } catch (const std::exception&) {
        std::fprintf(stderr, "DbAction is always serializable\n");
        std::abort();
    }
}

std::expected<DbAction, std::string> decode_db_action(std::string_view payload) {
    ordered_json j;
    try {
        j = ordered_json::parse(payload);
    } catch (const ordered_json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!j.is_object() || j.size() != 1) {
        std::string what = j.is_object() ? "map with " + std::to_string(j.size()) + " entries" : describe(j);
        return std::unexpected("invalid type: " + what + ", expected enum DbAction");
    }
    const std::string& name = j.begin().key();
    for (std::size_t i = 0; i < shapes().size(); ++i) {
        if (name != shapes()[i].name) continue;
        auto fields = read_fields(shapes()[i], j.begin().value());
        if (!fields) return std::unexpected(fields.error());
        return build(i, std::move(*fields));
    }
    return std::unexpected("unknown variant `" + name +
                           "`, expected one of `AddConnection`, `RemoveConnection`, `RenameConnection`, "
                           "`SaveQuery`, `RemoveQuery`");
}

}  // namespace dbc
