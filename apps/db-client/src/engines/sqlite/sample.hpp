#pragma once
// The built-in sample database "Sample · chinook", its example queries and the
// example network connections of the demonstration workspace.
#include <array>
#include <string_view>
#include <vector>

#include "engines/connection.hpp"

namespace dbc::sqlite {

extern const char* const SAMPLE_SCHEMA_SQL;
extern const char* const SAMPLE_ROWS_SQL;

struct ExampleQuery {
    std::string_view name;
    std::string_view sql;
};

extern const std::array<ExampleQuery, 5> SAMPLE_QUERIES;
extern const std::string_view INITIAL_QUERY;

ConnectionConfig sample_connection();
// "Analytics · prod" (PostgreSQL) and "Shop · staging" (MySQL), not connected.
std::vector<ConnectionConfig> example_connections();

}  // namespace dbc::sqlite
