#include "engines/pg/pg_errors.hpp"

namespace dbc::pg {

namespace {

std::string trimmed(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

}  // namespace

std::string connection_error(const PGconn* conn) {
    if (conn == nullptr) return "out of memory";
    return trimmed(PQerrorMessage(conn));
}

std::string result_error(const PGconn* conn, const PGresult* result) {
    if (result != nullptr) {
        std::string text = trimmed(PQresultErrorMessage(result));
        if (!text.empty()) return text;
    }
    return connection_error(conn);
}

}  // namespace dbc::pg
