/*
 * Tests the SQLite engine behind the session interface. It covers the built-in sample database,
 * how statements run and how their values convert, paging through tables and opening files. It
 * also covers cancelling and time-limiting statements, and row counts in the catalog. Each test
 * opens its own session, mostly on the in-memory sample, which is rebuilt on every connect, so
 * tests can change data freely. The helpers below find tables and columns by name in the first
 * schema of a catalog.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <unistd.h>

#include "engines/cancel.hpp"
#include "engines/session.hpp"
#include "engines/sqlite/sample.hpp"
#include "engines/sqlite/statement_deadline.hpp"
#include "support/temp_dir.hpp"

namespace dbc {
namespace {

using testing::TempDir;

DbSession open_sample_session() {
    auto session = open_session(sqlite::sample_connection());
    EXPECT_TRUE(session) << session.error();
    return std::move(*session);
}

// Runs one statement and records a failure together with its SQL and error text. On failure it
// returns an empty result so the test can carry on.
QueryResult must_run(DbSession& session, std::string_view sql) {
    auto result = run_query(session, sql);
    EXPECT_TRUE(result) << sql << ": " << result.error();
    return result ? std::move(*result) : QueryResult{};
}

ConnectionConfig sqlite_config(std::string path) {
    ConnectionConfig config = ConnectionConfig::fresh("file", EngineKind::Sqlite);
    config.file_path = std::move(path);
    return config;
}

// Searches only the first schema of the catalog. A null return means there is no table or view of
// that name.
const CatalogTable* find_table(const Catalog& catalog, std::string_view name) {
    for (const CatalogTable& table : catalog.at(0).tables)
        if (table.name == name) return &table;
    return nullptr;
}

const TableColumn* find_column(const CatalogTable& table, std::string_view name) {
    for (const TableColumn& column : table.columns)
        if (column.name == name) return &column;
    return nullptr;
}

TEST(SqliteSample, CatalogOrderCountsAndNoAutomaticIndexes) {
    DbSession session = open_sample_session();
    auto catalog = load_catalog(session);
    ASSERT_TRUE(catalog) << catalog.error();
    ASSERT_EQ(catalog->size(), 1u);
    EXPECT_EQ(catalog->at(0).name, "main");

    // The expected order puts the view first, then the tables in name order. The view has no row
    // count.
    const struct {
        const char* name;
        bool view;
        std::optional<std::int64_t> rows;
    } expected[] = {
        {"track_catalog", true, std::nullopt}, {"albums", false, 8},   {"artists", false, 7},
        {"customers", false, 6},               {"genres", false, 6},   {"invoices", false, 7},
        {"tracks", false, 15},
    };
    const auto& tables = catalog->at(0).tables;
    ASSERT_EQ(tables.size(), std::size(expected));
    for (std::size_t i = 0; i < tables.size(); ++i) {
        EXPECT_EQ(tables[i].name, expected[i].name);
        EXPECT_EQ(tables[i].is_view, expected[i].view) << tables[i].name;
        EXPECT_EQ(tables[i].row_count, expected[i].rows) << tables[i].name;
        // Indexes that SQLite creates on its own for UNIQUE and PRIMARY KEY constraints must not
        // be listed.
        for (const TableIndex& index : tables[i].indexes)
            EXPECT_FALSE(index.name.starts_with("sqlite_autoindex")) << index.name;
    }

    const CatalogTable* view = find_table(*catalog, "track_catalog");
    ASSERT_EQ(view->columns.size(), 6u);
    EXPECT_EQ(view->columns[1].name, "track");

    const CatalogTable* customers = find_table(*catalog, "customers");
    EXPECT_TRUE(find_column(*customers, "email")->not_null);
    EXPECT_TRUE(find_column(*customers, "first_name")->not_null);
    EXPECT_FALSE(find_column(*customers, "city")->not_null);
    EXPECT_TRUE(find_column(*customers, "customer_id")->primary_key);
    EXPECT_EQ(find_column(*customers, "signup_at")->kind, ColumnKind::Temporal);
    ASSERT_EQ(customers->indexes.size(), 1u);
    EXPECT_EQ(customers->indexes[0].name, "idx_customers_country");
    EXPECT_EQ(customers->indexes[0].columns, std::vector<std::string>{"country"});
    EXPECT_FALSE(customers->indexes[0].unique);

    const CatalogTable* tracks = find_table(*catalog, "tracks");
    const TableColumn* price = find_column(*tracks, "unit_price");
    // The declared type is kept as written, while the kind is derived from it: NUMERIC(10,2) gives
    // Decimal.
    EXPECT_EQ(price->data_type, "NUMERIC(10,2)");
    EXPECT_EQ(price->default_value, "0.99");
    EXPECT_EQ(price->kind, ColumnKind::Decimal);
    EXPECT_EQ(find_column(*tracks, "explicit")->kind, ColumnKind::Boolean);
    // A column with no default reads as an empty optional, not as an empty string.
    EXPECT_FALSE(find_column(*tracks, "composer")->default_value);
    ASSERT_EQ(tracks->foreign_keys.size(), 2u);
    EXPECT_EQ(tracks->indexes.size(), 2u);
    bool saw_album_key = false;
    for (const ForeignKey& key : tracks->foreign_keys)
        if (key.column == "album_id") {
            saw_album_key = true;
            EXPECT_EQ(key.referenced_table, "albums");
            EXPECT_EQ(key.referenced_column, "album_id");
        }
    EXPECT_TRUE(saw_album_key);

    EXPECT_TRUE(find_table(*catalog, "genres")->indexes.empty());
}

TEST(SqliteSample, ExampleQueriesRunAndTracksPerGenreCounts) {
    DbSession session = open_sample_session();
    // Every bundled example must run and return at least one row on the fresh sample.
    for (const auto& example : sqlite::SAMPLE_QUERIES) {
        QueryResult result = must_run(session, example.sql);
        EXPECT_TRUE(result.returned_rows) << example.name;
        EXPECT_FALSE(result.rows.empty()) << example.name;
    }
    // Index 4 of the examples is the count of tracks per genre.
    QueryResult genres = must_run(session, sqlite::SAMPLE_QUERIES[4].sql);
    ASSERT_EQ(genres.rows.size(), 6u);
    EXPECT_EQ(genres.columns, (std::vector<std::string>{"genre", "tracks"}));
    std::map<std::string, std::int64_t> counts;
    for (const Row& row : genres.rows) counts[std::get<std::string>(row[0])] = std::get<std::int64_t>(row[1]);
    EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{{"Ambient", 3}, {"Electronic", 3}, {"Jazz", 3},
                                                           {"Rock", 2}, {"Hip-Hop", 2}, {"Classical", 2}}));
    // Row 3 holding 2 checks that the three genres with 3 tracks fill the first three rows.
    EXPECT_EQ(std::get<std::int64_t>(genres.rows[3][1]), 2);

    QueryResult initial = must_run(session, sqlite::INITIAL_QUERY);
    EXPECT_EQ(initial.rows.size(), 8u);
    EXPECT_EQ(std::get<std::string>(initial.rows[0][0]), "Strings at Dusk");
    EXPECT_EQ(initial.rows.back()[2], CellValue{NullCell{}});  // Cold Static has no rating
}

TEST(SqliteSample, EachConnectGetsAFreshDatabase) {
    DbSession first = open_sample_session();
    // Deleting every track on one session leaves the next session with all 15, because each
    // connect builds a new in-memory copy.
    must_run(first, "DELETE FROM tracks");
    EXPECT_EQ(std::get<std::int64_t>(must_run(first, "SELECT COUNT(*) FROM tracks").rows[0][0]), 0);
    DbSession second = open_sample_session();
    EXPECT_EQ(std::get<std::int64_t>(must_run(second, "SELECT COUNT(*) FROM tracks").rows[0][0]), 15);
}

TEST(SqliteSample, ConnectionRecordMatchesTheBuiltInEntry) {
    const ConnectionConfig sample = sqlite::sample_connection();
    EXPECT_EQ(sample.name, "Sample \u00b7 chinook");
    EXPECT_TRUE(sample.is_sample);
    EXPECT_TRUE(sample.connected);
    EXPECT_EQ(sample.file_path, ":memory:");
    EXPECT_EQ(sample.database, "main");
    // Each call builds a new record with a new id.
    EXPECT_NE(sqlite::sample_connection().id, sample.id);

    const auto examples = sqlite::example_connections();
    ASSERT_EQ(examples.size(), 2u);
    EXPECT_EQ(examples[0].name, "Analytics \u00b7 prod");
    EXPECT_EQ(examples[0].engine, EngineKind::Postgres);
    EXPECT_EQ(examples[0].user, "reader");
    EXPECT_EQ(examples[1].name, "Shop \u00b7 staging");
    EXPECT_EQ(examples[1].engine, EngineKind::Mysql);
    EXPECT_EQ(examples[1].port, 3306);
    EXPECT_EQ(examples[1].database, "shop");
    EXPECT_FALSE(examples[1].connected);
    EXPECT_TRUE(examples[1].password.empty());
}

TEST(SqliteQuery, StatementsWithoutRowsReportChanges) {
    DbSession session = open_sample_session();
    // Album 1 has three tracks in the sample, so three rows change.
    QueryResult update = must_run(session, "UPDATE tracks SET unit_price = 1.99 WHERE album_id = 1");
    EXPECT_FALSE(update.returned_rows);
    EXPECT_EQ(update.rows_affected, 3u);
    EXPECT_TRUE(update.columns.empty());

    // WHERE 0 matches no row. The result still counts as returning rows and lists all 8 columns.
    QueryResult empty = must_run(session, "SELECT * FROM tracks WHERE 0");
    EXPECT_TRUE(empty.returned_rows);
    EXPECT_EQ(empty.columns.size(), 8u);
    EXPECT_TRUE(empty.rows.empty());

    // Input made only of whitespace runs nothing and yields the default result.
    QueryResult blank = must_run(session, " \n\t ");
    EXPECT_EQ(blank, QueryResult{});

    // A statement that changes no rows reports 0, not the count of the last DML before it.
    const struct {
        const char* sql;
        std::uint64_t affected;
    } after_update[] = {
        {"CREATE TABLE scratch (v INTEGER)", 0},
        {"INSERT INTO scratch VALUES (1), (2)", 2},
        {"CREATE INDEX scratch_v ON scratch(v)", 0},
        {"UPDATE scratch SET v = 3 WHERE v > 100", 0},
        {"DELETE FROM scratch", 2},
        {"DROP TABLE scratch", 0},
        {"PRAGMA user_version = 7", 0},
    };
    for (const auto& c : after_update) EXPECT_EQ(must_run(session, c.sql).rows_affected, c.affected) << c.sql;
}

TEST(SqliteQuery, SingleStatementRule) {
    DbSession session = open_sample_session();
    auto two = run_query(session, "SELECT 1; SELECT 2");
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error(), "Multiple statements provided");

    // A second statement is refused even when it would change data; nothing ran.
    EXPECT_FALSE(run_query(session, "SELECT 1; DELETE FROM tracks"));
    EXPECT_EQ(std::get<std::int64_t>(must_run(session, "SELECT COUNT(*) FROM tracks").rows[0][0]), 15);

    // Text after the first statement that holds only comments and an empty statement does not
    // count as a second statement.
    EXPECT_EQ(must_run(session, "SELECT 1; -- trailing comment\n /* block */ ;").rows.size(), 1u);
    // The remainder is compiled, so a malformed second statement reports the library's syntax
    // error rather than the multiple-statements text.
    auto broken = run_query(session, "SELECT 1; SELEC 2");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("syntax error"), std::string::npos) << broken.error();

    auto unknown = run_query(session, "SELECT * FROM nowhere");
    ASSERT_FALSE(unknown);
    // The library's error text is passed through as is.
    EXPECT_EQ(unknown.error(), "no such table: nowhere");
}

