#pragma once
// What a statement may change, judged from its first keyword: how much of the catalog
// must be read again after it, and whether a capped result may stop the server early.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dbc {

enum class StatementEffect : std::uint8_t {
    ReadOnly,   // SELECT, VALUES, TABLE, SHOW: changes nothing
    Session,    // SET, BEGIN, COMMIT, SAVEPOINT, EXPLAIN …: changes neither structure nor rows
    Data,       // INSERT, UPDATE, DELETE, MERGE, COPY, LOAD, ANALYZE: row counts may change
    Structure,  // everything else (CREATE, ALTER, DROP, ROLLBACK, CALL, DO …): anything may change
};

// The table a row-changing statement names ("INSERT INTO s.t", "UPDATE t", "DELETE FROM
// \"T\"", "COPY t", "LOAD DATA … INTO TABLE t", "MERGE INTO t"): schema (empty when not
// given) and table, unquoted. Empty when the statement names none this can read.
struct TableName {
    std::string schema;
    std::string table;
};
std::optional<TableName> changed_table(std::string_view sql);

// The first word of the statement after blanks, comments and opening parentheses, in upper case.
std::string first_keyword(std::string_view sql);
StatementEffect statement_effect(std::string_view sql);

}  // namespace dbc
