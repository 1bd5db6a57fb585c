/*
 * Unit tests for the value model that every engine shares, with no database opened. They check how
 * cells, result summaries and row counts render as text, and how declared column types, engine
 * keys and leading SQL keywords are classified. They also cover UUID round trips, how
 * ResultBuilder caps a result by rows, cells and bytes, and how UTF-8 text is checked and
 * repaired. Most tests feed a table of inputs through one free function and compare each output to
 * a fixed expectation, so a changed rule shows up as a named failing case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engines/catalog.hpp"
#include "engines/connection.hpp"
#include "engines/result.hpp"
#include "engines/result_builder.hpp"
#include "engines/session.hpp"
#include "engines/statement_kind.hpp"
#include "engines/utf8.hpp"

namespace dbc {
namespace {

TEST(FormatCell, RendersEveryAlternative) {
    // NaN and the infinities are built here because they have no literal form; the table expects
    // them as NaN, inf and -inf rather than as digits.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each case pairs one alternative of CellValue with its exact text. Whole doubles keep a
    // trailing .0 so they read differently from integers, the int64 minimum checks the sign
    // survives, and blobs show only their byte count between quote marks.
    const struct {
        CellValue cell;
        std::string text;
    } cases[] = {
        {NullCell{}, "NULL"},
        {std::int64_t{0}, "0"},
        {std::int64_t{-42}, "-42"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {2.0, "2.0"},
        {3.0, "3.0"},
        {-42.0, "-42.0"},
        {2.5, "2.5"},
        {0.5, "0.5"},
        // The shortest text that reads back as the same value; exponents beyond 1e15 and below 1e-4.
        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1e+15"},
        {999999999999999.0, "999999999999999.0"},
        {1e20, "1e+20"},
        {1e-7, "1e-07"},
        {1e-10, "1e-10"},
        {2.5e-7, "2.5e-07"},
        {0.0001, "0.0001"},
        {3.141592653589793, "3.141592653589793"},
        {1.5e300, "1.5e+300"},
        {123456789012345.6, "123456789012345.6"},
        {-0.5, "-0.5"},
        {widen_float(3.4e38f), "3.4e+38"},
        {widen_float(0.1f), "0.1"},
        {nan, "NaN"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::string("héllo"), "héllo"},
        {std::string(), ""},
        {BlobCell{0}, "\u00ab0 bytes\u00bb"},
        {BlobCell{2048}, "\u00ab2048 bytes\u00bb"},
    };
    // Printing the variant index on failure tells which alternative broke, since several cases
    // share the same text shape.
    for (const auto& c : cases) EXPECT_EQ(format_cell(c.cell), c.text) << "tag " << c.cell.index();
}

TEST(ResultSummary, RowsTruncatedAndAffected) {
    QueryResult rows;
    // returned_rows selects the row-count form of the summary; without it the summary reports
    // rows_affected instead, as the last two checks show.
    rows.returned_rows = true;
    rows.rows.resize(12);
    // Elapsed time is shown to one decimal, so 3.44 becomes 3.4 while 120.0 keeps its .0.
    rows.elapsed_ms = 3.44;
    EXPECT_EQ(result_summary(rows), "12 rows \u00b7 3.4 ms");

    rows.rows.resize(1000);
    // truncated adds a plus after the count, showing that more rows existed than were kept.
    rows.truncated = true;
    rows.elapsed_ms = 120.0;
    EXPECT_EQ(result_summary(rows), "1000 rows+ \u00b7 120.0 ms");

    QueryResult changed;
    changed.rows_affected = 3;
    changed.elapsed_ms = 0.8;
    EXPECT_EQ(result_summary(changed), "3 rows affected \u00b7 0.8 ms");

    // A default QueryResult has neither rows nor an affected count and still renders as 0 rows
    // affected with 0.0 ms.
    EXPECT_EQ(result_summary(QueryResult{}), "0 rows affected \u00b7 0.0 ms");
}

// Matching ignores case, as INTEGER and bool show. The table pins outcomes that depend on which
// step is tried first: point and interval come out Integer, an empty type is Blob, and types no
// step catches, such as jsonb or uuid, are Other.
TEST(ClassifyDeclaredType, FirstMatchingStepWins) {
    const struct {
        const char* type;
        ColumnKind kind;
    } cases[] = {
        {"INTEGER", ColumnKind::Integer},     {"bigint unsigned", ColumnKind::Integer},
        {"tinyint(1)", ColumnKind::Integer},  {"point", ColumnKind::Integer},
        {"interval", ColumnKind::Integer},    {"BOOLEAN", ColumnKind::Boolean},
        {"bool", ColumnKind::Boolean},        {"varchar(20)", ColumnKind::Text},
        {"CLOB", ColumnKind::Text},           {"text", ColumnKind::Text},
        {"BLOB", ColumnKind::Blob},           {"", ColumnKind::Blob},
        {"REAL", ColumnKind::Real},           {"float8", ColumnKind::Real},
        {"double precision", ColumnKind::Real}, {"DATE", ColumnKind::Temporal},
        {"timestamp with time zone", ColumnKind::Temporal}, {"datetime", ColumnKind::Temporal},
        {"numeric(10,2)", ColumnKind::Decimal}, {"DECIMAL", ColumnKind::Decimal},
        {"money", ColumnKind::Decimal},       {"jsonb", ColumnKind::Other},
        {"uuid", ColumnKind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_declared_type(c.type), c.kind) << c.type;
}

// Only the exact lowercase keys sqlite and mysql choose those engines; any other key, including pg
// and the capitalised SQLite, falls back to Postgres, yet is_engine_key still rejects pg.
TEST(EngineKeys, OnlyExactKeysPickSqliteAndMysql) {
    EXPECT_EQ(engine_from_key("sqlite"), EngineKind::Sqlite);
    EXPECT_EQ(engine_from_key("mysql"), EngineKind::Mysql);
    EXPECT_EQ(engine_from_key("postgres"), EngineKind::Postgres);
    EXPECT_EQ(engine_from_key("pg"), EngineKind::Postgres);
    EXPECT_EQ(engine_from_key("SQLite"), EngineKind::Postgres);
    EXPECT_FALSE(is_engine_key("pg"));
    EXPECT_TRUE(is_engine_key("mysql"));
    EXPECT_EQ(engine_label(EngineKind::Postgres), "PostgreSQL");
}

TEST(ConnectionTarget, NetworkAndSqliteForms) {
    // fresh fills engine defaults, so a Postgres config gets host localhost and port 5432, which
    // connection_target joins with the database as host:port/database.
    ConnectionConfig pg = ConnectionConfig::fresh("pg", EngineKind::Postgres);
    pg.database = "analytics";
    EXPECT_EQ(connection_target(pg), "localhost:5432/analytics");
    EXPECT_EQ(pg.host, "localhost");

    ConnectionConfig lite = ConnectionConfig::fresh("lite", EngineKind::Sqlite);
    // SQLite has no port, so fresh leaves it 0 and the target comes from file_path alone: empty
    // gives no file, :memory: gives in-memory, and any other path is shown as it is.
    EXPECT_EQ(lite.port, 0);
    EXPECT_EQ(connection_target(lite), "no file");
    lite.file_path = ":memory:";
    EXPECT_EQ(connection_target(lite), "in-memory");
    lite.file_path = "/data/app.db";
    EXPECT_EQ(connection_target(lite), "/data/app.db");
}

TEST(Uuid, RoundTripsInCanonicalLowerCase) {
    const Uuid id = Uuid::new_v4();
    const std::string text = id.to_string();
    EXPECT_EQ(text.size(), 36u);
    // In the 8-4-4-4-12 layout the third group starts at index 14 (8 digits, a dash, 4 digits, a
    // dash), and its first digit is the version.
    EXPECT_EQ(text[14], '4');  // version 4
    EXPECT_EQ(Uuid::parse(text), id);
    // parse accepts upper-case hex while to_string writes lower case, so a round trip normalises
    // the case.
    auto upper = Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->to_string(), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
    // Malformed or empty text yields a parse result that tests false rather than a UUID.
    EXPECT_FALSE(Uuid::parse("not-a-uuid"));
    EXPECT_FALSE(Uuid::parse(""));
}

TEST(RowCountText, CountsPlainEstimatesMarked) {
    const struct {
        std::optional<std::int64_t> count;
        bool estimated;
        const char* text;
    } cases[] = {
        {std::nullopt, false, ""},       {42, false, "42"},
        {5'000'000, false, "5000000"},   {999, true, "\u2248999"},
        {12'345, true, "\u224812.3K"},  {5'000'000, true, "\u22485.0M"},
        {2'500'000'000, true, "\u22482.5B"},
    };
    // An unknown count gives empty text and exact counts print in full however large. Estimates
    // get the approximate mark, and from thousands up they show one decimal with K, M or B, so
    // 12345 becomes 12.3K and 2,500,000,000 becomes 2.5B.
    for (const auto& c : cases) {
        CatalogTable table;
        table.row_count = c.count;
        table.row_count_estimated = c.estimated;
        EXPECT_EQ(row_count_text(table), c.text);
    }
}

// Only the first keyword decides, after leading whitespace, parentheses and both comment styles
// are skipped. Whatever is not read-only, data or session falls to Structure: ROLLBACK, WITH
// (whose body can change data), CALL, a MySQL versioned comment and empty text.
TEST(StatementEffect, FirstKeywordDecides) {
    const struct {
        const char* sql;
        StatementEffect effect;
    } cases[] = {
        {"SELECT 1", StatementEffect::ReadOnly},
        {"  (select 1) union (select 2)", StatementEffect::ReadOnly},
        {"-- note\n/* more */ VALUES (1)", StatementEffect::ReadOnly},
        {"insert into t values (1)", StatementEffect::Data},
        {"DELETE FROM t", StatementEffect::Data},
        {"REPLACE INTO t VALUES (1)", StatementEffect::Data},
        {"BEGIN", StatementEffect::Session},
        {"set search_path = x", StatementEffect::Session},
        {"CREATE TABLE t (a int)", StatementEffect::Structure},
        {"ROLLBACK", StatementEffect::Structure},  // may undo a CREATE
        {"WITH d AS (DELETE FROM t RETURNING *) SELECT 1", StatementEffect::Structure},
        {"CALL p()", StatementEffect::Structure},
        {"/*!40101 SET x = 1 */", StatementEffect::Structure},
        {"", StatementEffect::Structure},
    };
    for (const auto& c : cases) EXPECT_EQ(statement_effect(c.sql), c.effect) << c.sql;
}

