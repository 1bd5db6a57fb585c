#include "engines/statement_kind.hpp"

#include <array>

namespace dbc {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& words) {
    for (std::string_view w : words)
        if (w == word) return true;
    return false;
}

constexpr std::array<std::string_view, 6> kReadOnly = {"SELECT", "VALUES", "TABLE", "SHOW", "DESCRIBE", "DESC"};
constexpr std::array<std::string_view, 8> kData = {"INSERT", "UPDATE", "DELETE", "MERGE",
                                                   "REPLACE", "COPY", "LOAD", "ANALYZE"};
constexpr std::array<std::string_view, 20> kSession = {
    "SET",  "RESET",      "BEGIN",   "START", "COMMIT", "END",   "SAVEPOINT", "RELEASE", "EXPLAIN", "LISTEN",
    "NOTIFY", "UNLISTEN", "PREPARE", "DEALLOCATE", "CHECKPOINT", "LOCK", "DECLARE", "FETCH", "MOVE", "CLOSE",
};

}  // namespace

std::string first_keyword(std::string_view sql) {
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '(') {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const std::size_t end = sql.find_first_of("\n\r", i);
            i = end == std::string_view::npos ? n : end + 1;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
        } else {
            break;
        }
    }
    std::string word;
    while (i < n && is_letter(sql[i])) {
        const char c = sql[i++];
        word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return word;
}

StatementEffect statement_effect(std::string_view sql) {
    const std::string word = first_keyword(sql);
    if (one_of(word, kReadOnly)) return StatementEffect::ReadOnly;
    if (one_of(word, kData)) return StatementEffect::Data;
    if (one_of(word, kSession)) return StatementEffect::Session;
    return StatementEffect::Structure;
}

}  // namespace dbc
