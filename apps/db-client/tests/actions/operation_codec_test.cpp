// The JSON form of database operations: both directions, the array form and the
// reader's messages for payloads of the wrong shape.
#include "actions/db_client_operation.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

// Checks that database operations survive a trip through their JSON payload. Encoding writes one
// object whose single key is the variant name, holding the fields in declaration order. Decoding
// reads that back and also accepts a positional array or fields in any order. The other tests feed
// short arrays and malformed payloads and check that the reader's error text contains the phrase
// it expected, so wording around that phrase is not pinned. Each test walks a table of cases,
// reporting the failing payload.
const std::string ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The expected strings are byte-exact: an absent schema is written as null rather than left out,
// the u64 maximum 18446744073709551615 comes through without loss, and the quote and newline
// inside the SQL appear as the JSON escapes \" and \n.
TEST(OperationCodec, EncodesEveryVariantInFieldOrder) {
    struct Case {
        DbClientOperation op;
        std::string json;
    };
    // The ExportCsv case uses an empty connection id and generation 0, showing that empty and zero
    // values are still written rather than dropped.
    const Case cases[] = {
        {operation::FocusCatalog{ID, std::nullopt}, R"({"FocusCatalog":{"connection_id":")" + ID + R"(","schema":null}})"},
        {operation::FocusCatalog{ID, "main"}, R"({"FocusCatalog":{"connection_id":")" + ID + R"(","schema":"main"}})"},
        {operation::ShowResult{ID, 7}, R"({"ShowResult":{"connection_id":")" + ID + R"(","result_generation":7}})"},
        {operation::RunHistory{ID, 18446744073709551615u},
         R"({"RunHistory":{"connection_id":")" + ID + R"(","generation":18446744073709551615}})"},
        {operation::RunQuery{ID, "SELECT \"x\"\n"},
         R"({"RunQuery":{"connection_id":")" + ID + R"(","sql":"SELECT \"x\"\n"}})"},
        {operation::Connect{ID}, R"({"Connect":{"connection_id":")" + ID + R"("}})"},
        {operation::BrowseTable{ID, "public", "users"},
         R"({"BrowseTable":{"connection_id":")" + ID + R"(","schema":"public","table":"users"}})"},
        {operation::ExportCsv{"", 0}, R"({"ExportCsv":{"connection_id":"","result_generation":0}})"},
    };
    for (const auto& c : cases) {
        const auto encoded = encode_operation(c.op);
        // Every case expects the same type tag, so the variant is known only from the JSON key
        // inside the payload.
        EXPECT_EQ(encoded.type, "db_client.operation");
        EXPECT_EQ(encoded.payload, c.json);
        // Decoding the encoder's own output must give back an equal operation; on failure the
        // reader's message is printed.
        auto back = decode_operation(encoded.payload);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, c.op);
    }
}

// Array fields are positional in declaration order, so ["a",3] for ShowResult means connection_id
// "a" and result_generation 3. An optional schema may be null in an array or absent from an
// object, and both give nullopt.
TEST(OperationCodec, AcceptsArraysAndFieldsInAnyOrder) {
    struct Case {
        std::string payload;
        DbClientOperation op;
    };
    const Case cases[] = {
        {R"({"FocusCatalog":["a",null]})", operation::FocusCatalog{"a", std::nullopt}},
        {R"({"FocusCatalog":["a","s"]})", operation::FocusCatalog{"a", "s"}},
        {R"({"FocusCatalog":{"connection_id":"a"}})", operation::FocusCatalog{"a", std::nullopt}},
        {R"({"ShowResult":["a",3]})", operation::ShowResult{"a", 3}},
        {R"({"BrowseTable":{"table":"t","schema":"s","connection_id":"a"}})", operation::BrowseTable{"a", "s", "t"}},
        {R"({"Connect":["a"]})", operation::Connect{"a"}},
        {R"({"ExportCsv":["a",2]})", operation::ExportCsv{"a", 2}},
    };
    for (const auto& c : cases) {
        auto op = decode_operation(c.payload);
        ASSERT_TRUE(op.has_value()) << c.payload << ": " << op.error();
        EXPECT_EQ(*op, c.op) << c.payload;
    }
}

// An array one element short is refused rather than padded, even for FocusCatalog, whose second
// element is the optional schema. The message gives the count the variant needs, with the singular
// "element" for Connect's one field.
TEST(OperationCodec, ShortArraysNameTheExpectation) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"FocusCatalog":["a"]})", "struct variant DbClientOperation::FocusCatalog with 2 elements"},
        {R"({"ShowResult":["a"]})", "struct variant DbClientOperation::ShowResult with 2 elements"},
        {R"({"RunHistory":[]})", "struct variant DbClientOperation::RunHistory with 2 elements"},
        {R"({"RunQuery":["a"]})", "struct variant DbClientOperation::RunQuery with 2 elements"},
        {R"({"Connect":[]})", "struct variant DbClientOperation::Connect with 1 element"},
        {R"({"BrowseTable":["a","s"]})", "struct variant DbClientOperation::BrowseTable with 3 elements"},
        {R"({"ExportCsv":["a"]})", "struct variant DbClientOperation::ExportCsv with 2 elements"},
    };
    for (const auto& [payload, expectation] : cases) {
        auto op = decode_operation(payload);
        ASSERT_FALSE(op.has_value()) << payload;
        // The match is a substring search for "expected " followed by the phrase.
        EXPECT_NE(op.error().find("expected " + expectation), std::string::npos) << op.error();
    }
}

// Covers each layer of refusal: text that is not JSON, a top level that is not an object, an
// object with two keys, an unknown variant name, a missing field, a bare string where a struct is
// needed, values of the wrong JSON type or out of range (-1 or 1.5 for a u64, and the string "1",
// which is not coerced), and a three-element array for a two-field variant.
TEST(OperationCodec, RefusesPayloadsOfTheWrongShape) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "parse error"},
        {"[]", "invalid type: sequence, expected enum DbClientOperation"},
        {R"({"Connect":{"connection_id":"a"},"RunQuery":{}})", "map with 2 entries"},
        {R"({"Disconnect":{"connection_id":"a"}})", "unknown variant `Disconnect`"},
        {R"({"Connect":{}})", "missing field `connection_id`"},
        {R"({"Connect":{"connection_id":5}})", "invalid type: integer `5`, expected a string"},
        {R"({"Connect":"a"})", "invalid type: string \"a\", expected struct variant DbClientOperation::Connect"},
        {R"({"ShowResult":{"connection_id":"a","result_generation":-1}})", "invalid value: integer `-1`, expected u64"},
        {R"({"ShowResult":{"connection_id":"a","result_generation":1.5}})", "invalid type: floating point `1.5`"},
        {R"({"ShowResult":{"connection_id":"a","result_generation":"1"}})", "invalid type: string \"1\", expected u64"},
        {R"({"FocusCatalog":{"connection_id":"a","schema":false}})", "invalid type: boolean `false`"},
        {R"({"RunQuery":["a","b","c"]})", "invalid length 3"},
    };
    for (const auto& [payload, part] : cases) {
        auto op = decode_operation(payload);
        ASSERT_FALSE(op.has_value()) << payload;
        EXPECT_NE(op.error().find(part), std::string::npos) << payload << " -> " << op.error();
    }
}

}  // namespace
}  // namespace dbc