TEST(ChangedTable, NamesTheTableARowChangingStatementTouches) {
    const struct {
        const char* sql;
        const char* schema;  // nullptr: no table found
        const char* table;
    } cases[] = {
        {"INSERT INTO t VALUES (1)", "", "t"},
        {"insert into s.t (a) values (1)", "s", "t"},
        {"INSERT IGNORE INTO `odd``name` VALUES (1)", "", "odd`name"},
        {"UPDATE \"My Table\" SET a = 1", "", "My Table"},
        {"UPDATE ONLY t SET a = 1", "", "t"},
        {"-- first\nDELETE FROM public.t WHERE a = 1", "public", "t"},
        {"REPLACE INTO t VALUES (1)", "", "t"},
        {"MERGE INTO t USING s ON true WHEN MATCHED THEN DELETE", "", "t"},
        {"COPY t FROM STDIN", "", "t"},
        {"LOAD DATA INFILE 'x.csv' INTO TABLE t", "", "t"},
        {"DELETE t1 FROM t1 JOIN t2", nullptr, nullptr},
        {"INSERT t VALUES (1)", nullptr, nullptr},
        {"SELECT 1", nullptr, nullptr},
    };
    // Names may be schema-qualified and quoted, with a doubled quote inside a quoted name
    // collapsing to one; IGNORE, ONLY and LOAD DATA's INTO TABLE are stepped over, while
    // multi-table DELETE and INSERT without INTO give no table.
    for (const auto& c : cases) {
        const auto found = changed_table(c.sql);
        // A null table in the case means changed_table must find nothing for that statement.
        if (c.table == nullptr) {
            EXPECT_FALSE(found) << c.sql;
            continue;
        }
        ASSERT_TRUE(found) << c.sql;
        EXPECT_EQ(found->schema, c.schema) << c.sql;
        EXPECT_EQ(found->table, c.table) << c.sql;
    }
}

