// The PostgreSQL engine against the throwaway server of scripts/test-servers/pg.sh.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "engines/cancel.hpp"
#include "engines/pg/pg_engine.hpp"
#include "engines/session.hpp"
#include "support/test_servers.hpp"

namespace dbc::pg {
namespace {

using dbc::testing::require_test_server_setting;

// Settings for one role on the test server; each role has its own user and password settings, so
// the TLS and plain-only roles can be tried. std::stoi throws if the port setting is not numeric.
ConnectionConfig config_for(const std::string& user_setting, const std::string& password_setting) {
    ConnectionConfig config = ConnectionConfig::fresh("test", EngineKind::Postgres);
    config.host = require_test_server_setting("DB_TEST_PG_HOST");
    config.port = static_cast<std::uint16_t>(std::stoi(require_test_server_setting("DB_TEST_PG_PORT")));
    config.database = require_test_server_setting("DB_TEST_PG_DATABASE");
    config.user = require_test_server_setting(user_setting);
    config.password = require_test_server_setting(password_setting);
    return config;
}

ConnectionConfig main_config() { return config_for("DB_TEST_PG_USER", "DB_TEST_PG_PASSWORD"); }

// Throws instead of asserting because it also initialises PgSchemaTest::session_ as a member
// initialiser, where a fatal assertion cannot return a session. gtest reports the escaping
// exception as a test failure.
PgSession connect_main() {
    auto session = pg::open_session(main_config());
    if (!session) throw std::runtime_error(session.error());
    return std::move(*session);
}

// Runs SQL that must succeed.
QueryResult run_ok(PgSession& session, const std::string& sql) {
    auto result = run_query(session, sql);
    // result.error() is only called when result holds an error; the ternary keeps it from being
    // called on a value.
    EXPECT_TRUE(result.has_value()) << sql << ": " << (result ? "" : result.error());
    // An empty QueryResult lets the test go on after the failure has been recorded.
    return result ? std::move(*result) : QueryResult{};
}

// Returns the only cell of a one-row, one-column result. Any other shape records a failure and
// gives NullCell, so the caller's comparison also fails.
CellValue single_cell(PgSession& session, const std::string& sql) {
    QueryResult result = run_ok(session, sql);
    if (result.rows.size() != 1 || result.rows[0].size() != 1) {
        ADD_FAILURE() << sql << " did not give one cell";
        return NullCell{};
    }
    return result.rows[0][0];
}

std::string text_of(const CellValue& cell) { return format_cell(cell); }

// A schema of its own for each test that creates objects, dropped afterwards.
class PgSchemaTest : public ::testing::Test {
protected:
    // The server folds the unquoted schema name to lower case, so lowering schema_ keeps it equal
    // to the name load_catalog reports and find_table compares against.
    void SetUp() override {
        schema_ = fmt::format("t_{}", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (auto& c : schema_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Dropping first clears a schema left behind by an interrupted run of the same test.
        run_ok(session_, fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", schema_));
        run_ok(session_, fmt::format("CREATE SCHEMA {}", schema_));
        // With the test's schema first in search_path, unqualified CREATE statements land in it
        // while public stays reachable.
        run_ok(session_, fmt::format("SET search_path = {}, public", schema_));
    }
    // Cleanup calls run_query directly, so a failed drop adds no test failure.
    void TearDown() override { (void)run_query(session_, fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", schema_)); }

    // Each test instance gets its own session when the fixture is constructed, before SetUp runs.
    PgSession session_ = connect_main();
    std::string schema_;
};

// ---- connecting -------------------------------------------------------------

TEST(PgConnect, RolesConnectWithTlsWhenOfferedAndPlainOtherwise) {
    // The ssl column of pg_stat_ssl for the session's own backend is compared as text. The main
    // and TLS roles must be encrypted, and the plain role must connect without encryption.
    struct Case {
        const char* user;
        const char* password;
        const char* ssl;
    } cases[] = {
        {"DB_TEST_PG_USER", "DB_TEST_PG_PASSWORD", "true"},
        {"DB_TEST_PG_TLS_USER", "DB_TEST_PG_TLS_PASSWORD", "true"},
        {"DB_TEST_PG_PLAIN_USER", "DB_TEST_PG_PLAIN_PASSWORD", "false"},
    };
    for (const auto& c : cases) {
        auto session = pg::open_session(config_for(c.user, c.password));
        ASSERT_TRUE(session.has_value()) << c.user << ": " << session.error();
        EXPECT_EQ(text_of(single_cell(*session, "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")), c.ssl)
            << c.user;
        // The same application_name is set whichever way the session connected.
        EXPECT_EQ(text_of(single_cell(*session, "SELECT current_setting('application_name')")), "vorn-db-client");
    }
}

// Each failure must carry the library's own text, exactly once, without a trailing newline.
TEST(PgConnect, FailuresCarryTheLibraryText) {
    ConnectionConfig wrong_password = main_config();
    wrong_password.password = "not the password";
    ConnectionConfig refused = main_config();
    refused.port = 1;
    ConnectionConfig unknown_host = main_config();
    unknown_host.host = "no-such-host.invalid";
    ConnectionConfig no_database = main_config();
    no_database.database = "no_such_database";
    // Connection options typed into a field stay a plain value.
    ConnectionConfig injected = main_config();
    // The error must quote the whole text as a database name, showing it was not read as further
    // connection keywords.
    injected.database = "dbname=postgres user=postgres";
    struct Case {
        const char* label;
        ConnectionConfig config;
        const char* fragment;
    } cases[] = {
        {"wrong password", wrong_password, "password authentication failed for user"},
        {"refused", refused, "Connection refused"},
        {"unknown host", unknown_host, "could not translate host name \"no-such-host.invalid\""},
        {"unknown database", no_database, "database \"no_such_database\" does not exist"},
        {"options in a field", injected, "database \"dbname=postgres user=postgres\" does not exist"},
    };
    for (const auto& c : cases) {
        auto session = pg::open_session(c.config);
        ASSERT_FALSE(session.has_value()) << c.label;
        EXPECT_NE(session.error().find(c.fragment), std::string::npos) << c.label << ": " << session.error();
        // Said once, although the TLS attempt and the plain retry both failed the same way.
        EXPECT_EQ(session.error().find(c.fragment), session.error().rfind(c.fragment)) << c.label;
        EXPECT_FALSE(session.error().ends_with("\n")) << c.label;
    }
}

// An empty host and port 0 fall back to localhost and 5432. The test can only read that from the
// error text, so it skips where a server answers there.
TEST(PgConnect, EmptyHostAndPortMeanLocalhost5432) {
    ConnectionConfig config = main_config();
    config.host.clear();
    config.port = 0;
    auto session = pg::open_session(config);
    if (session) GTEST_SKIP() << "a server answers on localhost:5432 here";
    EXPECT_NE(session.error().find("port 5432"), std::string::npos) << session.error();
    // The error may name the host or its resolved loopback address.
    EXPECT_TRUE(session.error().find("localhost") != std::string::npos ||
                session.error().find("127.0.0.1") != std::string::npos)
        << session.error();
}

// A listener that completes the TCP handshake but never answers the startup message.
class SilentListener {
public:
    // addr starts zeroed, so bind gets port 0 and the system picks a free port. getsockname then
    // writes the chosen port back into addr.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        port_ = ntohs(addr.sin_port);
    }
    // Closing the socket ends the listener when the test finishes.
    ~SilentListener() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Connections land in the listen queue without being accepted. The client's TCP connect succeeds,
// but its startup message is never answered until the connect timeout stops it.
TEST(PgConnect, SilentServerHitsTheConnectTimeout) {
    SilentListener silent;
    ConnectionConfig config = main_config();
    config.host = "127.0.0.1";
    config.port = silent.port();
    auto session = pg::open_session(config);
    ASSERT_FALSE(session.has_value());
    EXPECT_NE(session.error().find("timeout expired"), std::string::npos) << session.error();
}

// Ending the victim's backend from a second session imitates a lost connection. The next statement
// must fail with a real error, and the one after it must fail too. A fresh session then works.
TEST(PgConnect, LostConnectionFailsTheNextStatementAndReconnectWorks) {
    PgSession victim = connect_main();
    PgSession killer = connect_main();
    const std::string pid = text_of(single_cell(victim, "SELECT pg_backend_pid()"));
    run_ok(killer, "SELECT pg_terminate_backend(" + pid + ")");
    auto failed = run_query(victim, "SELECT 1");
    ASSERT_FALSE(failed.has_value());
    // The error must not be the multi-command preparation message, which would mean the failure
    // was misread.
    EXPECT_FALSE(failed.error().starts_with("Only one SQL statement")) << failed.error();
    EXPECT_FALSE(failed.error().empty());
    EXPECT_FALSE(run_query(victim, "SELECT 1").has_value());
    PgSession again = connect_main();
    EXPECT_EQ(single_cell(again, "SELECT 1"), CellValue(std::int64_t{1}));
}

// ---- values -----------------------------------------------------------------

struct ValueCase {
    const char* sql;
    CellValue expected;
};

// Each statement yields one cell. Integer types widen to int64, floats become double, bytea
// becomes a BlobCell of its length, and timestamptz is shown in UTC. char(n) keeps its padding and
// −0.00 numeric shows 0.00. Types without a binary decoder come back as the server's text.
TEST(PgValues, ScalarTypes) {
    PgSession session = connect_main();
    // 0.1::float4 must equal the double 0.1, so a float4 reaches double through its shortest
    // decimal text. Widening the bits directly would give 0.10000000149… instead.
    const ValueCase cases[] = {
        {"SELECT true", "true"},
        {"SELECT false", "false"},
        {"SELECT NULL::int4", NullCell{}},
        {"SELECT '\\x010203'::bytea", BlobCell{3}},
        {"SELECT ''::bytea", BlobCell{0}},
        {"SELECT (-32768)::int2", std::int64_t{-32768}},
        {"SELECT 2147483647::int4", std::int64_t{2147483647}},
        {"SELECT (-9223372036854775808)::int8", std::numeric_limits<std::int64_t>::min()},
        {"SELECT 1.5::float4", 1.5},
        {"SELECT 0.1::float4", 0.1},
        {"SELECT 'NaN'::float8", std::numeric_limits<double>::quiet_NaN()},
        {"SELECT '-Infinity'::float8", -std::numeric_limits<double>::infinity()},
        {"SELECT 'pg_class'::name", "pg_class"},
        {"SELECT 'h\u00e9llo'::text", "h\u00e9llo"},
        {"SELECT 'ab'::char(4)", "ab  "},
        {"SELECT 'x'::varchar(3)", "x"},
        {"SELECT '{\"a\" : [1, 2.50, 12345678901234567890.5], \"s\": \"x  y\"}'::json",
         R"({"a":[1,2.50,12345678901234567890.5],"s":"x  y"})"},
        {"SELECT '{\"b\": 1, \"a\": [12345678901234567890.5, \"\\\"q\\\"\"]}'::jsonb",
         R"({"a":[12345678901234567890.5,"\"q\""],"b":1})"},
        {"SELECT '2024-02-29'::date", "2024-02-29"},
        {"SELECT 'infinity'::date", "infinity"},
        {"SELECT '0044-03-15 BC'::date", "0044-03-15 BC"},
        {"SELECT '12345-06-07'::date", "12345-06-07"},
        {"SELECT '13:45:06'::time", "13:45:06"},
        {"SELECT '13:45:06.5'::time", "13:45:06.500"},
        {"SELECT '13:45:06.123456'::time", "13:45:06.123456"},
        {"SELECT '2024-01-02 03:04:05.25'::timestamp", "2024-01-02 03:04:05.250"},
        {"SELECT '-infinity'::timestamp", "-infinity"},
        {"SELECT '2024-01-02 03:04:05+02'::timestamptz", "2024-01-02T01:04:05+00:00"},
        {"SELECT '1999-12-31 23:59:59.000001+00'::timestamptz", "1999-12-31T23:59:59.000001+00:00"},
        {"SELECT 'NaN'::numeric", "NaN"},
        {"SELECT 'Infinity'::numeric", "Infinity"},
        {"SELECT '-Infinity'::numeric", "-Infinity"},
        {"SELECT '-0.00'::numeric", "0.00"},
        {"SELECT 1234567.891::numeric", "1234567.891"},
        {"SELECT -0.000012::numeric", "-0.000012"},
        {"SELECT 123456789012345678901234567890.123::numeric", "123456789012345678901234567890.123"},
        {"SELECT 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
        // Types without a binary decoder show the text psql shows.
        {"SELECT '1 day 02:03:04'::interval", "1 day 02:03:04"},
        {"SELECT 12.5::money", "$12.50"},
        {"SELECT '192.168.0.1/24'::inet", "192.168.0.1/24"},
        {"SELECT '10.0.0.0/8'::cidr", "10.0.0.0/8"},
        {"SELECT '08:00:2b:01:02:03'::macaddr", "08:00:2b:01:02:03"},
        {"SELECT 'a'::\"char\"", "a"},
        {"SELECT int4range(1, 5)", "[1,5)"},
        {"SELECT 26::oid", "26"},
        {"SELECT 'pg_class'::regclass", "pg_class"},
        {"SELECT 'int4'::regtype", "integer"},
        {"SELECT '03:04:05.12+02'::timetz", "03:04:05.12+02"},
        {"SELECT B'101'::bit(3)", "101"},
        {"SELECT B'10'::varbit", "10"},
        {"SELECT ROW(1, 'a b')", "(1,\"a b\")"},
        {"SELECT 'a:1 b:2'::tsvector", "'a':1 'b':2"},
        {"SELECT 'a & b'::tsquery", "'a' & 'b'"},
        {"SELECT '<x>1</x>'::xml", "<x>1</x>"},
        // Floats: the shortest text that reads back as the same value.
        {"SELECT 1e-10::float8", 1e-10},
        {"SELECT 3.4e38::float4", 3.4e38},
    };
    for (const auto& c : cases) {
        const CellValue cell = single_cell(session, c.sql);
        // NaN never compares equal to itself, so NaN expectations check the alternative and
        // std::isnan instead of EXPECT_EQ.
        if (std::holds_alternative<double>(c.expected) && std::isnan(std::get<double>(c.expected))) {
            ASSERT_TRUE(std::holds_alternative<double>(cell)) << c.sql;
            EXPECT_TRUE(std::isnan(std::get<double>(cell))) << c.sql;
        } else {
            // format_cell in the message shows what came back instead.
            EXPECT_EQ(cell, c.expected) << c.sql << " gave " << format_cell(cell);
        }
    }
}

// Enum and composite values arrive as their text, and arrays of them as JSON strings of that text.
TEST_F(PgSchemaTest, UserDefinedTypesShowTheirNames) {
    run_ok(session_, "CREATE TYPE mood AS ENUM ('happy', 'sad')");
    run_ok(session_, "CREATE TYPE pair AS (a int4, b text)");
    run_ok(session_, "CREATE DOMAIN small_text AS text CHECK (length(VALUE) < 10)");
    const ValueCase cases[] = {
        {"SELECT 'happy'::mood", "happy"},
        {"SELECT ROW(1, 'x')::pair", "(1,x)"},
        {"SELECT ARRAY['sad'::mood]", R"(["sad"])"},
        {"SELECT ARRAY[ROW(1, 'x y')::pair]", R"x(["(1,\"x y\")"])x"},
    };
    for (const auto& c : cases) EXPECT_EQ(single_cell(session_, c.sql), c.expected) << c.sql;

    // A statement fetched as text keeps the binary decoders' forms for the other columns.
    const QueryResult mixed = run_ok(session_,
        "SELECT ARRAY[1.5::float8, 2], '2024-01-02 03:04:05.5+02'::timestamptz, '03:04:05.12'::time, true, "
        "'\\x0102'::bytea, 0.1::float4, '{\"a\": 1}'::jsonb, 'happy'::mood");
    ASSERT_EQ(mixed.rows.size(), 1u);
    // The binary forms apply within the text-fetched row. The float8 array's 2 prints as 2.0. The
    // timestamptz is moved to UTC with milliseconds, 03:04:05.5+02 becoming 01:04:05.500+00:00.
    // The time is padded to three fraction digits, and the bytea is a 2-byte blob.
    const Row expected = {CellValue("[1.5, 2.0]"), CellValue("2024-01-02T01:04:05.500+00:00"), CellValue("03:04:05.120"),
                          CellValue("true"), CellValue(BlobCell{2}), CellValue(0.1), CellValue(R"({"a":1})"),
                          CellValue("happy")};
    EXPECT_EQ(mixed.rows[0], expected);
    // A domain reaches the client as its base type.
    EXPECT_EQ(single_cell(session_, "SELECT 'abc'::small_text"), CellValue("abc"));
}

// The same array rendering as the decode tests, now with values produced by the server, including
// elements that print as the server's text.
TEST(PgValues, Arrays) {
    PgSession session = connect_main();
    const ValueCase cases[] = {
        {"SELECT '{}'::int4[]", "[]"},
        {"SELECT ARRAY[1, NULL, 3]::int4[]", "[1, NULL, 3]"},
        {"SELECT ARRAY['a', '\"b\"']::text[]", R"(["a", "\"b\""])"},
        {"SELECT '{{1,2},{3,4}}'::int4[]", "[[1, 2], [3, 4]]"},
        {"SELECT ARRAY['\\x0102'::bytea]", "[\u00ab2 bytes\u00bb]"},
        {"SELECT ARRAY['1 day'::interval, NULL]", R"(["1 day", NULL])"},
        {"SELECT ARRAY[26::oid]", "[26]"},
        {"SELECT '[0:2]={1,2,3}'::int4[]", "[0:2]=[1, 2, 3]"},
        {"SELECT ARRAY[true, false, NULL]", "[true, false, NULL]"},
        {"SELECT ARRAY[2.0::float4, 0.1::float4, 3.4e38::float4]", "[2.0, 0.1, 3.4e+38]"},
        {"SELECT ARRAY[1.50::numeric, 'NaN']", "[1.50, NaN]"},
        {"SELECT ARRAY['2024-01-02'::date]", R"(["2024-01-02"])"},
        {"SELECT ARRAY['2024-01-02 03:04:05+00'::timestamptz]", R"(["2024-01-02T03:04:05+00:00"])"},
        {"SELECT ARRAY['{\"a\": 1}'::jsonb]", R"([{"a":1}])"},
        {"SELECT ARRAY['a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid]", R"(["a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"])"},
        {"SELECT '[5:6]={7,8}'::int4[]", "[5:6]=[7, 8]"},
    };
    for (const auto& c : cases) EXPECT_EQ(single_cell(session, c.sql), c.expected) << c.sql;

    // Each element takes 104 bytes: two quotes, 100 characters and a ", " separator. 200 of them,
    // about 20,800 bytes, pass the display limit.
    const std::string cut = text_of(single_cell(session, "SELECT array_agg(repeat('x', 100)) FROM generate_series(1, 200)"));
    EXPECT_TRUE(cut.ends_with("]\u2026 [truncated]")) << cut.substr(cut.size() - 40);
    // 16368 is the display limit used by the decode tests. The whole text may exceed it by no more
    // than the closing marker.
    EXPECT_LE(cut.size(), 16368 + std::string("]\u2026 [truncated]").size());
}

// ---- statements -------------------------------------------------------------

TEST_F(PgSchemaTest, StatementsWithoutRowsReportAffectedCounts) {
    // Text made only of whitespace gives an empty result rather than an error.
    auto empty = run_query(session_, " \n\t ");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, QueryResult{});

    run_ok(session_, "CREATE TABLE items (id int4 PRIMARY KEY, label text)");
    QueryResult inserted = run_ok(session_, "INSERT INTO items SELECT g, 'x' FROM generate_series(1, 5) g");
    EXPECT_EQ(inserted.rows_affected, 5u);
    QueryResult updated = run_ok(session_, "UPDATE items SET label = 'y' WHERE id <= 3");
    EXPECT_EQ(updated.rows_affected, 3u);
    EXPECT_FALSE(updated.returned_rows);
    EXPECT_TRUE(updated.columns.empty());
    // The summary begins with the affected count; only its first 16 characters are compared.
    EXPECT_EQ(result_summary(updated).substr(0, 16), "3 rows affected ");

    // Transaction control, and COPY through the client, which is refused without harm.
    run_ok(session_, "BEGIN");
    // random() * 0 makes the division fail while the statement runs rather than when it is
    // planned. The transaction is then aborted, so the plain SELECT after it fails too.
    EXPECT_FALSE(run_query(session_, "SELECT 1 / (random() * 0)::int").has_value());
    EXPECT_FALSE(run_query(session_, "SELECT 1").has_value());
    // ROLLBACK reports no affected rows.
    EXPECT_EQ(run_ok(session_, "ROLLBACK").rows_affected, 0u);
    // Both COPY directions are refused with the same message. The unchanged count of 5 shows the
    // table was untouched and the session still answers.
    for (const char* copy : {"COPY items FROM STDIN", "COPY items TO STDOUT"}) {
        auto refused = run_query(session_, copy);
        ASSERT_FALSE(refused.has_value()) << copy;
        EXPECT_EQ(refused.error(), "COPY to or from the client is not supported");
        EXPECT_EQ(single_cell(session_, "SELECT count(*) FROM items"), CellValue(std::int64_t{5})) << copy;
    }

    // RETURNING makes a DELETE report rows and column names as a SELECT does.
    QueryResult returning = run_ok(session_, "DELETE FROM items WHERE id = 5 RETURNING id, label");
    EXPECT_TRUE(returning.returned_rows);
    EXPECT_EQ(returning.columns, (std::vector<std::string>{"id", "label"}));
    ASSERT_EQ(returning.rows.size(), 1u);
    EXPECT_EQ(returning.rows[0], (Row{std::int64_t{5}, std::string("x")}));
}

// Only a text of several commands names the one-statement rule; other preparation
// failures keep the server's text alone.
TEST(PgStatements, PreparationFailuresNameTheOneStatementRuleOnlyForSeveralCommands) {
    PgSession session = connect_main();
    struct Case {
        const char* sql;
        const char* fragment;
        bool prefixed;
    } cases[] = {
        {"SELECT 1; SELECT 2", "cannot insert multiple commands into a prepared statement", true},
        {"SELEC 1", "syntax error at or near \"SELEC\"", false},
        {"SELECT * FROM no_such_table", "relation \"no_such_table\" does not exist", false},
    };
    for (const auto& c : cases) {
        auto result = run_query(session, c.sql);
        ASSERT_FALSE(result.has_value()) << c.sql;
        // The prefix must appear exactly when the case expects it.
        EXPECT_EQ(result.error().starts_with("Only one SQL statement at a time is supported: "), c.prefixed)
            << result.error();
        EXPECT_NE(result.error().find(c.fragment), std::string::npos) << result.error();
    }
    // An aborted transaction says so without the prefix.
    run_ok(session, "BEGIN");
    // 1 / 0 aborts the transaction, so the next statement gets the server's aborted-transaction
    // message.
    EXPECT_FALSE(run_query(session, "SELECT 1 / 0").has_value());
    auto aborted = run_query(session, "SELECT 1");
    ASSERT_FALSE(aborted.has_value());
    EXPECT_TRUE(aborted.error().starts_with("ERROR:  current transaction is aborted")) << aborted.error();
    run_ok(session, "ROLLBACK");
    // Execution errors keep the server's text alone; the session stays usable.
    auto division = run_query(session, "SELECT 1 / (random() * 0)::int");
    ASSERT_FALSE(division.has_value());
    EXPECT_NE(division.error().find("division by zero"), std::string::npos) << division.error();
    EXPECT_FALSE(division.error().starts_with("Only one"));
    EXPECT_EQ(single_cell(session, "SELECT 7"), CellValue(std::int64_t{7}));
}

// Three caps stop reading: 1000 rows, MAX_RESULT_BYTES of data and 100,000 cells. Each marks the
// result truncated, and the session must answer the next statement.
TEST(PgStatements, CapsStopTheStreamAndKeepTheSessionUsable) {
    PgSession session = connect_main();
    // Exactly 1000 rows reach the row cap without passing it, so the result is not marked
    // truncated.
    QueryResult exact = run_ok(session, "SELECT g FROM generate_series(1, 1000) g");
    EXPECT_EQ(exact.rows.size(), 1000u);
    EXPECT_FALSE(exact.truncated);

    QueryResult many = run_ok(session, "SELECT g, 'row ' || g FROM generate_series(1, 1500) g");
    EXPECT_EQ(many.rows.size(), 1000u);
    EXPECT_TRUE(many.truncated);
    // The kept rows are the first 1000, in order.
    EXPECT_EQ(many.rows.back()[0], CellValue(std::int64_t{1000}));
    // A truncated summary adds + after the row count.
    EXPECT_TRUE(result_summary(many).starts_with("1000 rows+ "));
    EXPECT_EQ(single_cell(session, "SELECT 'after'"), CellValue("after"));

    QueryResult wide = run_ok(session, "SELECT repeat('x', 51200) FROM generate_series(1, 200)");
    EXPECT_TRUE(wide.truncated);
    // Each row is 51,200 bytes, so the kept rows are as many whole rows as fit in
    // MAX_RESULT_BYTES.
    EXPECT_EQ(wide.rows.size(), MAX_RESULT_BYTES / 51200);
    EXPECT_EQ(single_cell(session, "SELECT 'after'"), CellValue("after"));

    // 101 columns: 990 rows are 99 990 cells, the 991st row would pass 100 000.
    std::string columns = "g";
    for (int i = 1; i < 101; ++i) columns += fmt::format(", g AS c{}", i);
    QueryResult cells = run_ok(session, "SELECT " + columns + " FROM generate_series(1, 1000) g");
    EXPECT_TRUE(cells.truncated);
    EXPECT_EQ(cells.rows.size(), 990u);
}

// Truncating the returned rows does not undo the statement: all 1500 rows are stored although only
// 1000 came back.
TEST(PgStatements, CapStopKeepsTheStatementsEffects) {
    PgSession session = connect_main();
    // Without the schema fixture this table goes into the default schema, so it is dropped first
    // in case an earlier run left it.
    run_ok(session, "DROP TABLE IF EXISTS cap_effects");
    run_ok(session, "CREATE TABLE cap_effects (id int4)");
    QueryResult inserted = run_ok(session, "INSERT INTO cap_effects SELECT generate_series(1, 1500) RETURNING id");
    EXPECT_TRUE(inserted.truncated);
    EXPECT_EQ(single_cell(session, "SELECT count(*) FROM cap_effects"), CellValue(std::int64_t{1500}));
    run_ok(session, "DROP TABLE cap_effects");
}

// A capped SELECT outside a transaction is stopped on the server; inside one it is read
// to its end, so the transaction stays usable.
TEST(PgStatements, CappedSelectsLeaveTheSessionAndTransactionUsable) {
    PgSession session = connect_main();
    // Each statement, however large, must leave the session answering the next one.
    for (const char* sql : {"SELECT g FROM generate_series(1, 2000000) g", "VALUES (1), (2)",
                            "SELECT g FROM generate_series(1, 5000) g"}) {
        QueryResult capped = run_ok(session, sql);
        EXPECT_EQ(single_cell(session, "SELECT 7"), CellValue(std::int64_t{7})) << sql;
        (void)capped;
    }
    run_ok(session, "BEGIN");
    QueryResult inside = run_ok(session, "SELECT g FROM generate_series(1, 5000) g");
    // Truncation is still reported inside the transaction. SELECT 8 then shows the transaction was
    // not left aborted.
    EXPECT_TRUE(inside.truncated);
    EXPECT_EQ(single_cell(session, "SELECT 8"), CellValue(std::int64_t{8}));
    run_ok(session, "COMMIT");
}

// Goes through the engine-neutral session and cancel handle. A second thread starts the cancel
// after 300 ms while this thread is blocked in a 30-second pg_sleep.
TEST(PgStatements, CancellingASleepEndsItWithTheServersText) {
    auto opened = dbc::open_session(main_config());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    DbSession session = std::move(*opened);
    // The handle is made before the query because run_query blocks this thread. It is moved into
    // the other thread, which the join finishes with before the test continues.
    auto handle = make_cancel_handle(session);
    ASSERT_TRUE(handle.has_value());

    const auto start = std::chrono::steady_clock::now();
    std::thread canceller([&handle] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        dbc::start_cancel(std::move(*handle));
    });
    auto result = dbc::run_query(session, "SELECT pg_sleep(30)");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    canceller.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("canceling statement due to user request"), std::string::npos) << result.error();
    // Ending well under 2 seconds shows the sleep was cut short rather than run to its end.
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    // The cancelled session must still run statements.
    auto after = dbc::run_query(session, "SELECT 1");
    ASSERT_TRUE(after.has_value()) << after.error();
}

TEST(PgStatements, NonUtf8BytesFailOnlyTheirStatement) {
    // An SQL_ASCII database holds any byte; with the session's UTF-8 client encoding the server
    // refuses to send invalid ones, in the middle of the row stream here.
    ConnectionConfig config = main_config();
    config.database = require_test_server_setting("DB_TEST_PG_ASCII_DATABASE");
    auto session = pg::open_session(config);
    ASSERT_TRUE(session.has_value()) << session.error();
    // In the first statement the bad byte sits in row 5 of 3000, in the middle of the streamed
    // rows. In the second it sits in the only row.
    for (const char* sql : {"SELECT g, CASE WHEN g = 5 THEN ARRAY[E'\\xff'] ELSE ARRAY['ok'] END "
                            "FROM generate_series(1, 3000) g",
                            "SELECT E'a\\xffb'"}) {
        auto failed = run_query(*session, sql);
        ASSERT_FALSE(failed.has_value()) << sql;
        EXPECT_NE(failed.error().find("invalid byte sequence for encoding \"UTF8\""), std::string::npos)
            << failed.error();
        // Only the offending statement fails; the session keeps answering.
        EXPECT_EQ(single_cell(*session, "SELECT 'still here'"), CellValue("still here"));
    }
}

// ---- catalog ----------------------------------------------------------------

const CatalogTable* find_table(const Catalog& catalog, const std::string& schema, const std::string& name) {
    // Searches every schema's tables by exact name, returning nullptr when the table is absent.
    for (const auto& s : catalog)
        if (s.name == schema)
            for (const auto& t : s.tables)
                if (t.name == name) return &t;
    return nullptr;
}

// A table estimated larger than the exact-count limit is not counted: the server's
// estimate is shown as one. Small tables keep their exact counts.
TEST_F(PgSchemaTest, LargeTablesShowTheServersEstimate) {
    // ANALYZE records the estimate of 150,000 rows that the catalog reports for the large table.
    run_ok(session_, "CREATE TABLE big_rows AS SELECT g AS id FROM generate_series(1, 150000) g");
    run_ok(session_, "ANALYZE big_rows");
    run_ok(session_, "CREATE TABLE small_rows AS SELECT g AS id FROM generate_series(1, 5) g");
    auto catalog = load_catalog(session_);
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    const CatalogTable* big = find_table(*catalog, schema_, "big_rows");
    const CatalogTable* small = find_table(*catalog, schema_, "small_rows");
    ASSERT_TRUE(big && small);
    EXPECT_TRUE(big->row_count_estimated);
    EXPECT_EQ(big->row_count, 150000);
    // Estimated counts are shown with ≈ and a K suffix to one decimal, so 150,000 becomes ≈150.0K.
    EXPECT_EQ(row_count_text(*big), "\u2248150.0K");
    EXPECT_FALSE(small->row_count_estimated);
    EXPECT_EQ(small->row_count, 5);

    // Inside an open transaction the counts leave it usable and its setting untouched.
    run_ok(session_, "BEGIN");
    // SET LOCAL lasts until the transaction ends. Reading 12345ms back shows load_catalog left it
    // in place, and 0 after COMMIT shows it was local.
    run_ok(session_, "SET LOCAL statement_timeout = 12345");
    ASSERT_TRUE(load_catalog(session_).has_value());
    EXPECT_EQ(single_cell(session_, "SELECT current_setting('statement_timeout')"), CellValue("12345ms"));
    run_ok(session_, "COMMIT");
    EXPECT_EQ(single_cell(session_, "SELECT current_setting('statement_timeout')"), CellValue("0"));
}

TEST_F(PgSchemaTest, CatalogReadsTablesViewsKeysAndIndexes) {
    // Sets up a composite primary key, a two-column foreign key, a secondary index and a view. It
    // also creates a table whose name contains a quote, and one the user may not read.
    run_ok(session_, "CREATE TABLE parent (a int4, b text, note varchar(20) DEFAULT 'n', PRIMARY KEY (a, b))");
    run_ok(session_, "CREATE TABLE child (id serial PRIMARY KEY, pa int4, pb text, amount numeric(10,2) NOT NULL, "
                     "FOREIGN KEY (pa, pb) REFERENCES parent (a, b))");
    run_ok(session_, "CREATE INDEX child_amount_id ON child (amount, id)");
    run_ok(session_, "CREATE VIEW child_view AS SELECT id FROM child");
    run_ok(session_, "CREATE TABLE \"odd\"\"name\" (x int4)");
    run_ok(session_, "INSERT INTO \"odd\"\"name\" VALUES (1), (2)");
    run_ok(session_, "CREATE TABLE hidden (x int4)");
    // Without privileges the table cannot be counted. It must still be listed, with no row count.
    run_ok(session_, "REVOKE ALL ON hidden FROM CURRENT_USER");

    auto catalog = load_catalog(session_);
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    const auto schema = std::find_if(catalog->begin(), catalog->end(), [&](auto& s) { return s.name == schema_; });
    ASSERT_NE(schema, catalog->end());
    std::vector<std::string> names;
    for (const auto& t : schema->tables) names.push_back(t.name);
    // Tables and views are listed together, sorted by name.
    EXPECT_EQ(names, (std::vector<std::string>{"child", "child_view", "hidden", "odd\"name", "parent"}));

    const CatalogTable* parent = find_table(*catalog, schema_, "parent");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->row_count, 0);
    ASSERT_EQ(parent->columns.size(), 3u);
    EXPECT_TRUE(parent->columns[0].primary_key);
    EXPECT_TRUE(parent->columns[1].primary_key);
    EXPECT_FALSE(parent->columns[2].primary_key);
    EXPECT_EQ(parent->columns[2].data_type, "character varying");
    EXPECT_EQ(parent->columns[2].kind, ColumnKind::Text);
    // Defaults keep the server's expression text, cast included.
    EXPECT_EQ(parent->columns[2].default_value, "'n'::character varying");
    EXPECT_TRUE(parent->columns[0].not_null);
    EXPECT_FALSE(parent->columns[2].not_null);