TEST(SqliteQuery, ValuesConvertToCells) {
    DbSession session = open_sample_session();
    QueryResult result =
        must_run(session, "SELECT NULL, 42, -7.25, 'text', x'00ff10', x'', CAST(x'61ff62' AS TEXT), 1e308 * 10");
    ASSERT_EQ(result.rows.size(), 1u);
    const Row& row = result.rows[0];
    EXPECT_EQ(row[0], CellValue{NullCell{}});
    EXPECT_EQ(row[1], CellValue{std::int64_t{42}});
    EXPECT_EQ(row[2], CellValue{-7.25});
    EXPECT_EQ(row[3], CellValue{std::string("text")});
    // Blobs keep only their byte count: x'00ff10' gives 3 and x'' gives 0.
    EXPECT_EQ(row[4], CellValue{BlobCell{3}});
    EXPECT_EQ(row[5], CellValue{BlobCell{0}});
    // Casting bytes that are not valid UTF-8 to text turns the bad byte into U+FFFD, whose UTF-8
    // form is EF BF BD.
    EXPECT_EQ(row[6], CellValue{std::string("a\xef\xbf\xbd" "b")});
    // 1e308 * 10 overflows a double to infinity, which formats as "inf".
    EXPECT_EQ(format_cell(row[7]), "inf");
}