// The first row is kept even when it alone passes the byte budget: its largest texts are
// cut at a character boundary and marked.
TEST(ResultBuilder, CutRowToBudgetCutsTheLargestTextsAtCharacterBoundaries) {
    // The row costs 8 bytes for the integer, 100 for the a's, 10 for five two-byte characters and
    // nothing for NULL, 118 in all. A 60-byte budget therefore forces a cut, and the 100-byte
    // text, as the largest, is the one shortened.
    Row row = {std::int64_t{1}, std::string(100, 'a'), std::string("\u00e9\u00e9\u00e9\u00e9\u00e9"), NullCell{}};
    const std::uint64_t before = row_payload_bytes(row);
    const std::uint64_t after = cut_row_to_budget(row, before, 60);
    EXPECT_LE(after, 60u);
    // The returned size is the row's new payload, so a caller can keep a running total without
    // recounting.
    EXPECT_EQ(after, row_payload_bytes(row));
    const auto& cut = std::get<std::string>(row[1]);
    EXPECT_TRUE(cut.ends_with(CUT_CELL_MARKER));
    EXPECT_EQ(std::get<std::string>(row[2]), "\u00e9\u00e9\u00e9\u00e9\u00e9");  // the smaller text stays whole

    // Twenty ASCII bytes and eight two-byte characters make 36 bytes; cutting to 33 with the
    // marker appended must land between characters, not inside one.
    Row accents = {std::string(20, 'x') + std::string("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9")};
    cut_row_to_budget(accents, row_payload_bytes(accents), 33);
    const auto& shown = std::get<std::string>(accents[0]);
    EXPECT_TRUE(is_valid_utf8(shown)) << shown;
    EXPECT_TRUE(shown.ends_with(CUT_CELL_MARKER));

    ResultBuilder builder;
    builder.set_columns({"big"});
    // A single row over MAX_RESULT_BYTES is still accepted as the first row and cut to the budget,
    // after which the builder refuses anything more.
    EXPECT_TRUE(builder.push_row(Row{std::string(MAX_RESULT_BYTES + 10, 'z')}));
    EXPECT_FALSE(builder.push_row(Row{std::string("next")}));
    const QueryResult result = builder.finish_rows();
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_TRUE(result.truncated);
    EXPECT_LE(row_payload_bytes(result.rows[0]), MAX_RESULT_BYTES);
}