    const CatalogTable* child = find_table(*catalog, schema_, "child");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->columns[3].data_type, "numeric");
    EXPECT_EQ(child->columns[3].kind, ColumnKind::Decimal);
    EXPECT_TRUE(child->columns[3].not_null);
    ASSERT_TRUE(child->columns[0].default_value.has_value());
    // A serial column shows its sequence default.
    EXPECT_TRUE(child->columns[0].default_value->starts_with("nextval("));
    ASSERT_FALSE(child->foreign_keys.empty());
    for (const auto& fk : child->foreign_keys) EXPECT_EQ(fk.referenced_table, "parent");
    // One entry per referencing column, paired with the column it references.
    EXPECT_EQ(child->foreign_keys, (std::vector<ForeignKey>{{"pa", "parent", "a"}, {"pb", "parent", "b"}}));
    const auto index = std::find_if(child->indexes.begin(), child->indexes.end(),
                                    [](auto& i) { return i.name == "child_amount_id"; });
    ASSERT_NE(index, child->indexes.end());
    EXPECT_FALSE(index->unique);
    EXPECT_EQ(index->columns, (std::vector<std::string>{"amount", "id"}));
    const auto pkey = std::find_if(child->indexes.begin(), child->indexes.end(),
                                   [](auto& i) { return i.name == "child_pkey"; });
    ASSERT_NE(pkey, child->indexes.end());
    EXPECT_TRUE(pkey->unique);