// Builds a recursive query that yields the integers 1 to n. Tests append a WHERE to its outer
// SELECT to filter those rows.
std::string counting_query(int n) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
           ") SELECT i FROM n";
}

TEST(SqliteQuery, RowCapAt1000) {
    DbSession session = open_sample_session();
    QueryResult exact = must_run(session, counting_query(1000));
    EXPECT_EQ(exact.rows.size(), 1000u);
    EXPECT_FALSE(exact.truncated);

    // 1001 rows exceed the cap. The first 1000 are kept, the last of them being 1000, and the
    // result is marked truncated.
    QueryResult over = must_run(session, counting_query(1001));
    EXPECT_EQ(over.rows.size(), 1000u);
    EXPECT_TRUE(over.truncated);
    EXPECT_TRUE(result_summary(over).starts_with("1000 rows+ \u00b7 "));
    EXPECT_EQ(std::get<std::int64_t>(over.rows.back()[0]), 1000);
}

TEST(SqliteQuery, ByteBudgetStopsWideTexts) {
    DbSession session = open_sample_session();
    // 200 rows of 64 KiB: the budget of 8 MiB holds exactly 128 of them.
    QueryResult result = must_run(
        session,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "SELECT printf('%.*c', 65536, 'x') FROM n");
    // The byte budget ends the read after row 128, well before the 1000-row cap, and marks the
    // result truncated.
    EXPECT_EQ(result.rows.size(), 128u);
    EXPECT_TRUE(result.truncated);
}

