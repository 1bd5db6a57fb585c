// Binary value decoding without a server: numerics, arrays, dates and times, JSON.
#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "engines/pg/pg_array.hpp"
#include "engines/pg/pg_decode.hpp"
#include "engines/pg/pg_json.hpp"
#include "engines/pg/pg_numeric.hpp"
#include "engines/pg/pg_temporal.hpp"
#include "wire_bytes.hpp"

namespace dbc::pg {
namespace {

using testing::array_header;
using testing::numeric_bytes;
using testing::WireBytes;

// Builds an array type: is_array set, plus the element type's OID and name. PgArray::decode
// compares the element OID in the bytes with element_oid, and messages use element_name followed
// by [], as in <int4[]: ...>.
PgTypeInfo array_type(Oid array_oid, std::string name, Oid element_oid, std::string element_name) {
    PgTypeInfo t;
    t.oid = array_oid;
    t.name = std::move(name);
    t.is_array = true;
    t.element_oid = element_oid;
    t.element_name = std::move(element_name);
    return t;
}

// A non-array type with only an OID and a name. It is used for the not-an-array error and the
// scalar mapping test.
PgTypeInfo scalar_type(Oid type_oid, std::string name) {
    PgTypeInfo t;
    t.oid = type_oid;
    t.name = std::move(name);
    return t;
}

// Shared fixtures for the int4 and text array cases; other array types are built inline where
// needed.
const PgTypeInfo kInt4Array = array_type(1007, "_int4", oid::INT4, "int4");
const PgTypeInfo kTextArray = array_type(1009, "_text", oid::TEXT, "text");

// Four-byte big-endian form of v. The cases use it for int4 values, float4 bit patterns and date
// day counts.
std::string be32(std::int32_t v) { return WireBytes().i32(v).str(); }

// ---- numeric ----------------------------------------------------------------

struct NumericCase {
    const char* label;
    std::string bytes;
    // The decoded text in the rendering test, or the exact error message in the rejection test.
    const char* expected;
};

// numeric_bytes takes weight, sign, display scale and base-10000 digits. {12, 3400} with weight 0
// is 12 + 3400/10000, and scale 2 prints 12.34. Weight 2 with {5} is 5 × 10000², which is
// 500000000. Weight −2 with {12} is 12 × 10000⁻², which is 0.00000012 at scale 8. Scale 2 on {1,
// 2345} prints 1.23. A negative sign with no digits prints an unsigned 0.00.
TEST(PgNumeric, RendersExactDecimalText) {
    const NumericCase cases[] = {
        {"12.34", numeric_bytes(0, 0, 2, {12, 3400}), "12.34"},
        {"0.05", numeric_bytes(-1, 0, 2, {500}), "0.05"},
        {"100000", numeric_bytes(1, 0, 0, {10}), "100000"},
        {"1234567.891", numeric_bytes(1, 0, 3, {123, 4567, 8910}), "1234567.891"},
        {"negative", numeric_bytes(0, 0x4000, 2, {12, 3400}), "-12.34"},
        {"NaN ignores digits", numeric_bytes(0, 0xC000, 0, {}), "NaN"},
        {"+Infinity", numeric_bytes(0, 0xD000, 0, {}), "Infinity"},
        {"-Infinity", numeric_bytes(0, 0xF000, 0, {}), "-Infinity"},
        {"negative zero with scale", numeric_bytes(0, 0x4000, 2, {}), "0.00"},
        {"zero digits present", numeric_bytes(3, 0x4000, 0, {0, 0}), "0"},
        {"scale cuts stored digits", numeric_bytes(0, 0, 2, {1, 2345}), "1.23"},
        {"weight past the digits", numeric_bytes(2, 0, 0, {5}), "500000000"},
        {"scale past the digits", numeric_bytes(0, 0, 6, {7, 5000}), "7.500000"},
        {"small fraction", numeric_bytes(-2, 0x4000, 8, {12}), "-0.00000012"},
    };
    for (const auto& c : cases) {
        auto n = PgNumeric::decode(c.bytes);
        // ASSERT ends the test at the first case that fails to decode, because n-> would not be
        // valid on an error.
        ASSERT_TRUE(n.has_value()) << c.label << ": " << n.error();
        EXPECT_EQ(n->text, c.expected) << c.label;
    }
}

// Each malformed form has its own message. The forms are a header cut to 7 bytes, a negative digit
// count, a byte length shorter or longer than the count implies, a sign value outside the known
// ones, and a digit above 9999.
TEST(PgNumeric, RejectsMalformedBytes) {
    const NumericCase cases[] = {
        {"short header", numeric_bytes(0, 0, 0, {}).substr(0, 7), "invalid PostgreSQL numeric"},
        {"negative count", WireBytes().i16(-1).i16(0).u16(0).u16(0).str(), "negative numeric digit count"},
        {"length disagrees", numeric_bytes(0, 0, 0, {1, 2}).substr(0, 10), "invalid PostgreSQL numeric length"},
        {"trailing byte", numeric_bytes(0, 0, 0, {1}) + "x", "invalid PostgreSQL numeric length"},
        {"bad sign", numeric_bytes(0, 0x1234, 0, {1}), "invalid PostgreSQL numeric sign"},
        {"digit above 9999", numeric_bytes(0, 0, 0, {10000}), "invalid PostgreSQL numeric digit"},
    };
    for (const auto& c : cases) {
        auto n = PgNumeric::decode(c.bytes);
        // A malformed input must never decode; the error text is compared exactly.
        ASSERT_FALSE(n.has_value()) << c.label;
        EXPECT_EQ(n.error(), c.expected) << c.label;
    }
}

// ---- arrays -----------------------------------------------------------------

struct ArrayCase {
    const char* label;
    // The declared type; its element_oid must match the element OID written in the bytes.
    PgTypeInfo type;
    std::string bytes;
    const char* expected;
};

// One int4 element: its four-byte length followed by the four-byte value. A NULL element is
// written instead as a bare length of −1.
std::string int4_element(std::int32_t v) { return WireBytes().element(be32(v)).str(); }

// Arrays print in JSON-like form. NULL elements print as NULL. Text, dates and UUIDs print as JSON
// strings. jsonb is compacted in place. Multidimensional arrays nest. A lower bound other than 1
// adds a [lo:hi]= prefix. Over-limit and unsupported arrays become a <type[]: ...> note instead of
// an error.
TEST(PgArray, RendersElements) {
    const std::string uuid_bytes("\x12\x34\x56\x78\x9a\xbc\xde\xf0\x01\x23\x45\x67\x89\xab\xcd\xef", 16);
    // The header is the dimension count, a flags word and the element OID, then a size and a lower
    // bound for each dimension. The two-dimensional case is 2×2 with lower bounds 1, so it holds
    // four elements, the last NULL. A 1000×1000 array is 1,000,000 elements. The two over-limit
    // cases carry no element bytes, so the count must be checked before any element is read.
    const ArrayCase cases[] = {
        {"int4 with NULL", kInt4Array,
         array_header(oid::INT4, 3).raw(int4_element(1)).i32(-1).raw(int4_element(3)).str(), "[1, NULL, 3]"},
        {"empty", kInt4Array, WireBytes().i32(0).i32(0).i32(oid::INT4).str(), "[]"},
        {"text as JSON strings", kTextArray, array_header(oid::TEXT, 2).element("a").element("\"b\"").str(),
         R"(["a", "\"b\""])"},
        {"text escapes", kTextArray, array_header(oid::TEXT, 1).element("a\\b\n\x01").str(), R"(["a\\b\n\u0001"])"},
        {"bool", array_type(1000, "_bool", oid::BOOL, "bool"),
         array_header(oid::BOOL, 2).element(std::string(1, '\1')).element(std::string(1, '\0')).str(),
         "[true, false]"},
        {"int2 and negatives", array_type(1005, "_int2", oid::INT2, "int2"),
         array_header(oid::INT2, 1).element(WireBytes().i16(-7).str()).str(), "[-7]"},
        {"int8", array_type(1016, "_int8", oid::INT8, "int8"),
         array_header(oid::INT8, 1).element(WireBytes().i64(std::numeric_limits<std::int64_t>::min()).str()).str(),
         "[-9223372036854775808]"},
        {"float4 shortest", array_type(1021, "_float4", oid::FLOAT4, "float4"),
         array_header(oid::FLOAT4, 3)
             .element(be32(std::bit_cast<std::int32_t>(2.0f)))
             .element(be32(std::bit_cast<std::int32_t>(0.1f)))
             .element(be32(std::bit_cast<std::int32_t>(-std::numeric_limits<float>::infinity())))
             .str(),
         "[2.0, 0.1, -inf]"},
        {"float8 special", array_type(1022, "_float8", oid::FLOAT8, "float8"),
         array_header(oid::FLOAT8, 2)
             .element(WireBytes().i64(std::bit_cast<std::int64_t>(std::numeric_limits<double>::quiet_NaN())).str())
             .element(WireBytes().i64(std::bit_cast<std::int64_t>(1e-7)).str())
             .str(),
         "[NaN, 1e-07]"},
        {"numeric", array_type(1231, "_numeric", oid::NUMERIC, "numeric"),
         array_header(oid::NUMERIC, 1).element(numeric_bytes(0, 0, 2, {12, 3400})).str(), "[12.34]"},
        {"jsonb compact", array_type(3807, "_jsonb", oid::JSONB, "jsonb"),
         array_header(oid::JSONB, 1).element("\x01{\"a\": [1, 2.50]}").str(), R"([{"a":[1,2.50]}])"},
        {"date quoted", array_type(1182, "_date", oid::DATE, "date"), array_header(oid::DATE, 1).element(be32(1)).str(),
         R"(["2000-01-02"])"},
        {"uuid quoted", array_type(2951, "_uuid", oid::UUID, "uuid"), array_header(oid::UUID, 1).element(uuid_bytes).str(),
         R"(["12345678-9abc-def0-0123-456789abcdef"])"},
        {"two dimensions", kInt4Array,
         WireBytes().i32(2).i32(0).i32(oid::INT4).i32(2).i32(1).i32(2).i32(1)
             .raw(int4_element(1)).raw(int4_element(2)).raw(int4_element(3)).i32(-1).str(),
         "[[1, 2], [3, NULL]]"},
        {"lower bound other than 1", kInt4Array,
         WireBytes().i32(1).i32(0).i32(oid::INT4).i32(2).i32(0).raw(int4_element(7)).raw(int4_element(8)).str(),
         "[0:1]=[7, 8]"},
        {"over the element limit in two dimensions", kInt4Array,
         WireBytes().i32(2).i32(0).i32(oid::INT4).i32(1000).i32(1).i32(1000).i32(1).str(),
         "<int4[]: more than 100000 elements exceeds display limit of 100000>"},
        {"unsupported element", array_type(1001, "_bytea", oid::BYTEA, "bytea"),
         array_header(oid::BYTEA, 1).element("x").str(), "<bytea[]: unsupported array element type bytea>"},
        {"name without underscore", array_type(22, "int2vector", oid::INT2, "int2"),
         WireBytes().i32(1).i32(0).i32(oid::INT2).i32(1).i32(0).raw(WireBytes().i32(2).i16(5).str()).str(),
         "[0:0]=[5]"},
        {"over the element limit", kInt4Array, array_header(oid::INT4, 100'001).str(),
         "<int4[]: 100001 elements exceeds display limit of 100000>"},
    };
    // Every rendering case must decode; the label names the failing one.
    for (const auto& c : cases) {
        auto a = PgArray::decode(c.type, c.bytes);
        ASSERT_TRUE(a.has_value()) << c.label << ": " << a.error();
        EXPECT_EQ(a->text, c.expected) << c.label;
    }
}

// Structural faults are errors, not notes. An element decoder's own error, such as the numeric
// sign error, is passed through unchanged.
TEST(PgArray, RejectsMalformedBytes) {
    // A 2×2 header promises four elements, so one present element leaves the second length
    // missing. An OID of 0xFFFFFFFF is negative when read as a signed 32-bit value. An empty array
    // must end right after its 12-byte header.
    const ArrayCase cases[] = {
        {"under four bytes", kInt4Array, "\0\0\0", "truncated PostgreSQL array header"},
        {"too few elements for the dimensions", kInt4Array,
         WireBytes().i32(2).i32(0).i32(oid::INT4).i32(2).i32(1).i32(2).i32(1).raw(int4_element(1)).str(),
         "truncated PostgreSQL array element length"},
        {"negative dimensions", kInt4Array, WireBytes().i32(-1).i32(0).i32(oid::INT4).str(),
         "invalid PostgreSQL array dimensions"},
        {"header without its dimension", kInt4Array, WireBytes().i32(1).i32(0).i32(oid::INT4).i32(1).str(),
         "truncated PostgreSQL array header"},
        {"not an array type", scalar_type(oid::INT4, "int4"), array_header(oid::INT4, 0).str(),
         "expected PostgreSQL array type"},
        {"negative element OID", kInt4Array, array_header(0xFFFFFFFF, 0).str(), "invalid PostgreSQL array element OID"},
        {"element OID mismatch", kInt4Array, array_header(oid::INT8, 0).str(),
         "PostgreSQL array element OID does not match its declared type"},
        {"empty array with extra bytes", kInt4Array, WireBytes().i32(0).i32(0).i32(oid::INT4).i32(0).str(),
         "invalid PostgreSQL empty array length"},
        {"negative length", kInt4Array, array_header(oid::INT4, -1).str(), "negative PostgreSQL array length"},
        {"missing element length", kInt4Array, array_header(oid::INT4, 2).raw(int4_element(1)).i16(0).str(),
         "truncated PostgreSQL array element length"},
        {"negative element length", kInt4Array, array_header(oid::INT4, 1).i32(-2).str(),
         "negative PostgreSQL array element length"},
        {"element past the end", kInt4Array, array_header(oid::INT4, 1).i32(4).i16(0).str(),
         "truncated PostgreSQL array element"},
        {"trailing bytes", kInt4Array, array_header(oid::INT4, 1).raw(int4_element(1)).raw("z").str(),
         "invalid trailing PostgreSQL array bytes"},
        {"int4 element of 2 bytes", kInt4Array, array_header(oid::INT4, 1).element("ab").str(),
         "invalid PostgreSQL int4 array element"},
        {"bool element 2", array_type(1000, "_bool", oid::BOOL, "bool"),
         array_header(oid::BOOL, 1).element(std::string(1, '\2')).str(), "invalid PostgreSQL bool array element"},
        {"float8 element of 4 bytes", array_type(1022, "_float8", oid::FLOAT8, "float8"),
         array_header(oid::FLOAT8, 1).element("abcd").str(), "invalid PostgreSQL float8 array element"},
        {"numeric element", array_type(1231, "_numeric", oid::NUMERIC, "numeric"),
         array_header(oid::NUMERIC, 1).element(numeric_bytes(0, 0x1234, 0, {})).str(),
         "invalid PostgreSQL numeric sign"},
        {"invalid UTF-8 text", kTextArray, array_header(oid::TEXT, 1).element("\xff").str(),
         "invalid UTF-8 in PostgreSQL array element"},
        {"uuid of 15 bytes", array_type(2951, "_uuid", oid::UUID, "uuid"),
         array_header(oid::UUID, 1).element(std::string(15, 'x')).str(), "invalid PostgreSQL uuid"},
    };
    for (const auto& c : cases) {
        auto a = PgArray::decode(c.type, c.bytes);
        // The streamed message is only built when the assertion fails, and then a holds a value,
        // so a->text shows what was wrongly decoded.
        ASSERT_FALSE(a.has_value()) << c.label << " gave " << a->text;
        EXPECT_EQ(a.error(), c.expected) << c.label;
    }
}

// 2000 elements of 8 bytes each far exceed DISPLAY_BYTES. The text is therefore cut and closed
// with "]… [truncated]".
TEST(PgArray, CutsLongTextAndStillValidatesTheRest) {
    WireBytes bytes = array_header(oid::TEXT, 2000);
    // Each element is four two-byte characters, so a byte-based cut could otherwise land inside
    // one.
    for (int i = 0; i < 2000; ++i) bytes.element("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");  // "éééé"
    auto a = PgArray::decode(kTextArray, bytes);
    ASSERT_TRUE(a.has_value()) << a.error();
    const std::string closing = "]\u2026 [truncated]";
    ASSERT_TRUE(a->text.ends_with(closing));
    // Bytes kept before the closing marker.
    const std::size_t shown = a->text.size() - closing.size();
    EXPECT_LE(shown, PgArray::DISPLAY_BYTES);
    // The kept text may fall short of the limit by at most 3 bytes, enough to back off to the
    // start of a character.
    EXPECT_GT(shown, PgArray::DISPLAY_BYTES - 4);
    // The cut never splits a character.
    EXPECT_NE(static_cast<unsigned char>(a->text[shown - 1]), 0xC3);

    // An element after the cut is still checked.
    WireBytes broken = array_header(oid::TEXT, 2001);
    // 2000 ten-byte elements already pass the display limit, so the invalid last element lies
    // beyond the cut.
    for (int i = 0; i < 2000; ++i) broken.element("abcdefghij");
    broken.element("\xff");
    // Decoding continues past the cut, so the stray byte still fails the whole array.
    EXPECT_EQ(PgArray::decode(kTextArray, broken).error(), "invalid UTF-8 in PostgreSQL array element");
}

// Boundary of the cut: text of exactly DISPLAY_BYTES before the closing bracket is kept whole, and
// one byte more is cut.
TEST(PgArray, TextThatFitsExactlyIsNotCut) {
    // "[" + "\"" + n chars + "\"" = 16368 bytes.
    const std::string fits(PgArray::DISPLAY_BYTES - 3, 'x');
    // The closing bracket is not counted. The full text is DISPLAY_BYTES + 1 bytes long and is
    // still not marked truncated.
    auto a = PgArray::decode(kTextArray, array_header(oid::TEXT, 1).element(fits));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->text, "[\"" + fits + "\"]");
    auto over = PgArray::decode(kTextArray, array_header(oid::TEXT, 1).element(fits + "y"));
    ASSERT_TRUE(over.has_value());
    // 2 + (DISPLAY_BYTES − 3) + 1 = DISPLAY_BYTES bytes are kept, ending at the y. The closing
    // quote is lost, and the marker replaces the bracket.
    EXPECT_EQ(over->text, "[\"" + fits + "y]\u2026 [truncated]");
}

// ---- dates and times --------------------------------------------------------

TEST(PgTemporal, FormsOfDatesAndTimes) {
    // Microseconds in a day, 86,400 × 10⁶. Times and timestamps count microseconds and dates count
    // days, with timestamps and dates counted from 2000-01-01.
    constexpr std::int64_t day = 86'400'000'000;
    struct Case {
        std::string actual;
        // Day 59 is 2000-02-29 because 2000 is a leap year. Day −730120 is the day before
        // 0001-01-01 and prints as 0001-12-31 BC, since there is no year 0. 49,506 s is 13 h 45
        // min 6 s. Fractions print 3 digits when the microseconds are whole milliseconds, else 6.
        // A time of exactly one day prints 24:00:00. Date, timestamp and timestamptz are shown
        // mapping one of the int32 or int64 extremes to an infinity.
        const char* expected;
    } cases[] = {
        {format_pg_date(0), "2000-01-01"},
        {format_pg_date(-1), "1999-12-31"},
        {format_pg_date(59), "2000-02-29"},
        {format_pg_date(-730'119), "0001-01-01"},
        {format_pg_date(-730'120), "0001-12-31 BC"},
        {format_pg_date(2'921'940), "10000-01-01"},
        {format_pg_date(std::numeric_limits<std::int32_t>::max()), "infinity"},
        {format_pg_date(std::numeric_limits<std::int32_t>::min()), "-infinity"},
        {format_pg_time(0), "00:00:00"},
        {format_pg_time(49'506'000'000), "13:45:06"},
        {format_pg_time(49'506'500'000), "13:45:06.500"},
        {format_pg_time(49'506'123'456), "13:45:06.123456"},
        {format_pg_time(49'506'000'010), "13:45:06.000010"},
        {format_pg_time(day), "24:00:00"},
        {format_pg_timestamp(day + 3'723'000'000), "2000-01-02 01:02:03"},
        {format_pg_timestamp(-1), "1999-12-31 23:59:59.999999"},
        {format_pg_timestamp(-730'120 * day), "0001-12-31 00:00:00 BC"},
        {format_pg_timestamp(std::numeric_limits<std::int64_t>::max()), "infinity"},
        {format_pg_timestamptz(1'000), "2000-01-01T00:00:00.001+00:00"},
        {format_pg_timestamptz(std::numeric_limits<std::int64_t>::min()), "-infinity"},
    };
    // Each formatted string is compared exactly.
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// Wrong lengths are rejected: 3 bytes for a date, 4 for a time, none for a timestamp, 9 for a
// timestamptz. A correctly sized negative time is rejected too, because it falls outside the day.
TEST(PgTemporal, RejectsWrongLengthsAndTimesOutsideTheDay) {
    EXPECT_EQ(decode_pg_date("abc").error(), "invalid PostgreSQL date");
    EXPECT_EQ(decode_pg_time("abcd").error(), "invalid PostgreSQL time");
    EXPECT_EQ(decode_pg_time(WireBytes().i64(-1)).error(), "invalid PostgreSQL time");
    EXPECT_EQ(decode_pg_timestamp("").error(), "invalid PostgreSQL timestamp");
    EXPECT_EQ(decode_pg_timestamptz("123456789").error(), "invalid PostgreSQL timestamptz");
}

// ---- JSON -------------------------------------------------------------------

TEST(PgJson, CompactsWithoutTouchingNumbersOrStrings) {
    // Only whitespace between tokens is removed. 12345678901234567890.5 and 1e400 keep their text,
    // which a round trip through double would lose. The space inside " " and the escaped quote in
    // the key are kept.
    EXPECT_EQ(compact_json("{ \"a b\" : [ 1 ,\n 12345678901234567890.5,\t1e400 ] , \"q\\\" x\": \" \" }").value(),
              R"({"a b":[1,12345678901234567890.5,1e400],"q\" x":" "})");
    // jsonb's binary form is a version byte of 1 followed by JSON text, which is compacted the
    // same way.
    EXPECT_EQ(decode_pg_jsonb("\x01[1, \"\\\\\"]").value(), R"([1,"\\"])");
    // Version 2 is refused, and so is an empty value, which has no version byte.
    EXPECT_EQ(decode_pg_jsonb("\x02{}").error(), "unsupported PostgreSQL jsonb version");
    EXPECT_EQ(decode_pg_jsonb("").error(), "unsupported PostgreSQL jsonb version");
    EXPECT_EQ(decode_pg_json("\"open").error(), "unterminated string in PostgreSQL json value");
    // 0xC3 opens a two-byte UTF-8 sequence that the closing quote does not continue.
    EXPECT_EQ(decode_pg_json("\"\xc3\"").error(), "invalid UTF-8 in PostgreSQL json value");
}

// ---- scalar table -----------------------------------------------------------

TEST(PgValue, ScalarMapping) {
    // bool becomes the text "true" rather than a number. bytea becomes a BlobCell holding only its
    // length. int2 widens to int64, float4 to double, and numeric NaN stays text.
    EXPECT_EQ(decode_pg_value(scalar_type(oid::BOOL, "bool"), std::string(1, '\1')).value(), CellValue("true"));
    EXPECT_EQ(decode_pg_value(scalar_type(oid::BYTEA, "bytea"), "abc").value(), CellValue(BlobCell{3}));
    EXPECT_EQ(decode_pg_value(scalar_type(oid::INT2, "int2"), WireBytes().i16(-2)).value(), CellValue(std::int64_t{-2}));
    EXPECT_EQ(decode_pg_value(scalar_type(oid::FLOAT4, "float4"), be32(std::bit_cast<std::int32_t>(1.5f))).value(),
              CellValue(1.5));
    EXPECT_EQ(decode_pg_value(scalar_type(oid::NUMERIC, "numeric"), numeric_bytes(0, 0xC000, 0, {})).value(),
              CellValue("NaN"));
    // A type without a binary decoder does not fail. It yields a placeholder naming the type,
    // whatever its bytes.
    EXPECT_EQ(decode_pg_value(scalar_type(1186, "interval"), "0123456789abcdef").value(),
              CellValue("<interval: binary value>"));
    // A wrong size for a fixed-width type is an error. An array type is routed to PgArray::decode,
    // which reports its header error.
    EXPECT_EQ(decode_pg_value(scalar_type(oid::INT4, "int4"), "ab").error(), "invalid PostgreSQL int4 value");
    EXPECT_EQ(decode_pg_value(scalar_type(oid::BOOL, "bool"), "").error(), "invalid PostgreSQL bool value");
    EXPECT_EQ(decode_pg_value(kInt4Array, "").error(), "truncated PostgreSQL array header");
}

}  // namespace
}  // namespace dbc::pg
