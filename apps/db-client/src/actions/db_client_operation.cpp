/*
 * Encodes and decodes database operations as tagged JSON payloads for the action framework. One
 * static shape table, kept in the same order as the alternatives of DbClientOperation, drives both
 * directions. Encoding takes the shape name at op.index() and writes a body field by field.
 * Decoding lets variant_codec choose the shape by name and gather its fields in table order. It
 * then checks each field's type and rebuilds the alternative by the same index, so the table,
 * build and body_of must agree on variant order and field order.
 */
#include "actions/db_client_operation.hpp"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "doc/variant_codec.hpp"

namespace dbc {

using ordered_json = nlohmann::ordered_json;

namespace {

// OptionalText also accepts a missing or null value. Unsigned accepts only JSON numbers stored as
// unsigned.
enum class FieldType : std::uint8_t { Text, OptionalText, Unsigned };

struct Field {
    const char* name;
    FieldType type;
};

struct VariantShape {
    const char* name;
    std::vector<Field> fields;
};

// Entry i describes alternative i of DbClientOperation, so index 4 is Connect both when encoding
// and when decoding. Each shape's field order is the order that body_of writes and build reads.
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

// Only the member matching the field's type is filled. text stays empty for an absent optional
// schema, and number stays 0 for text fields.
struct Value {
    std::optional<std::string> text;
    std::uint64_t number = 0;
};

// Text and Unsigned dereference v without a null check, so they rely on gather_fields supplying a
// value for every field not flagged optional.
std::expected<Value, std::string> read_value(const Field& field, const ordered_json* v) {
    Value out;
    switch (field.type) {
        case FieldType::OptionalText:
            if (!v || v->is_null()) return out;
            // A present, non-null optional value must be a string, exactly like a required one.
            [[fallthrough]];
        case FieldType::Text:
            if (!v->is_string()) return std::unexpected("invalid type: " + variant_codec::describe(*v) + ", expected a string");
            out.text = v->get<std::string>();
            return out;
        case FieldType::Unsigned:
            if (v->is_number_unsigned()) {
                out.number = v->get<std::uint64_t>();
                return out;
            }
            // An integer that is not unsigned, such as -1, is reported as a bad value; floats,
            // strings and other kinds are reported as a bad type.
            if (v->is_number_integer()) return std::unexpected("invalid value: " + variant_codec::describe(*v) + ", expected u64");
            return std::unexpected("invalid type: " + variant_codec::describe(*v) + ", expected u64");
    }
    // Reached only for a FieldType outside the three cases, and yields an empty Value.
    return out;
}

std::expected<std::vector<Value>, std::string> read_fields(const VariantShape& shape, const ordered_json& body) {
    // The fixed buffers hold at most 8 names, so every shape must keep 8 fields or fewer; the
    // largest in the table has 3.
    std::array<const char*, 8> names{};
    std::array<bool, 8> optional{};
    const std::size_t n = shape.fields.size();
    for (std::size_t i = 0; i < n; ++i) {
        names[i] = shape.fields[i].name;
        optional[i] = shape.fields[i].type == FieldType::OptionalText;
    }
    // Only the first n slots are passed, in table order, together with which of them may be
    // absent. Errors from gathering are returned unchanged.
    auto values = variant_codec::gather_fields(body, "DbClientOperation", shape.name, std::span(names.data(), n),
                                               std::span(optional.data(), n));
    if (!values) return std::unexpected(values.error());
    std::vector<Value> out;
    // Result i is read with field i, so gather_fields must answer in the order it was given. The
    // first bad field stops the read.
    for (std::size_t i = 0; i < values->size(); ++i) {
        auto v = read_value(shape.fields[i], (*values)[i]);
        if (!v) return std::unexpected(v.error());
        out.push_back(std::move(*v));
    }
    return out;
}

// index is the shape-table position chosen by decode_tagged, and v holds one Value per field of
// that shape. The default case therefore covers index 6, ExportCsv. text(i) moves the string out
// and gives an empty string when none was set.
DbClientOperation build(std::size_t index, std::vector<Value> v) {
    auto text = [&](std::size_t i) { return std::move(v[i].text).value_or(std::string()); };
    switch (index) {
        // The schema optional is moved as is, so an absent or null schema decodes to nullopt.
        case 0: return operation::FocusCatalog{text(0), std::move(v[1].text)};
        case 1: return operation::ShowResult{text(0), v[1].number};
        case 2: return operation::RunHistory{text(0), v[1].number};
        case 3: return operation::RunQuery{text(0), text(1)};
        case 4: return operation::Connect{text(0)};
        case 5: return operation::BrowseTable{text(0), text(1), text(2)};
        default: return operation::ExportCsv{text(0), v[1].number};
    }
}

// Writes connection_id first for every alternative, then that alternative's remaining fields in
// shape-table order. An ordered_json object keeps that insertion order in the output.
ordered_json body_of(const DbClientOperation& op) {
    ordered_json b = ordered_json::object();
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            b["connection_id"] = o.connection_id;
            if constexpr (std::is_same_v<T, operation::FocusCatalog>) {
                // An absent schema is written as an explicit null rather than being left out.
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
    // For example, Connect{id} has index 4, so it is encoded under the name "Connect" with the
    // body {"connection_id": id}.
    return {std::string(DB_OPERATION_TYPE), variant_codec::encode_tagged(shapes()[op.index()].name, body_of(op))};
}

std::expected<DbClientOperation, std::string> decode_operation(std::string_view payload) {
    // Built once from the shape table, so the index that decode_tagged returns is a position in
    // that same table.
    static const std::array<const char*, 7> names = [] {
        std::array<const char*, 7> n{};
        for (std::size_t i = 0; i < n.size(); ++i) n[i] = shapes()[i].name;
        return n;
    }();
    auto tagged = variant_codec::decode_tagged(payload, "DbClientOperation", names);
    if (!tagged) return std::unexpected(tagged.error());
    auto fields = read_fields(shapes()[tagged->first], tagged->second);
    if (!fields) return std::unexpected(fields.error());
    return build(tagged->first, std::move(*fields));
}

}  // namespace dbc
