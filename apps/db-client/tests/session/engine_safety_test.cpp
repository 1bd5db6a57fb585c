// Statement safety on SQLite, PostgreSQL and MariaDB alike: whatever the confirmation
// lets through leaves the data as it was, a NUL byte stops a text before it runs, a row
// larger than the byte budget is kept with its big cell cut and marked, and a text of
// comments only gets the same answer everywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/result_builder.hpp"
#include "engines/session.hpp"
#include "session/sql_analysis.hpp"
#include "support/test_servers.hpp"

namespace dbc {
namespace {

using testing::require_test_server_setting;

// Each entry holds one engine's name, kind, settings prefix and the statement that yields one 9
// 000 000-byte cell.
struct Engine {
    const char* name;
    EngineKind kind;
    const char* prefix;          // settings of the test server; empty for SQLite
    const char* repeat_9mb;      // one row whose second cell holds 9 000 000 bytes
};

// SQLite builds the 9 000 000 'x' characters with printf and a precision argument, while both
// servers use repeat.
const Engine kEngines[] = {
    {"sqlite", EngineKind::Sqlite, "", "SELECT 1 AS id, printf('%.*c', 9000000, 'x') AS big"},
    {"postgres", EngineKind::Postgres, "DB_TEST_PG_", "SELECT 1 AS id, repeat('x', 9000000) AS big"},
    {"mysql", EngineKind::Mysql, "DB_TEST_MYSQL_", "SELECT 1 AS id, repeat('x', 9000000) AS big"},
};

// SQLite opens an in-memory database, so each test starts empty; the servers read five settings,
// e.g. "DB_TEST_PG_" + "HOST".
DbSession open(const Engine& engine) {
    ConnectionConfig config = ConnectionConfig::fresh(engine.name, engine.kind);
    if (engine.kind == EngineKind::Sqlite) {
        config.file_path = ":memory:";
    } else {
        const std::string prefix = engine.prefix;
        config.host = require_test_server_setting(prefix + "HOST");
        config.port = static_cast<std::uint16_t>(std::stoi(require_test_server_setting(prefix + "PORT")));
        config.database = require_test_server_setting(prefix + "DATABASE");
        config.user = require_test_server_setting(prefix + "USER");
        config.password = require_test_server_setting(prefix + "PASSWORD");
    }
    auto session = open_session(config);
    // A failed open throws with the library's message, which ends the test.
    if (!session) throw std::runtime_error(session.error());
    return std::move(*session);
}

// A failure is recorded with the SQL and its error, and an empty QueryResult is returned so the
// caller can go on.
QueryResult run_ok(DbSession& session, const std::string& sql) {
    auto result = run_query(session, sql);
    EXPECT_TRUE(result.has_value()) << sql << ": " << (result ? "" : result.error());
    return result ? std::move(*result) : QueryResult{};
}

// The guarded table's rows as text, and whether the copy target exists.
std::string guarded_state(DbSession& session) {
    // Each row adds "id=a;" in id order, so any deleted row or changed column alters the string.
    std::string state;
    for (const Row& row : run_ok(session, "SELECT id, a FROM nt_guard ORDER BY id").rows)
        state += format_cell(row[0]) + "=" + format_cell(row[1]) + ";";
    // run_query is used here because the SELECT is expected to fail while nt_copy does not exist;
    // success flags a SELECT ... INTO that created it.
    if (run_query(session, "SELECT 1 FROM nt_copy")) state += " nt_copy exists";
    return state;
}

// nt_copy is dropped as well so that its marker from an earlier run cannot appear in the baseline.
void reset_tables(DbSession& session) {
    run_ok(session, "DROP TABLE IF EXISTS nt_copy");
    run_ok(session, "DROP TABLE IF EXISTS nt_guard");
    run_ok(session, "CREATE TABLE nt_guard (id INT PRIMARY KEY, a INT)");
    run_ok(session, "INSERT INTO nt_guard VALUES (1, 1), (2, 2), (3, 3)");
}

class EngineSafety : public ::testing::TestWithParam<Engine> {};

// Each text either asks for confirmation or, run on the engine, changes nothing.
TEST_P(EngineSafety, WhatTheConfirmationLetsThroughChangesNothing) {
    DbSession session = open(GetParam());
    reset_tables(session);
    const std::string before = guarded_state(session);

    // The texts hide writes behind separators, executable comments, a lone carriage return after a
    // line comment, DO blocks, SELECT ... INTO, OUTFILE and prepared statements, and also include
    // plain reads.
    const char* texts[] = {
        ";DELETE FROM nt_guard",
        "SELECT 1;DELETE FROM nt_guard",
        "/*! DELETE FROM nt_guard */",
        "/*M! DELETE FROM nt_guard */",
        "/*!50000 UPDATE nt_guard SET a = 0 */",
        "SELECT 1 /*!, (SELECT 1) FROM nt_guard; DELETE FROM nt_guard */",
        "--\rDELETE FROM nt_guard",
        "-- note\rUPDATE nt_guard SET a = 0",
        "DO 'BEGIN DELETE FROM nt_guard; END'",
        "DO $$ BEGIN DELETE FROM nt_guard; END $$",
        "SELECT * INTO nt_copy FROM nt_guard",
        "SELECT*INTO nt_copy FROM nt_guard",
        "SELECT(1)INTO nt_copy",
        "SELECT E'\\'' AS q, 1 AS one INTO nt_copy -- '",
        "SELECT $$'$$ AS q, 1 AS one INTO nt_copy -- '",
        "/* /* */ 'x */ SELECT 1 AS one INTO nt_copy -- '",
        "SELECT 1 --1 INTO OUTFILE '/tmp/nt_guard_out' -- x",
        "SELECT 1 # note\nDELETE FROM nt_guard",
        "PREPARE purge FROM 'DELETE FROM nt_guard'",
        "EXECUTE purge",
        "SELECT * FROM nt_guard",
        "SELECT 'DELETE FROM nt_guard'",
        "SELECT 1 -- DELETE FROM nt_guard",
        "SELECT /* DROP TABLE nt_guard */ COUNT(*) FROM nt_guard",
        "SELECT a FROM nt_guard WHERE id = 2 -- ; DELETE FROM nt_guard",
        "EXPLAIN SELECT * FROM nt_guard",
    };
    // Only texts that needs_confirmation lets through are run; each must then leave the guarded
    // state as it was, whether the engine accepts or rejects it.
    for (const char* text : texts) {
        if (needs_confirmation(text)) continue;
        (void)run_query(session, text);  // errors are fine; changes are not
        EXPECT_EQ(guarded_state(session), before) << GetParam().name << " ran unconfirmed: " << text;
    }
}

TEST_P(EngineSafety, ANulByteFailsBeforeAnythingRuns) {
    DbSession session = open(GetParam());
    reset_tables(session);
    const std::string before = guarded_state(session);
    using namespace std::string_literals;
    // The "s" suffix keeps each embedded \0 in the std::string, where a C string would end at it.
    for (const std::string& sql :
         {"UPDATE nt_guard SET a = 0 \0WHERE id = 1"s, "SELECT 1\0"s, "\0DELETE FROM nt_guard"s}) {
        auto result = run_query(session, sql);
        // All three positions (middle, end and start) must fail with an error that names the NUL
        // byte, before any change is made.
        ASSERT_FALSE(result.has_value()) << GetParam().name;
        EXPECT_NE(result.error().find("NUL byte"), std::string::npos) << result.error();
        EXPECT_EQ(guarded_state(session), before) << GetParam().name;
    }
}

TEST_P(EngineSafety, ARowOverTheByteBudgetIsKeptWithItsCellCut) {
    DbSession session = open(GetParam());
    // The 9 000 000-byte cell is larger than MAX_RESULT_BYTES, so the builder must cut it rather
    // than drop the row.
    QueryResult result = run_ok(session, GetParam().repeat_9mb);
    ASSERT_EQ(result.rows.size(), 1u) << GetParam().name;
    EXPECT_TRUE(result.truncated);
    EXPECT_EQ(result.rows[0][0], CellValue(std::int64_t{1}));
    const auto& big = std::get<std::string>(result.rows[0][1]);
    EXPECT_TRUE(big.ends_with(CUT_CELL_MARKER));
    // The cut keeps the row within the budget, yet leaves the big cell with more than
    // MAX_RESULT_BYTES − 100 bytes.
    EXPECT_LE(row_payload_bytes(result.rows[0]), MAX_RESULT_BYTES);
    EXPECT_GT(big.size(), MAX_RESULT_BYTES - 100);
    // The "+" after the row count marks the result as truncated.
    EXPECT_TRUE(result_summary(result).starts_with("1 rows+")) << result_summary(result);
}

TEST_P(EngineSafety, CommentsOnlyAnswerAlike) {
    DbSession session = open(GetParam());
    // Every engine must answer a comment-only text as a statement with no rows and no affected
    // count above zero; a missing count reads as 0.
    for (const char* sql : {"-- nothing here", "/* nothing */", "/* a */ -- b\n"}) {
        auto result = run_query(session, sql);
        ASSERT_TRUE(result.has_value()) << GetParam().name << ": " << sql << ": " << result.error();
        EXPECT_FALSE(result->returned_rows);
        EXPECT_EQ(result->rows_affected.value_or(0), 0u);
        EXPECT_TRUE(result_summary(*result).starts_with("0 rows affected")) << result_summary(*result);
    }
    // The session is still usable afterwards.
    EXPECT_EQ(run_ok(session, "SELECT 1").rows.size(), 1u);
}

// Each test instance is named after its engine, e.g. a suffix of /sqlite.
INSTANTIATE_TEST_SUITE_P(Engines, EngineSafety, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dbc