    const CatalogTable* view = find_table(*catalog, schema_, "child_view");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->is_view);
    // A view has no row count.
    EXPECT_FALSE(view->row_count.has_value());

    const CatalogTable* odd = find_table(*catalog, schema_, "odd\"name");
    ASSERT_NE(odd, nullptr);
    // The quote in the name survives counting, so the exact count of 2 comes back.
    EXPECT_EQ(odd->row_count, 2);

    const CatalogTable* hidden = find_table(*catalog, schema_, "hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->row_count.has_value());
}

// A count that fails inside an open transaction must not abort it. The INSERT still commits
// afterwards.
TEST_F(PgSchemaTest, FailedCountInsideATransactionLeavesItUsable) {
    run_ok(session_, "CREATE TABLE hidden (x int4)");
    run_ok(session_, "REVOKE ALL ON hidden FROM CURRENT_USER");
    run_ok(session_, "CREATE TABLE kept (x int4)");
    run_ok(session_, "BEGIN");
    run_ok(session_, "INSERT INTO kept VALUES (1)");
    auto catalog = load_catalog(session_);
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    // The uncommitted insert is visible to the count because it runs in the same transaction.
    EXPECT_EQ(find_table(*catalog, schema_, "kept")->row_count, 1);
    EXPECT_FALSE(find_table(*catalog, schema_, "hidden")->row_count.has_value());
    run_ok(session_, "COMMIT");
    EXPECT_EQ(single_cell(session_, "SELECT count(*) FROM kept"), CellValue(std::int64_t{1}));
}