TEST(SqliteBrowse, QuotesTableNamesAndPages) {
    DbSession session = open_sample_session();
    // A page size of 100 at offset 0 covers all 15 tracks.
    auto page = browse_table(session, "main", "tracks", 100, 0);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->rows.size(), 15u);
    EXPECT_TRUE(page->returned_rows);

    // A page size of 10 at offset 10 gets rows 11 to 15, so 5 rows come back.
    auto second = browse_table(session, "main", "tracks", 10, 10);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rows.size(), 5u);

    // The table name holds a doubled quote, a semicolon and SQL text.
    must_run(session, R"(CREATE TABLE "odd""name; DROP TABLE tracks; --" (v INTEGER))");
    must_run(session, R"(INSERT INTO "odd""name; DROP TABLE tracks; --" VALUES (1), (2))");
    // browse_table gets the raw name and must quote it as one identifier. The query on tracks
    // afterwards shows that no part of the name ran as a statement.
    auto odd = browse_table(session, "main", "odd\"name; DROP TABLE tracks; --", 100, 0);
    ASSERT_TRUE(odd) << odd.error();
    EXPECT_EQ(odd->rows.size(), 2u);
    EXPECT_TRUE(run_query(session, "SELECT 1 FROM tracks LIMIT 1"));

    auto catalog = load_catalog(session);
    ASSERT_TRUE(catalog);
    // The catalog reads the same name back and counts its 2 rows.
    const CatalogTable* table = find_table(*catalog, "odd\"name; DROP TABLE tracks; --");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->row_count, 2);
}