TEST(ResultBuilder, RowCapKeepsExactly1000) {
    // Offering exactly 1000 rows must not set truncated; only a refused 1001st row does.
    for (std::size_t offered : {std::size_t{1000}, std::size_t{1001}}) {
        ResultBuilder builder;
        builder.set_columns({"n"});
        for (std::size_t i = 0; i < offered; ++i)
            if (!builder.push_row(Row{static_cast<std::int64_t>(i)})) break;
        QueryResult result = builder.finish_rows();
        EXPECT_EQ(result.rows.size(), 1000u);
        EXPECT_EQ(result.truncated, offered > 1000);
        EXPECT_TRUE(result.returned_rows);
        // A rows result leaves rows_affected empty, so the summary picks the row-count form.
        EXPECT_FALSE(result.rows_affected);
    }
}

TEST(ResultBuilder, ByteBudgetIsInclusive) {
    // Two rows of 4 MiB fill the budget exactly; one more byte does not fit.
    ResultBuilder builder;
    builder.set_columns({"t"});
    const std::string half(MAX_RESULT_BYTES / 2, 'x');
    EXPECT_TRUE(builder.push_row(Row{half}));
    EXPECT_TRUE(builder.push_row(Row{half}));
    // push_row returns false once a row would pass the budget, and that refusal is what marks the
    // result truncated.
    EXPECT_FALSE(builder.push_row(Row{std::string("y")}));
    QueryResult result = builder.finish_rows();
    EXPECT_EQ(result.rows.size(), 2u);
    EXPECT_TRUE(result.truncated);
}

