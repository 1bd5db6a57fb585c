/*
 * Shared JSON helpers for externally tagged enums, where a single-key object names the variant and
 * its value is the body. encode_tagged wraps a body under its variant name. decode_tagged parses a
 * payload and returns the variant's index in the caller's name list, together with its body.
 * gather_fields then collects the body's fields in the caller's order from either an object or an
 * array. describe names a value's kind and value for the error messages that the decoders return.
 */
#include "doc/variant_codec.hpp"

#include <cstdio>
#include <cstdlib>

namespace dbc::variant_codec {

std::string encode_tagged(const char* variant, Json body) {
    try {
        Json j = Json::object();
        j[variant] = std::move(body);
        // Dumps with no indentation and no ASCII escaping. Invalid UTF-8 is replaced instead of
        // throwing.
        return j.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        // Only a library fault can get here: the bodies hold strings and numbers.
        std::fprintf(stderr, "variant `%s` could not be serialized\n", variant);
        std::abort();
    }
}

std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        // dump() adds the quotes, so "abc" is described as string "abc".
        case Json::value_t::string: return "string " + v.dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::expected<std::pair<std::size_t, Json>, std::string> decode_tagged(std::string_view payload,
                                                                       std::string_view enum_name,
                                                                       std::span<const char* const> variants) {
    Json j;
    try {
        j = Json::parse(payload);
    } catch (const Json::exception& e) {
        // A parse failure returns the library's own message.
        return std::unexpected(std::string(e.what()));
    }
    // Anything but a single-entry object is refused; for example {} reports "map with 0 entries".
    if (!j.is_object() || j.size() != 1) {
        std::string what = j.is_object() ? "map with " + std::to_string(j.size()) + " entries" : describe(j);
        return std::unexpected("invalid type: " + what + ", expected enum " + std::string(enum_name));
    }
    const std::string name = j.begin().key();
    for (std::size_t i = 0; i < variants.size(); ++i) {
        // The index is the name's position in variants. The body is moved out of the local j.
        if (name == variants[i]) return std::pair{i, std::move(j.begin().value())};
    }
    std::string known;
    // Builds a list such as `A`, `B` for the error message.
    for (const char* v : variants) known += (known.empty() ? "`" : ", `") + std::string(v) + "`";
    return std::unexpected("unknown variant `" + name + "`, expected one of " + known);
}

std::expected<std::vector<const Json*>, std::string> gather_fields(const Json& body, std::string_view enum_name,
                                                                   std::string_view variant,
                                                                   std::span<const char* const> fields,
                                                                   std::span<const bool> optional) {
    const std::string full = std::string(enum_name) + "::" + std::string(variant);
    std::vector<const Json*> values;
    if (body.is_array()) {
        // The array form must match the field count exactly, even when some fields are optional.
        if (body.size() != fields.size()) {
            const std::size_t n = fields.size();
            return std::unexpected("invalid length " + std::to_string(body.size()) + ", expected struct variant " +
                                   full + " with " + std::to_string(n) + (n == 1 ? " element" : " elements"));
        }
        for (const auto& v : body) values.push_back(&v);
    } else if (body.is_object()) {
        // Looks fields up by name, so key order does not matter and extra keys are ignored. Flags
        // beyond the length of optional count as required, and an absent optional field gives a
        // null pointer. The pointers point into body and are only valid while it lives.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            auto it = body.find(fields[i]);
            if (it != body.end()) {
                values.push_back(&*it);
            } else if (i < optional.size() && optional[i]) {
                values.push_back(nullptr);
            } else {
                return std::unexpected(std::string("missing field `") + fields[i] + "`");
            }
        }
    } else {
        // Scalars and null are refused with their description.
        return std::unexpected("invalid type: " + describe(body) + ", expected struct variant " + full);
    }
    return values;
}

}  // namespace dbc::variant_codec