TEST(SqliteOpen, FilesFoldersAndGarbage) {
    TempDir dir;
    // A missing file is created as an empty database.
    const auto fresh_path = dir / "new.db";
    auto fresh = open_session(sqlite_config(fresh_path.string()));
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_TRUE(std::filesystem::exists(fresh_path));
    auto catalog = load_catalog(*fresh);
    ASSERT_TRUE(catalog);
    EXPECT_TRUE(catalog->at(0).tables.empty());

    auto empty = open_session(sqlite_config(""));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "SQLite connection has no file path");

    // A folder path fails with the library's text.
    auto folder = open_session(sqlite_config(dir.path().string()));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "unable to open database file");

    const auto garbage = dir / "garbage.db";
    // 4096 bytes of 'g' do not begin with the SQLite header.
    std::ofstream(garbage) << std::string(4096, 'g');
    auto opened = open_session(sqlite_config(garbage.string()));
    ASSERT_TRUE(opened);  // SQLite reads the header lazily
    auto read = load_catalog(*opened);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "file is not a database");
    // The failing query must not write to the file, so its size stays the same.
    const auto size_before = std::filesystem::file_size(garbage);
    EXPECT_FALSE(run_query(*opened, "SELECT 1 FROM sqlite_master"));
    EXPECT_EQ(std::filesystem::file_size(garbage), size_before);

    // A missing parent folder is not created, so the open fails.
    auto no_parent = open_session(sqlite_config((dir / "missing" / "x.db").string()));
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error(), "unable to open database file");

    auto memory = open_session(sqlite_config(":memory:"));
    ASSERT_TRUE(memory);
    EXPECT_TRUE(load_catalog(*memory)->at(0).tables.empty());

    // A file: URI with mode=rwc creates uri.db. This shows the path is read as a URI rather than
    // as a file literally named that way.
    const auto uri = "file:" + (dir / "uri.db").string() + "?mode=rwc";
    auto by_uri = open_session(sqlite_config(uri));
    ASSERT_TRUE(by_uri) << by_uri.error();
    EXPECT_TRUE(std::filesystem::exists(dir / "uri.db"));
}

TEST(SqliteOpen, UnreadableFileGivesTheLibraryText) {
    // Root ignores file permissions, so the open would succeed and the test could not hold.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    const auto locked = dir / "locked.db";
    { auto created = open_session(sqlite_config(locked.string())); }
    std::ofstream(locked, std::ios::app).flush();
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    auto opened = open_session(sqlite_config(locked.string()));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "unable to open database file");
}

TEST(SqliteCancel, InterruptStopsTheArmedStatementOnly) {
    DbSession session = open_sample_session();
    // A handle is tied to the next statement run on the session, as the two tests below also show.
    auto handle = make_cancel_handle(session);
    ASSERT_TRUE(handle);
    // The canceller waits 100 ms so that the statement is already running when start_cancel
    // arrives.
    std::thread canceller([h = *handle]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        start_cancel(std::move(h));
    });
    const auto begin = std::chrono::steady_clock::now();
    // The WHERE keeps every generated row out of the result, so the query runs for a long time
    // without returning anything.
    auto stopped = run_query(session, counting_query(2'000'000'000).append(" WHERE i < 0"));
    canceller.join();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "interrupted");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));

    // The connection keeps working, and a handle used after its statement ended does nothing.
    EXPECT_EQ(must_run(session, "SELECT 1").rows.size(), 1u);
    // This handle's statement has finished, so cancelling it now must not stop the next query.
    start_cancel(*handle);
    EXPECT_EQ(must_run(session, counting_query(50000).append(" WHERE i = 50000")).rows.size(), 1u);
}

TEST(SqliteCancel, CancelBeforeTheFirstStepStillStops) {
    DbSession session = open_sample_session();
    auto handle = make_cancel_handle(session);
    ASSERT_TRUE(handle);
    // Cancelling before run_query still stops the statement, because the handle waits for the
    // statement it belongs to rather than acting only on one already running.
    start_cancel(*handle);
    auto stopped = run_query(session, counting_query(100'000'000).append(" WHERE i < 0"));
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "interrupted");
}