TEST(ResultBuilder, NullsAndBlobsCostNoBytesButCountAsCells) {
    ResultBuilder builder;
    // NULL and blob cells add no bytes, even for a 1 GiB blob, so only the row and cell caps can
    // stop this builder: 100 cells times 1000 rows meets both exactly without truncating.
    Row wide(100, CellValue{NullCell{}});
    wide[0] = BlobCell{1u << 30};
    for (int i = 0; i < 1000; ++i)
        if (!builder.push_row(Row(wide))) break;
    QueryResult result = builder.finish_rows();
    EXPECT_EQ(result.rows.size(), 1000u);  // exactly 100 000 cells fit
    EXPECT_FALSE(result.truncated);

    ResultBuilder over;
    // With 101 cells per row the cell cap is reached first: 100000 / 101 is 990 whole rows, and
    // the 991st is refused.
    Row wider(101, CellValue{NullCell{}});
    std::size_t kept = 0;
    while (over.push_row(Row(wider))) ++kept;
    EXPECT_EQ(kept, 100000u / 101u);
    EXPECT_TRUE(over.finish_rows().truncated);
}

TEST(ResultBuilder, IntAndFloatCountEightBytes) {
    // Integer and double cost 8 bytes each, NULL and blob nothing, and text its byte length: 8 + 8
    // + 0 + 0 + 3 = 19.
    EXPECT_EQ(row_payload_bytes(Row{std::int64_t{1}, 2.0, NullCell{}, BlobCell{9}, std::string("abc")}), 19u);
}

// Each name is quoted with the engine's identifier quote, double quotes for SQLite and Postgres
// and backticks for MySQL, and any quote inside a name is doubled; page size and offset become
// LIMIT and OFFSET.
TEST(BrowseStatement, QuotesNamesForEachEngine) {
    EXPECT_EQ(browse_statement(EngineKind::Sqlite, "main", "tracks", 100, 0),
              "SELECT * FROM \"main\".\"tracks\" LIMIT 100 OFFSET 0");
    EXPECT_EQ(browse_statement(EngineKind::Postgres, "pub\"lic", "we\"ird", 5, 10),
              "SELECT * FROM \"pub\"\"lic\".\"we\"\"ird\" LIMIT 5 OFFSET 10");
    EXPECT_EQ(browse_statement(EngineKind::Mysql, "shop", "a`b", 100, 200),
              "SELECT * FROM `shop`.`a``b` LIMIT 100 OFFSET 200");
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},
        {"\xe2\x82", "\xef\xbf\xbd"},                       // truncated sequence: one replacement
        {"\xe2\x82" "A", "\xef\xbf\xbd" "A"},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},            // overlong
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    // Every output is also run through is_valid_utf8, so for each case the repaired text is text
    // the validator accepts.
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
        EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
    }
}

// Validation skips ASCII in blocks: a fault must be found wherever it sits in or after a block.
TEST(Utf8, FaultsAreFoundAtEveryOffset) {
    // These are the same kinds of fault as in the table above, each of which must be rejected
    // wherever it lands.
    const std::string faults[] = {"\xff", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xc0\xaf"};
    for (std::size_t at = 0; at < 70; ++at) {
        for (const std::string& fault : faults) {
            std::string text(70, 'a');
            // Moving the fault through 70 positions of ASCII places it at every offset inside and
            // past a block, including the very end.
            text.insert(at, fault);
            EXPECT_FALSE(is_valid_utf8(text)) << "fault at " << at;
            // The mixed form puts a valid multi-byte sequence first, so the fault is met after the
            // validator has left a pure-ASCII stretch.
            std::string mixed = std::string(at, 'b') + "\xc3\xa9" + std::string(40, 'c') + fault;
            EXPECT_FALSE(is_valid_utf8(mixed)) << "fault after an accent at " << at;
        }
        std::string valid(70, 'a');
        valid.insert(at, "\xc3\xa9\xf0\x9f\x98\x80");
        EXPECT_TRUE(is_valid_utf8(valid)) << "valid text with sequences at " << at;
        std::string copy;
        // assign_valid_utf8 must accept valid text and copy it into the target unchanged.
        EXPECT_TRUE(assign_valid_utf8(copy, valid));
        EXPECT_EQ(copy, valid);
        const std::string ascii(at * 3, 'x');
        // Pure ASCII of lengths 0 to 207 must come back from utf8_lossy byte for byte.
        EXPECT_EQ(utf8_lossy(ascii), ascii);
    }
}

}  // namespace
}  // namespace dbc
