/*
 * Integration tests for the MySQL engine against a live test server. Each test opens a session,
 * often in a throwaway ScratchDatabase, and runs statements through must_run or run_query. They
 * check converted values, row caps, affected counts, error texts, catalog loading, browsing, lost
 * connections and TLS. Many tests run a follow-up statement on the same session to prove the
 * earlier result was fully read off and the connection still works. One test stands up a local
 * socket that never answers, to measure the connect timeout.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engines/catalog.hpp"
#include "engines/mysql/mysql_engine.hpp"
#include "engines/result.hpp"
#include "engines/session.hpp"
#include "mysql_test_server.hpp"
#include "support/test_servers.hpp"

namespace dbc::mysql {
namespace {

using namespace std::string_literals;
using testing::must_run;
using testing::mysql_test_config;
using testing::open_mysql;
using testing::ScratchDatabase;

TEST(MysqlEngine, ValuesOfEveryColumnKindConvert) {
    ScratchDatabase db("values");
    auto session = open_mysql(db.config());
    ASSERT_TRUE(session);
    must_run(*session,
             "CREATE TABLE v (i INT, big BIGINT UNSIGNED, dec_col DECIMAL(10,2), d DOUBLE, dt DATETIME, "
             "text_blob BLOB, bin_blob BLOB, y YEAR, nothing INT, label VARCHAR(20))");
    must_run(*session,
             "INSERT INTO v VALUES (42, 18446744073709551615, 12.50, 2.5, '2024-01-02 03:04:05', "
             "'caf\xc3\xa9', X'FF00FE80', 2024, NULL, 'h\xc3\xa9llo')");
    const QueryResult result = must_run(*session, "SELECT * FROM v");
    ASSERT_TRUE(result.returned_rows);
    EXPECT_EQ(result.columns, (std::vector<std::string>{"i", "big", "dec_col", "d", "dt", "text_blob", "bin_blob",
                                                         "y", "nothing", "label"}));
    ASSERT_EQ(result.rows.size(), 1u);
    // INT fits int64 and stays a number. The BIGINT UNSIGNED maximum does not fit, so it arrives
    // as text, as do DECIMAL, DATETIME and YEAR. A BLOB holding valid UTF-8 comes back as text,
    // while one with invalid bytes becomes a BlobCell of its length, 4.
    const Row expected = {std::int64_t{42},           "18446744073709551615"s, "12.50"s,
                          2.5,                        "2024-01-02 03:04:05"s,  "caf\xc3\xa9"s,
                          BlobCell{4},                "2024"s,                 NullCell{},
                          "h\xc3\xa9llo"s};
    EXPECT_EQ(result.rows[0], expected);
    EXPECT_EQ(format_cell(result.rows[0][6]), "\xc2\xab" "4 bytes\xc2\xbb");
    EXPECT_FALSE(result.truncated);
    EXPECT_FALSE(result.rows_affected);
}

// What the mariadb client shows: BIT as its bits, zero-filled numbers and YEAR 0000 as
// the server writes them, NUL bytes of a binary column as \0, floats by their shortest text.
TEST(MysqlEngine, ValuesShowAsTheMariadbClientShowsThem) {
    ScratchDatabase db("shown");
    auto session = open_mysql(db.config());
    ASSERT_TRUE(session);
    must_run(*session,
             "CREATE TABLE mv (b1 BIT(1), b10 BIT(10), z INT(5) ZEROFILL, zf FLOAT(7,2) ZEROFILL, "
             "zd DECIMAL(8,2) ZEROFILL, y YEAR, bin BINARY(4), vb VARBINARY(4), d DOUBLE)");
    must_run(*session,
             "INSERT INTO mv VALUES (b'1', b'1000000011', 42, 3.5, 12.5, 0, 'ab', 'ab', 1e-10), "
             "(b'0', b'0', 7, 1, 1, 2024, 'abcd', X'00FF', 1.5e300)");
    const QueryResult result = must_run(*session, "SELECT * FROM mv");
    ASSERT_EQ(result.rows.size(), 2u);
    // BINARY(4) pads 'ab' with two NUL bytes, each shown as \0. BIT keeps its declared width, so
    // b'0' in BIT(10) prints ten zeros. ZEROFILL pads to the display width: 5 for INT(5), 7 for
    // FLOAT(7,2) and 9 for DECIMAL(8,2), the point included.
    const Row first = {"b'1'"s, "b'1000000011'"s, "00042"s, "0003.50"s, "000012.50"s, "0000"s, "ab\\0\\0"s, "ab"s, 1e-10};
    EXPECT_EQ(result.rows[0], first);
    // VARBINARY holding bytes that are not valid text stays a BlobCell of its length, here 2.
    const Row second = {"b'0'"s, "b'0000000000'"s, "00007"s, "0001.00"s, "000001.00"s, "2024"s, "abcd"s, BlobCell{2},
                        1.5e300};
    EXPECT_EQ(result.rows[1], second);
    EXPECT_EQ(format_cell(result.rows[1][8]), "1.5e+300");
}

// A capped SELECT outside a transaction is stopped on the server; inside one it is read
// to its end, so the transaction stays usable.
TEST(MysqlEngine, CappedSelectsLeaveTheSessionAndTransactionUsable) {
    auto session = open_mysql(mysql_test_config());
    ASSERT_TRUE(session);
    // The sequence table yields two million rows and only 1000 are kept; the SELECT 7 that follows
    // proves nothing abandoned is left on the connection.
    const QueryResult capped = must_run(*session, "SELECT seq FROM seq_1_to_2000000");
    EXPECT_TRUE(capped.truncated);
    EXPECT_EQ(capped.rows.size(), 1000u);
    EXPECT_EQ(must_run(*session, "SELECT 7").rows.at(0).at(0), CellValue(std::int64_t{7}));
    must_run(*session, "BEGIN");
    // Inside BEGIN the 5000-row read still reports truncated, and SELECT 8 and the COMMIT show the
    // transaction survived the rest being read.
    EXPECT_TRUE(must_run(*session, "SELECT seq FROM seq_1_to_5000").truncated);
    EXPECT_EQ(must_run(*session, "SELECT 8").rows.at(0).at(0), CellValue(std::int64_t{8}));
    must_run(*session, "COMMIT");
}

TEST(MysqlEngine, UpdateReportsAffectedRows) {
    ScratchDatabase db("update");
    auto session = open_mysql(db.config());
    ASSERT_TRUE(session);
    must_run(*session, "CREATE TABLE t (id INT PRIMARY KEY, n INT)");
    must_run(*session, "INSERT INTO t VALUES (1, 0), (2, 0), (3, 0), (4, 5)");
    // Three rows have n = 0, so the UPDATE reports 3 affected, with no columns and no rows.
    const QueryResult result = must_run(*session, "UPDATE t SET n = 1 WHERE n = 0");
    EXPECT_FALSE(result.returned_rows);
    EXPECT_EQ(result.rows_affected, 3u);
    EXPECT_TRUE(result.columns.empty());
    EXPECT_TRUE(result_summary(result).starts_with("3 rows affected \xc2\xb7 "));
}

TEST(MysqlEngine, BlankStatementGivesAnEmptyResult) {
    auto session = open_mysql(mysql_test_config());
    ASSERT_TRUE(session);
    // Text of only whitespace gives no error and a result equal to a default QueryResult.
    const QueryResult result = must_run(*session, " \n\t ");
    EXPECT_EQ(result, QueryResult{});
}

TEST(MysqlEngine, ResultsStopAtTheRowCap) {
    auto session = open_mysql(mysql_test_config());
    ASSERT_TRUE(session);
    // Builds a recursive CTE of n rows, each with a 10-byte pad, so the results stay small and the
    // row cap is what stops them.
    const auto series = [](int n) {
        return "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < " + std::to_string(n) +
               ") SELECT n, REPEAT('x', 10) AS pad FROM seq";
    };
    const QueryResult exact = must_run(*session, series(1000));
    EXPECT_EQ(exact.rows.size(), 1000u);
    EXPECT_FALSE(exact.truncated);

    const QueryResult capped = must_run(*session, series(1500));
    ASSERT_EQ(capped.rows.size(), 1000u);
    EXPECT_TRUE(capped.truncated);
    // Rows arrive in generation order, so the last row kept is n = 1000.
    EXPECT_EQ(capped.rows.back()[0], CellValue(std::int64_t{1000}));
    EXPECT_TRUE(result_summary(capped).starts_with("1000 rows+ \xc2\xb7 "));
    // The rows left behind must not disturb the next statement.
    EXPECT_EQ(must_run(*session, "SELECT 7").rows, (std::vector<Row>{{std::int64_t{7}}}));
}

TEST(MysqlEngine, OnlyTheFirstResultSetIsKeptAndTheRestDrained) {
    ScratchDatabase db("results");
    auto session = open_mysql(db.config());
    ASSERT_TRUE(session);
    // The procedure returns two result sets; only the first one's columns and rows are kept, and
    // SELECT 3 then shows the second was read off the connection.
    must_run(*session, "CREATE PROCEDURE two() BEGIN SELECT 1 AS a; SELECT 2 AS b; END");
    const QueryResult first = must_run(*session, "CALL two()");
    EXPECT_EQ(first.columns, std::vector<std::string>{"a"});
    EXPECT_EQ(first.rows, (std::vector<Row>{{std::int64_t{1}}}));
    EXPECT_EQ(must_run(*session, "SELECT 3").rows, (std::vector<Row>{{std::int64_t{3}}}));

    // Two statements in one text are refused by the server; nothing is left unread.
    auto two = run_query(*session, "SELECT 1; SELECT 2");
    ASSERT_FALSE(two);
    // The server writes this text, so the test only looks for its syntax-error phrase.
    EXPECT_NE(two.error().find("SQL syntax"), std::string::npos) << two.error();
    EXPECT_EQ(must_run(*session, "SELECT 4").rows, (std::vector<Row>{{std::int64_t{4}}}));
}

TEST(MysqlEngine, StatementErrorsCarryTheServerTextAndKeepTheConnection) {
    auto session = open_mysql(mysql_test_config());
    ASSERT_TRUE(session);
    auto missing = run_query(*session, "SELECT * FROM no_such_table");
    ASSERT_FALSE(missing);
    // The message is the server's own and names the table together with the session's database.
    EXPECT_EQ(missing.error(), "Table 'dbc_test.no_such_table' doesn't exist");
    EXPECT_EQ(must_run(*session, "SELECT 5").rows, (std::vector<Row>{{std::int64_t{5}}}));
}

// One failing open: a label for the trace, the config to try, and a fragment that the error text
// must contain.
struct OpenFailure {
    const char* label;
    ConnectionConfig config;
    std::string expected_part;
};

TEST(MysqlEngine, ConnectionFailuresGiveTheLibraryText) {
    std::vector<OpenFailure> cases;
    ConnectionConfig wrong_password = mysql_test_config();
    wrong_password.password += "-wrong";
    cases.push_back({"wrong password", wrong_password, "Access denied for user 'dbc_test'"});
    ConnectionConfig no_password = mysql_test_config();
    no_password.password.clear();
    cases.push_back({"password not set", no_password, "(using password: NO)"});
    ConnectionConfig unknown_database = mysql_test_config("dbc_test_does_not_exist");
    cases.push_back({"unknown database", unknown_database, "dbc_test_does_not_exist"});
    ConnectionConfig refused = mysql_test_config();
    // Port 1 has no listener, so the connection is refused outright.
    refused.port = 1;
    cases.push_back({"refused port", refused, "Can't connect to server on '127.0.0.1'"});
    ConnectionConfig unknown_host = mysql_test_config();
    // The .invalid top-level domain never resolves, so the host lookup itself fails.
    unknown_host.host = "no-such-host.invalid";
    cases.push_back({"unknown host", unknown_host, "no-such-host.invalid"});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto session = mysql::open_session(c.config);
        ASSERT_FALSE(session);
        EXPECT_NE(session.error().find(c.expected_part), std::string::npos) << session.error();
    }
}

// A peer that accepts the connection but never greets: the 10-second connect timeout
// also covers the handshake, so opening gives up instead of hanging the worker.
TEST(MysqlEngine, SilentServerHitsTheConnectTimeout) {
    // A bare listening socket: the kernel completes the TCP connect on its own, but nothing ever
    // sends the server greeting.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 so the kernel picks a free loopback port, which getsockname then reads
    // back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

    ConnectionConfig config = mysql_test_config();
    config.port = ntohs(address.sin_port);
    const auto started = std::chrono::steady_clock::now();
    auto session = mysql::open_session(config);
    const auto waited = std::chrono::steady_clock::now() - started;
    ::close(listener);
    ASSERT_FALSE(session);
    EXPECT_NE(session.error().find("handshake"), std::string::npos) << session.error();
    // The wait must reach the 10-second timeout, less a second of slack, yet stay well short of
    // hanging.
    EXPECT_GE(waited, std::chrono::seconds(9));
    EXPECT_LT(waited, std::chrono::seconds(30));
}

TEST(MysqlEngine, ConnectionWithoutDefaultDatabase) {
    // An empty database name opens with no default schema; the catalog then lists a single schema
    // named mysql with no tables, and DATABASE() returns NULL.
    auto session = open_mysql(mysql_test_config(""));
    ASSERT_TRUE(session);
    auto catalog = load_catalog(*session);
    ASSERT_TRUE(catalog) << catalog.error();
    ASSERT_EQ(catalog->size(), 1u);
    EXPECT_EQ((*catalog)[0].name, "mysql");
    EXPECT_TRUE((*catalog)[0].tables.empty());
    EXPECT_EQ(must_run(*session, "SELECT DATABASE()").rows, (std::vector<Row>{{NullCell{}}}));
}

TEST(MysqlEngine, CatalogDescribesTablesKeysIndexesAndViews) {
    ScratchDatabase db("catalog");
    auto session = open_mysql(db.config());
    ASSERT_TRUE(session);
    must_run(*session,
             "CREATE TABLE parent (id INT NOT NULL PRIMARY KEY, a INT NOT NULL, b VARCHAR(20) DEFAULT 'x', "
             "UNIQUE KEY ab (a, b)) ENGINE=InnoDB");
    must_run(*session,
             "CREATE TABLE child (id BIGINT UNSIGNED PRIMARY KEY, parent_id INT, KEY by_parent (parent_id), "
             "FOREIGN KEY (parent_id) REFERENCES parent (id)) ENGINE=InnoDB");
    must_run(*session, "CREATE VIEW summary AS SELECT a, COUNT(*) AS n FROM parent GROUP BY a");
    must_run(*session, "CREATE TABLE `odd``name` (v INT)");
    must_run(*session, "INSERT INTO parent VALUES (1, 10, 'p'), (2, 20, NULL)");
    must_run(*session, "INSERT INTO `odd``name` VALUES (1), (2), (3)");

    auto catalog = load_catalog(*session);
    ASSERT_TRUE(catalog) << catalog.error();
    ASSERT_EQ(catalog->size(), 1u);
    const CatalogSchema& schema = (*catalog)[0];
    EXPECT_EQ(schema.name, db.name());
    std::vector<std::string> names;
    for (const auto& table : schema.tables) names.push_back(table.name);
    // Tables and views come back in one list sorted by name, with the backtick name unquoted.
    ASSERT_EQ(names, (std::vector<std::string>{"child", "odd`name", "parent", "summary"}));

    const CatalogTable& child = schema.tables[0];
    EXPECT_EQ(child.foreign_keys, (std::vector<ForeignKey>{{"parent_id", "parent", "id"}}));
    // Row counts here are exact: 0 for child, 3 for the odd name and 2 for parent, while the view
    // has none.
    EXPECT_EQ(child.row_count, 0);
    ASSERT_EQ(child.columns.size(), 2u);
    // data_type is the server's column type text, with the display width included.
    EXPECT_EQ(child.columns[0].data_type, "bigint(20) unsigned");
    EXPECT_EQ(child.columns[0].kind, ColumnKind::Integer);

    const CatalogTable& odd = schema.tables[1];
    EXPECT_EQ(odd.row_count, 3);

    const CatalogTable& parent = schema.tables[2];
    EXPECT_FALSE(parent.is_view);
    EXPECT_EQ(parent.row_count, 2);
    // Fields run: name, type, the not-null flag, the default as SQL text (so 'x' keeps its
    // quotes), the primary-key flag and the kind.
    const std::vector<TableColumn> columns = {
        {"id", "int(11)", true, std::nullopt, true, ColumnKind::Integer},
        {"a", "int(11)", true, std::nullopt, false, ColumnKind::Integer},
        {"b", "varchar(20)", false, "'x'", false, ColumnKind::Text},
    };
    EXPECT_EQ(parent.columns, columns);
    // Indexes come ordered by name, ab before PRIMARY, each with its unique flag and its columns
    // in key order.
    EXPECT_EQ(parent.indexes, (std::vector<TableIndex>{{"ab", true, {"a", "b"}}, {"PRIMARY", true, {"id"}}}));
    EXPECT_TRUE(parent.foreign_keys.empty());

    const CatalogTable& view = schema.tables[3];
    EXPECT_TRUE(view.is_view);
    EXPECT_FALSE(view.row_count);
    EXPECT_EQ(view.columns.size(), 2u);
    EXPECT_TRUE(view.indexes.empty());
}

TEST(MysqlEngine, TableNameWithBacktickIsBrowsed) {
    ScratchDatabase db("browse");
    auto opened = mysql::open_session(db.config());
    ASSERT_TRUE(opened) << opened.error();
    // The DbSession is built in place from the MySQL session so that the engine-independent
    // run_query and browse_table are the ones tested.
    DbSession session(std::in_place_type<MysqlSession>, std::move(*opened));
    ASSERT_TRUE(dbc::run_query(session, "CREATE TABLE `we``ird` (v INT)"));
    ASSERT_TRUE(dbc::run_query(session, "INSERT INTO `we``ird` VALUES (1), (2), (3)"));
    // A page of 2 at offset 1 skips the first row and returns rows 2 and 3; the name goes in
    // unquoted and the browse path must quote it.
    auto page = browse_table(session, db.name(), "we`ird", 2, 1);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->rows, (std::vector<Row>{{std::int64_t{2}}, {std::int64_t{3}}}));
}

// The server drops the connection while a statement runs, as when it goes away.
TEST(MysqlEngine, ConnectionLostMidStatementFailsAndReconnectWorks) {
    auto session = open_mysql(mysql_test_config());
    ASSERT_TRUE(session);
    const QueryResult id = must_run(*session, "SELECT CONNECTION_ID()");
    ASSERT_EQ(id.rows.size(), 1u);
    auto killer = open_mysql(mysql_test_config());
    ASSERT_TRUE(killer);
    // A second connection kills the first by its connection id after 300 ms, while the long
    // statement is still running.
    std::thread kill([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        must_run(*killer, "KILL CONNECTION " + format_cell(id.rows[0][0]));
    });
    auto running = run_query(*session, testing::kLongMysqlStatement);
    kill.join();
    ASSERT_FALSE(running);
    EXPECT_FALSE(running.error().empty());
    // After the kill the old session stays broken, so recovery takes a fresh open.
    EXPECT_FALSE(run_query(*session, "SELECT 1"));

    auto again = open_mysql(mysql_test_config());
    ASSERT_TRUE(again);
    EXPECT_EQ(must_run(*again, "SELECT 1").rows, (std::vector<Row>{{std::int64_t{1}}}));
}

// The session asks for TLS and takes it where the server offers it, plain otherwise.
TEST(MysqlEngine, TlsIsUsedWhenTheServerOffersIt) {
    const auto cipher = [](const ConnectionConfig& config) -> std::string {
        auto session = open_mysql(config);
        if (!session) return "no connection";
        const QueryResult status = must_run(*session, "SHOW SESSION STATUS LIKE 'Ssl_cipher'");
        if (status.rows.size() != 1) return "no status";
        return format_cell(status.rows[0][1]);
    };
    // The default test server offers no TLS, so its Ssl_cipher status is empty.
    EXPECT_EQ(cipher(mysql_test_config()), "");

    const auto tls_port = testing::test_server_setting("DB_TEST_MYSQL_TLS_PORT");
    // The TLS server's port comes from the environment; without it the test ends after the plain
    // check.
    if (!tls_port) GTEST_SKIP() << "no TLS test server (DB_TEST_MYSQL_TLS_PORT)";
    ConnectionConfig config = mysql_test_config();
    config.port = static_cast<std::uint16_t>(std::stoi(*tls_port));
    // A non-empty cipher shows the session switched to TLS once the server offered it.
    EXPECT_NE(cipher(config), "");
}

}  // namespace
}  // namespace dbc::mysql
