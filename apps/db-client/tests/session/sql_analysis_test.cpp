#include <gtest/gtest.h>

#include "session/sql_analysis.hpp"

namespace dbc {
namespace {

TEST(NeedsConfirmation, DecidesFromTheMaskedText) {
    const struct {
        const char* sql;
        bool confirm;
    } cases[] = {
        {"SELECT * FROM tracks", false},
        {"delete from tracks where track_id = 3", true},
        {"SELECT 'DROP TABLE x' AS text", false},
        {"SELECT 1 -- drop everything", false},
        {"SELECT 1 -- drop\n", false},
        {"SELECT 1 /* UPDATE */", false},
        {"SELECT 1; SELECT 2", true},
        {"SELECT 1;", false},
        {"SELECT 1;;", false},
        {"", true},
        {"   \n\t", true},
        {"-- only a comment", true},
        {"/* only */ /* comments */", true},
        {"WITH t AS (SELECT 1) SELECT * FROM t", true},
        {"with t as (select 1) select * from t", true},
        {"SELECT update_count FROM stats", false},
        {"SELECT UPDATED FROM stats", false},
        {"SELECT (DELETE FROM x)", true},  // "(" ends a word as the servers' lexers do
        {"SELECT delete FROM x", true},
        {"SELECT * FROM \"DROP\"", false},
        {"SELECT * FROM `DROP`", true},  // PostgreSQL reads a backtick as an operator character, not a quote
        {"SELECT 'it''s' , 'drop'", false},
        {"SELECT \"a\"\"drop\"\"b\" FROM t", false},
        {"SELECT 'unterminated DROP", false},
        {"SELECT 1 /* open comment DROP", false},
        {"SELECT 'a;b'", false},            // a semicolon inside a literal does not split
        {"SELECT 1 -- ; SELECT 2", false},
        {"insert into t values (1)", true},
        {"CREATE TABLE t (x int)", true},
        {"alter table t add y int", true},
        {"TRUNCATE t", true},
        {"REPLACE INTO t VALUES (1)", true},
        {"merge into t using s on true when matched then delete", true},
        {"GRANT SELECT ON t TO u", true},
        {"revoke all on t from u", true},
        {"SELECT 1-2/3", false},            // single hyphen and slash are plain characters
        {"EXPLAIN SELECT 1", false},
        {"SELECT 1\n;\n", false},
        {"SELECT x FROM t WHERE name = 'DROP' -- DELETE\n AND y = 2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(needs_confirmation(c.sql), c.confirm) << c.sql;
}

// Texts that changed data on a real server while the analysis let them through.
TEST(NeedsConfirmation, ServersReadingsCannotHideAStatement) {
    const struct {
        const char* sql;
        bool confirm;
    } cases[] = {
        {";DELETE FROM tracks", true},
        {"SELECT 1;DELETE FROM tracks", true},
        {"/*! DELETE FROM tracks */", true},
        {"/*!50000DELETE*/ FROM tracks", true},
        {"/*M!100100 DELETE FROM tracks */", true},
        {"SELECT 1 /*!, (SELECT 1) INTO OUTFILE '/tmp/x' */", true},
        {"--\rDELETE FROM tracks", true},
        {"SELECT 1 -- note\rDELETE FROM tracks", true},
        {"DO 'BEGIN DELETE FROM tracks; END'", true},
        {"DO $$ BEGIN DELETE FROM tracks; END $$", true},
        {"CALL purge_tracks()", true},
        {"EXECUTE purge", true},
        {"COPY tracks FROM '/tmp/tracks.csv'", true},
        {"LOAD DATA INFILE '/tmp/t.csv' INTO TABLE tracks", true},
        {"RENAME TABLE tracks TO old_tracks", true},
        {"SELECT * INTO new_tracks FROM tracks", true},
        {"SELECT*INTO new_tracks FROM tracks", true},
        {"SELECT(1)INTO new_tracks", true},
        {"SELECT 1 INTO OUTFILE '/tmp/x'", true},
        {"SELECT 2into new_tracks", true},
        // PostgreSQL escape strings: \' does not end the literal, so what follows is code.
        {"SELECT E'\\'', 1 INTO new_tracks -- '", true},
        // A dollar-quoted literal holding a quote character.
        {"SELECT $$'$$, 1 INTO new_tracks -- '", true},
        {"SELECT $a$ ' $a$, 1 INTO new_tracks -- '", true},
        // PostgreSQL nests block comments.
        {"/* /* */ 'x */ SELECT 1 INTO new_tracks -- '", true},
        // MySQL: backslash escapes inside literals; "--" before a non-blank is two minus signs; # comments.
        {"SELECT 'x\\'', 1 INTO OUTFILE '/tmp/x' -- '", true},
        {"SELECT 1 --1 INTO OUTFILE '/tmp/x'", true},
        {"SELECT 1 # comment\nDELETE FROM tracks", true},
        // Reads like a query, changes what cannot be changed back.
        {"REFRESH MATERIALIZED VIEW track_totals", true},
        {"ATTACH DATABASE '/tmp/other.db' AS other", true},
        {"IMPORT FOREIGN SCHEMA public FROM SERVER remote INTO local", true},
        {"SELECT nextval('tracks_id_seq')", true},
        {"select setval('tracks_id_seq', 1)", true},
        {"SELECT NEXT VALUE FOR track_seq", true},
        {"SELECT * FROM t FETCH NEXT 10 ROWS ONLY", false},
        {"SELECT pg_terminate_backend(pid) FROM pg_stat_activity", true},
        {"SELECT lo_unlink(16401)", true},
        {"KILL 42", true},
        {"SHUTDOWN", true},
        {"PURGE BINARY LOGS TO 'mysql-bin.000010'", true},
        // Still plain reads in every reading.
        {"SELECT refreshed_at, attached, nextval_count FROM t", false},
        {"SELECT $1, a$b FROM t", false},
        {"SELECT 'a\\' AS backslash", false},
        {"SELECT 1 -- DELETE", false},
        {"SELECT 1 /* DROP */", false},
        {"SELECT 'DO' AS do_not, into_count FROM stats", false},
    };
    for (const auto& c : cases) EXPECT_EQ(needs_confirmation(c.sql), c.confirm) << c.sql;
}

TEST(MaskSql, ReplacesEachRunWithOneBlank) {
    EXPECT_EQ(mask_sql("a 'x' b"), "a   b");
    EXPECT_EQ(mask_sql("a 'it''s' b"), "a   b");
    EXPECT_EQ(mask_sql("a -- c\nb"), "a  b");
    EXPECT_EQ(mask_sql("a -- c"), "a ");
    EXPECT_EQ(mask_sql("a /* c */b"), "a  b");
    EXPECT_EQ(mask_sql("a /* c"), "a ");
    EXPECT_EQ(mask_sql("a 'open"), "a  ");
    EXPECT_EQ(mask_sql("x-y/z"), "x-y/z");
}

}  // namespace
}  // namespace dbc
