#pragma once
// Reads the catalog of the connection's default database. Internal to the MySQL engine.
#include <mysql.h>

#include <expected>
#include <string>

#include "engines/catalog.hpp"

namespace dbc::mysql {

// The schema named "mysql" when there is no default database.
std::expected<Catalog, std::string> read_catalog(MYSQL* m);
// Counts (or estimates) the rows of the catalog's tables again, structure unchanged.
void refresh_row_counts(MYSQL* m, Catalog& catalog);

}  // namespace dbc::mysql
