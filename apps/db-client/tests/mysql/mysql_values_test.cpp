/*
 * Checks without a server how values from the MySQL C client's text protocol become cells.
 * value_class turns a field type, and optionally flags and a third number, into a ValueClass, and
 * convert_value reads the sent bytes with it. Integer text that fits int64 becomes an integer, and
 * other integer text stays text as sent. Float text that parses completely becomes a double. Bytes
 * that are not valid UTF-8 become a BlobCell holding their length. A null pointer gives NullCell.
 * The last test checks the host and port that connect_options fills in.
 */
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdint>
#include <limits>
#include <string>

#include "engines/mysql/mysql_client.hpp"
#include "engines/mysql/mysql_values.hpp"

namespace dbc::mysql {
namespace {

// One value: the field type handed to value_class, the bytes as the server sent them, and the cell
// expected back.
struct ValueCase {
    const char* label;
    int field_type;
    std::string text;
    CellValue expected;
};

TEST(MysqlValues, TextProtocolValuesBecomeCellsByColumnType) {
    using namespace std::string_literals;
    // Integer text beyond int64 is returned unchanged as a string rather than wrapped or rejected.
    // For example, 9223372036854775808, one past the maximum, stays "9223372036854775808".
    // Malformed integer text such as "12a" or "+-5" also stays text.
    const ValueCase cases[] = {
        {"int", MYSQL_TYPE_LONG, "42", std::int64_t{42}},
        {"explicit plus", MYSQL_TYPE_TINY, "+7", std::int64_t{7}},
        {"negative", MYSQL_TYPE_SHORT, "-12", std::int64_t{-12}},
        {"signed minimum", MYSQL_TYPE_LONGLONG, "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"signed maximum", MYSQL_TYPE_LONGLONG, "9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"unsigned above signed range", MYSQL_TYPE_LONGLONG, "18446744073709551615", "18446744073709551615"s},
        {"one past signed maximum", MYSQL_TYPE_LONGLONG, "9223372036854775808", "9223372036854775808"s},
        {"one past signed minimum", MYSQL_TYPE_LONGLONG, "-9223372036854775809", "-9223372036854775809"s},
        {"past 64 bits", MYSQL_TYPE_LONGLONG, "123456789012345678901234", "123456789012345678901234"s},
        {"leading zeros", MYSQL_TYPE_LONG, "-007", std::int64_t{-7}},
        {"year", MYSQL_TYPE_YEAR, "2024", std::int64_t{2024}},
        {"int24", MYSQL_TYPE_INT24, "-8388608", std::int64_t{-8388608}},
        {"sign only", MYSQL_TYPE_LONG, "-", "-"s},
        {"two signs", MYSQL_TYPE_LONG, "+-5", "+-5"s},
        {"empty integer text", MYSQL_TYPE_LONG, "", ""s},
        {"trailing letter", MYSQL_TYPE_LONG, "12a", "12a"s},
        {"inner blank", MYSQL_TYPE_LONG, "1 2", "1 2"s},
        {"double", MYSQL_TYPE_DOUBLE, "2.5", 2.5},
        {"float exponent", MYSQL_TYPE_FLOAT, "1e20", 1e20},
        {"negative double", MYSQL_TYPE_DOUBLE, "-0.125", -0.125},
        {"double not a number", MYSQL_TYPE_DOUBLE, "abc", "abc"s},
        {"double trailing text", MYSQL_TYPE_DOUBLE, "2.5x", "2.5x"s},
        {"decimal stays text", MYSQL_TYPE_NEWDECIMAL, "12.50", "12.50"s},
        {"datetime as sent", MYSQL_TYPE_DATETIME, "2024-01-02 03:04:05", "2024-01-02 03:04:05"s},
        {"varchar", MYSQL_TYPE_VAR_STRING, "h\xc3\xa9llo", "h\xc3\xa9llo"s},
        {"blob holding utf-8", MYSQL_TYPE_BLOB, "caf\xc3\xa9", "caf\xc3\xa9"s},
        {"blob holding other bytes", MYSQL_TYPE_BLOB, "\xff\x00\xfe"s, BlobCell{3}},
        {"invalid utf-8 in an int column", MYSQL_TYPE_LONG, "\xff", BlobCell{1}},
        {"empty blob", MYSQL_TYPE_BLOB, "", ""s},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE attaches the label to any failure in this iteration, since EXPECT_EQ alone
        // would not say which case failed.
        SCOPED_TRACE(c.label);
        // Pointer and size are passed separately so embedded bytes such as the NUL in the blob
        // case belong to the value.
        EXPECT_EQ(convert_value(value_class(c.field_type), c.text.data(), c.text.size()), c.expected);
    }
}

// Flags and the width change the reading. ZEROFILL integers and floats, and YEAR 0000, keep their
// text. BIT values become b'...' literals. Binary strings show NUL bytes as \0 unless other
// non-UTF-8 bytes make them a blob. Non-binary text keeps an embedded NUL as sent.
TEST(MysqlValues, ColumnFlagsChooseHowValuesRead) {
    using namespace std::string_literals;
    const struct {
        const char* label;
        ValueClass kind;
        std::string text;
        // BIT width passed to convert_value. With width 10 the bytes 0x02 0x03 are 515, printed in
        // ten digits as b'1000000011'. Width 0 prints eight digits per byte, so 0x05 gives
        // b'00000101'.
        unsigned width;
        CellValue expected;
    } cases[] = {
        {"zerofill int keeps its zeros", value_class(MYSQL_TYPE_LONG, ZEROFILL_FLAG, 8), "00042", 0, "00042"s},
        {"plain int", value_class(MYSQL_TYPE_LONG, 0, 8), "42", 0, std::int64_t{42}},
        {"zerofill float", value_class(MYSQL_TYPE_FLOAT, ZEROFILL_FLAG, 8), "0003.50", 0, "0003.50"s},
        {"year 0000", value_class(MYSQL_TYPE_YEAR, 0, 8), "0000", 0, "0000"s},
        {"bit(1)", value_class(MYSQL_TYPE_BIT, UNSIGNED_FLAG, 63), "\x01"s, 1, "b'1'"s},
        {"bit(10)", value_class(MYSQL_TYPE_BIT, UNSIGNED_FLAG, 63), "\x02\x03"s, 10, "b'1000000011'"s},
        {"bit(64)", value_class(MYSQL_TYPE_BIT, UNSIGNED_FLAG, 63), "\x80\0\0\0\0\0\0\x01"s, 64,
         "b'1000000000000000000000000000000000000000000000000000000000000001'"s},
        {"bit without a width", value_class(MYSQL_TYPE_BIT, 0, 63), "\x05"s, 0, "b'00000101'"s},
        {"binary with NULs", value_class(MYSQL_TYPE_STRING, BINARY_FLAG, 63), "ab\0\0"s, 0, "ab\\0\\0"s},
        {"binary other bytes", value_class(MYSQL_TYPE_STRING, BINARY_FLAG, 63), "\xff\0"s, 0, BlobCell{2}},
        {"text with a NUL stays as sent", value_class(MYSQL_TYPE_VAR_STRING, 0, 45), "a\0b"s, 0, "a\0b"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The width is the fourth argument; the first test relies on its default.
        EXPECT_EQ(convert_value(c.kind, c.text.data(), c.text.size(), c.width), c.expected);
    }
}

TEST(MysqlValues, NullStaysNullWhateverTheType) {
    for (int type : {MYSQL_TYPE_LONG, MYSQL_TYPE_DOUBLE, MYSQL_TYPE_BLOB}) {
        // The text protocol marks SQL NULL with a null pointer, so nullptr with size 0 is null
        // whatever the column type. A non-null pointer with size 0 is an empty value instead,
        // which the empty-integer case shows stays "".
        EXPECT_EQ(convert_value(value_class(type), nullptr, 0), CellValue(NullCell{}));
    }
}

// A config holding only the engine gets localhost and 3306, while an unset user and database stay
// empty.
TEST(MysqlValues, ConnectOptionsFillInHostAndPort) {
    ConnectionConfig config;
    config.engine = EngineKind::Mysql;
    ConnectOptions options = connect_options(config);
    EXPECT_EQ(options.host, "localhost");
    EXPECT_EQ(options.port, 3306);
    EXPECT_EQ(options.user, "");
    EXPECT_EQ(options.database, "");

    // Values that are set replace the defaults, including a port other than 3306.
    config.host = "db.example";
    config.port = 3307;
    config.user = "ana";
    config.database = "shop";
    options = connect_options(config);
    EXPECT_EQ(options.host, "db.example");
    EXPECT_EQ(options.port, 3307);
    EXPECT_EQ(options.user, "ana");
    EXPECT_EQ(options.database, "shop");
}

}  // namespace
}  // namespace dbc::mysql
