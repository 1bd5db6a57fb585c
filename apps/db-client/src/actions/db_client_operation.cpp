#include "actions/db_client_operation.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

namespace dbc {

using ordered_json = nlohmann::ordered_json;

namespace {

enum class FieldType : std::uint8_t { Text, OptionalText, Unsigned };

struct Field {
    const char* name;
    FieldType type;
};

struct VariantShape {
    const char* name;
    std::vector<Field> fields;
};

const std::array<VariantShape, 7>& shapes() {
    static const std::array<VariantShape, 7> s = {{
        {"FocusCatalog", {{"connection_id", FieldType::Text}, {"schema", FieldType::OptionalText}}},
        {"ShowResult", {{"connection_id", FieldType::Text}, {"result_generation", FieldType::Unsigned}}},
        {"RunHistory", {{"connection_id", FieldType::Text}, {"generation", FieldType::Unsigned}}},
        {"RunQuery", {{"connection_id", FieldType::Text}, {"sql", FieldType::Text}}},
        {"Connect", {{"connection_id", FieldType::Text}}},
        {"BrowseTable",
         {{"connection_id", FieldType::Text}, {"schema", FieldType::Text}, {"table", FieldType::Text}}},
        {"ExportCsv", {{"connection_id", FieldType::Text}, {"result_generation", FieldType::Unsigned}}},
    }};
    return s;
}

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
    const std::size_t n = shape.fields.size();
    return "struct variant DbClientOperation::" + std::string(shape.name) + " with " + std::to_string(n) +
           (n == 1 ? " element" : " elements");
}

struct Value {
    std::optional<std::string> text;
    std::uint64_t number = 0;
};

std::expected<Value, std::string> read_value(const Field& field, const ordered_json* v) {
    Value out;
    switch (field.type) {
        case FieldType::OptionalText:
            if (!v || v->is_null()) return out;
            [[fallthrough]];
        case FieldType::Text:
            if (!v->is_string()) return std::unexpected("invalid type: " + describe(*v) + ", expected a string");
            out.text = v->get<std::string>();
            return out;
        case FieldType::Unsigned:
            if (v->is_number_unsigned()) {
                out.number = v->get<std::uint64_t>();
                return out;
            }
            if (v->is_number_integer()) return std::unexpected("invalid value: " + describe(*v) + ", expected u64");
            return std::unexpected("invalid type: " + describe(*v) + ", expected u64");
    }
    return out;
}

std::expected<std::vector<Value>, std::string> read_fields(const VariantShape& shape, const ordered_json& body) {
    std::vector<const ordered_json*> values;
    if (body.is_array()) {
        if (body.size() != shape.fields.size())
            return std::unexpected("invalid length " + std::to_string(body.size()) + ", expected " +
                                   expected_elements(shape));
        for (const auto& v : body) values.push_back(&v);
    } else if (body.is_object()) {
        for (const Field& f : shape.fields) {
            auto it = body.find(f.name);
            if (it == body.end()) {
                if (f.type == FieldType::OptionalText) {
                    values.push_back(nullptr);
                    continue;
                }
                return std::unexpected(std::string("missing field `") + f.name + "`");
            }
            values.push_back(&*it);
        }
    } else {
        return std::unexpected("invalid type: " + describe(body) + ", expected struct variant DbClientOperation::" +
                               shape.name);
    }
    std::vector<Value> out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto v = read_value(shape.fields[i], values[i]);
        if (!v) return std::unexpected(v.error());
        out.push_back(std::move(*v));
    }
    return out;
}

DbClientOperation build(std::size_t index, std::vector<Value> v) {
    auto text = [&](std::size_t i) { return std::move(v[i].text).value_or(std::string()); };
    switch (index) {
        case 0: return operation::FocusCatalog{text(0), std::move(v[1].text)};
        case 1: return operation::ShowResult{text(0), v[1].number};
        case 2: return operation::RunHistory{text(0), v[1].number};
        case 3: return operation::RunQuery{text(0), text(1)};
        case 4: return operation::Connect{text(0)};
        case 5: return operation::BrowseTable{text(0), text(1), text(2)};
        default: return operation::ExportCsv{text(0), v[1].number};
    }
}

ordered_json body_of(const DbClientOperation& op) {
    ordered_json b = ordered_json::object();
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            b["connection_id"] = o.connection_id;
            if constexpr (std::is_same_v<T, operation::FocusCatalog>) {
                b["schema"] = o.schema ? ordered_json(*o.schema) : ordered_json(nullptr);
            } else if constexpr (std::is_same_v<T, operation::ShowResult> || std::is_same_v<T, operation::ExportCsv>) {
                b["result_generation"] = o.result_generation;
            } else if constexpr (std::is_same_v<T, operation::RunHistory>) {
                b["generation"] = o.generation;
            } else if constexpr (std::is_same_v<T, operation::RunQuery>) {
                b["sql"] = o.sql;
            } else if constexpr (std::is_same_v<T, operation::BrowseTable>) {
                b["schema"] = o.schema;
                b["table"] = o.table;
            }
        },
        op);
    return b;
}

}  // namespace

vorn::actions::EncodedAction encode_operation(const DbClientOperation& op) {
    try {
        ordered_json j = ordered_json::object();
        j[shapes()[op.index()].name] = body_of(op);
        // Names read from a server may hold invalid UTF-8: replace, never throw.
        return {std::string(DB_OPERATION_TYPE), j.dump(-1, ' ', false, ordered_json::error_handler_t::replace)};
    } catch (const std::exception&) {
        std::fprintf(stderr, "database operation payload is serializable\n");
        std::abort();
    }
}

std::expected<DbClientOperation, std::string> decode_operation(std::string_view payload) {
    ordered_json j;
    try {
        j = ordered_json::parse(payload);
    } catch (const ordered_json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!j.is_object() || j.size() != 1) {
        std::string what = j.is_object() ? "map with " + std::to_string(j.size()) + " entries" : describe(j);
        return std::unexpected("invalid type: " + what + ", expected enum DbClientOperation");
    }
    const std::string& name = j.begin().key();
    for (std::size_t i = 0; i < shapes().size(); ++i) {
        if (name != shapes()[i].name) continue;
        auto fields = read_fields(shapes()[i], j.begin().value());
        if (!fields) return std::unexpected(fields.error());
        return build(i, std::move(*fields));
    }
    return std::unexpected("unknown variant `" + name +
                           "`, expected one of `FocusCatalog`, `ShowResult`, `RunHistory`, `RunQuery`, `Connect`, "
                           "`BrowseTable`, `ExportCsv`");
}

}  // namespace dbc
