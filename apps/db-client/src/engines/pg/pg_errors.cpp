/*
 * Turns libpq error text into one message without trailing newlines, spaces or tabs. Connection
 * errors keep each distinct line once, and a result's own message is preferred over the
 * connection's.
 */
#include "engines/pg/pg_errors.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace dbc::pg {

namespace {

// A null message gives an empty string.
std::string trimmed(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

}  // namespace

std::string connection_error(const PGconn* conn) {
    if (conn == nullptr) return "out of memory";
    // A failed TLS attempt followed by the plain retry repeats the same line (a wrong
    // password, for one): each line is reported once.
    const std::string all = trimmed(PQerrorMessage(conn));
    std::string text;
    std::vector<std::string_view> seen;
    std::size_t start = 0;
    // Runs once even on empty text; for example "A\nB\nA" becomes "A\nB".
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string_view line = std::string_view(all).substr(start, end - start);
        if (std::find(seen.begin(), seen.end(), line) == seen.end()) {
            if (!text.empty()) text += '\n';
            text += line;
            seen.push_back(line);
        }
        start = end + 1;
    }
    return text;
}

std::string result_error(const PGconn* conn, const PGresult* result) {
    if (result != nullptr) {
        std::string text = trimmed(PQresultErrorMessage(result));
        // An empty result message falls back to the connection's error, which on a null connection
        // reads "out of memory".
        if (!text.empty()) return text;
    }
    return connection_error(conn);
}

}  // namespace dbc::pg
