#pragma once
// The JSON form shared by document actions and database operations: an enum variant is
// `{"Name": body}`, where the body is the variant's fields as an object or, in field
// order, as an array. Error texts name what was found and what was expected.
// Included only by the two codecs' sources: it brings in nlohmann/json.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace dbc::variant_codec {

using Json = nlohmann::ordered_json;

// `{"variant": body}` as compact text. Texts from servers or foreign documents may hold
// invalid UTF-8: it is replaced, never thrown.
std::string encode_tagged(const char* variant, Json body);

// How a JSON value is named in decoding errors.
std::string describe(const Json& v);

// The variant's index in `variants` and its body, from `{"Name": body}`.
std::expected<std::pair<std::size_t, Json>, std::string> decode_tagged(std::string_view payload,
                                                                       std::string_view enum_name,
                                                                       std::span<const char* const> variants);

// The body's field values in field order; nullptr for a field missing from the object
// form whose `optional` flag is set.
std::expected<std::vector<const Json*>, std::string> gather_fields(const Json& body, std::string_view enum_name,
                                                                   std::string_view variant,
                                                                   std::span<const char* const> fields,
                                                                   std::span<const bool> optional = {});

}  // namespace dbc::variant_codec