TEST(SqliteCancel, AHandleStopsOnlyTheStatementItWasMadeFor) {
    DbSession session = open_sample_session();
    auto first = make_cancel_handle(session);
    ASSERT_TRUE(first);
    must_run(session, "SELECT 1");
    auto second = make_cancel_handle(session);
    ASSERT_TRUE(second);
    start_cancel(*first);  // arrives late, while the next statement is armed
    auto result = run_query(session, counting_query(200000).append(" WHERE i = 200000"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->rows.size(), 1u);
}

TEST(SqliteCancel, HandleOutlivesTheConnection) {
    std::optional<CancelHandle> handle;
    {
        DbSession session = open_sample_session();
        handle = make_cancel_handle(session);
    }
    start_cancel(*handle);  // must not touch the closed connection
    SUCCEED();
}

TEST(SqliteDeadline, StopsAStatementThatRunsPastItsLimitAndNothingAfter) {
    DbSession session = open_sample_session();
    // StatementDeadline works on the raw sqlite3 handle held inside the session variant.
    sqlite3* db = std::get<sqlite::SqliteSession>(session).db();
    {
        // A whole-table count runs as one step: the deadline must reach it too.
        sqlite::StatementDeadline deadline(db, std::chrono::milliseconds(50));
        auto endless = run_query(session, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                          "SELECT count(*) FROM c");
        // end() returns true when the limit was reached. The third block shows it also does so
        // when no statement was stopped.
        EXPECT_TRUE(deadline.end());
        ASSERT_FALSE(endless);
        EXPECT_EQ(endless.error(), "interrupted");
    }
    {
        sqlite::StatementDeadline deadline(db, std::chrono::seconds(60));
        EXPECT_EQ(must_run(session, "SELECT 1").rows.size(), 1u);
        EXPECT_FALSE(deadline.end());
    }
    {
        // The limit passes while no statement runs: the next statement is not hit.
        sqlite::StatementDeadline deadline(db, std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(deadline.end());
        EXPECT_EQ(must_run(session, "SELECT 1").rows.size(), 1u);
    }
    // After three deadlines have ended, a longer query runs to completion, so none of them left an
    // interrupt behind.
    EXPECT_EQ(must_run(session, counting_query(50000).append(" WHERE i = 50000")).rows.size(), 1u);

    // A count stopped inside the user's transaction leaves that transaction and its changes alone.
    must_run(session, "BEGIN");
    must_run(session, "INSERT INTO genres (name) VALUES ('Deadline test')");
    {
        sqlite::StatementDeadline deadline(db, std::chrono::milliseconds(50));
        auto endless = run_query(session, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                          "SELECT count(*) FROM c");
        EXPECT_TRUE(deadline.end());
        EXPECT_FALSE(endless);
    }
    // sqlite3_get_autocommit returns 0 while a transaction is open, so the interrupt ended only
    // the count and not the BEGIN.
    EXPECT_FALSE(sqlite3_get_autocommit(db)) << "the transaction is still open";
    must_run(session, "COMMIT");
    // The row inserted before the stopped count survives the COMMIT.
    EXPECT_EQ(must_run(session, "SELECT 1 FROM genres WHERE name = 'Deadline test'").rows.size(), 1u);
}

TEST(SqliteCatalog, LargeTablesAreEstimatedNotCounted) {
    TempDir dir;
    auto session = open_session(sqlite_config((dir / "big.db").string()));
    ASSERT_TRUE(session) << session.error();
    must_run(*session, "CREATE TABLE small (id INTEGER PRIMARY KEY, v TEXT)");
    must_run(*session, "INSERT INTO small (v) VALUES ('a'), ('b'), ('c')");
    must_run(*session, "CREATE TABLE big (id INTEGER PRIMARY KEY, v TEXT)");
    // big holds only two rows. Reading 5,000,000 below therefore proves that its count comes from
    // the statistics and not from counting.
    must_run(*session, "INSERT INTO big (id, v) VALUES (1, 'x'), (7000000, 'y')");
    // A WITHOUT ROWID table, which is counted exactly like small.
    must_run(*session, "CREATE TABLE keyed (k TEXT PRIMARY KEY) WITHOUT ROWID");
    must_run(*session, "INSERT INTO keyed VALUES ('only')");
    must_run(*session, "ANALYZE");
    // What ANALYZE would have found on a table of five million rows.
    must_run(*session, "UPDATE sqlite_stat1 SET stat = '5000000' WHERE tbl = 'big'");
    must_run(*session, "ANALYZE sqlite_master");  // loads the edited statistics

    const struct {
        const char* table;
        std::optional<std::int64_t> rows;
        bool estimated;
    } expected[] = {
        {"small", 3, false},
        {"big", 5'000'000, true},  // statistics say large: not counted, the estimate is shown
        {"keyed", 1, false},
    };
    // Counts are checked on load and again after refresh_row_counts. Both must make the same
    // choice between counting and estimating.
    for (bool refresh : {false, true}) {
        auto catalog = load_catalog(*session);
        ASSERT_TRUE(catalog) << catalog.error();
        if (refresh) refresh_row_counts(*session, *catalog);
        for (const auto& e : expected) {
            SCOPED_TRACE(std::string(e.table) + (refresh ? " after refresh" : " on load"));
            const CatalogTable* table = find_table(*catalog, e.table);
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->row_count, e.rows);
            EXPECT_EQ(table->row_count_estimated, e.estimated);
        }
    }
}

}  // namespace
}  // namespace dbc