// browse_table takes the schema and table names unquoted. Here it returns 2 rows, the first being
// n = 2.
TEST(PgBrowse, TableWithQuoteInItsName) {
    auto opened = dbc::open_session(main_config());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    DbSession session = std::move(*opened);
    // Uses the default schema without the fixture, so the test drops the table itself before and
    // after.
    ASSERT_TRUE(dbc::run_query(session, "DROP TABLE IF EXISTS \"we\"\"ird\"").has_value());
    ASSERT_TRUE(dbc::run_query(session, "CREATE TABLE \"we\"\"ird\" (n int4)").has_value());
    ASSERT_TRUE(dbc::run_query(session, "INSERT INTO \"we\"\"ird\" SELECT generate_series(1, 5)").has_value());
    auto page = dbc::browse_table(session, "public", "we\"ird", 2, 1);
    ASSERT_TRUE(page.has_value()) << page.error();
    EXPECT_EQ(page->columns, std::vector<std::string>{"n"});
    ASSERT_EQ(page->rows.size(), 2u);
    EXPECT_EQ(page->rows[0][0], CellValue(std::int64_t{2}));
    ASSERT_TRUE(dbc::run_query(session, "DROP TABLE \"we\"\"ird\"").has_value());
}

}  // namespace
}  // namespace dbc::pg
