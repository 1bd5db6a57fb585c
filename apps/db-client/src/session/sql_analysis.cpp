#include "session/sql_analysis.hpp"

#include <array>
#include <vector>

namespace dbc {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Letters, digits, '_', '$' and every byte of a multi-byte character continue a word;
// anything else (blanks, ';', '(', '*', ',' ...) ends it, as the servers' lexers do.
bool is_word_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           u >= 0x80;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Statements that change data or schema, and those that run code or move data whose
// text the analysis cannot see (DO, CALL, EXECUTE of a prepared statement, COPY, LOAD
// DATA, SELECT ... INTO). The last row names statements and built-in functions whose
// effect cannot be taken back although the text reads like a query: replacing a
// materialized view's rows, creating a database file or foreign tables, advancing or
// resetting a sequence, ending other sessions or the server, deleting server files.
constexpr std::array<std::string_view, 28> kChangingWords = {
    "ALTER",   "CREATE", "DELETE",  "DROP",     "INSERT", "REPLACE", "TRUNCATE", "UPDATE", "MERGE",
    "GRANT",   "REVOKE", "DO",      "CALL",     "COPY",   "LOAD",    "RENAME",   "INTO",   "EXECUTE",
    "REFRESH", "ATTACH", "IMPORT",  "NEXTVAL",  "SETVAL", "KILL",    "SHUTDOWN", "PURGE",  "PG_TERMINATE_BACKEND",
    "LO_UNLINK",
};

// How one server reads quotes and comments. The text is masked once per dialect and
// confirmed when any reading finds a changing statement, so a text that one server
// reads differently from another cannot hide a statement.
struct Dialect {
    bool backslash_in_single = false;  // MySQL: \' inside '...' does not end the literal
    bool backslash_in_double = false;  // MySQL without ANSI_QUOTES: the same inside "..."
    bool backticks = true;             // `...` quotes an identifier (not PostgreSQL)
    bool brackets = false;             // SQLite: [...] quotes an identifier
    bool escape_strings = false;       // PostgreSQL: E'...' takes backslash escapes
    bool dollar_quotes = false;        // PostgreSQL: $tag$...$tag$
    bool nested_comments = false;      // PostgreSQL: /* /* */ */
    bool hash_comments = false;        // MySQL: # to the end of the line
    bool dash_needs_blank = false;     // MySQL: "--" starts a comment only before a blank or control character
    bool executable_comments = false;  // MySQL: /*! ... */ and /*M! ... */ are code
};

constexpr Dialect kStandard{};  // the plain reading (SQLite without brackets, MySQL NO_BACKSLASH_ESCAPES)
constexpr Dialect kSqlite{.brackets = true};
constexpr Dialect kPostgres{
    .backticks = false, .escape_strings = true, .dollar_quotes = true, .nested_comments = true};
constexpr Dialect kMysql{.backslash_in_single = true,
                         .backslash_in_double = true,
                         .hash_comments = true,
                         .dash_needs_blank = true,
                         .executable_comments = true};
constexpr Dialect kMysqlAnsiQuotes{
    .backslash_in_single = true, .hash_comments = true, .dash_needs_blank = true, .executable_comments = true};
constexpr Dialect kMysqlNoBackslash{.hash_comments = true, .dash_needs_blank = true, .executable_comments = true};

constexpr std::array<const Dialect*, 6> kDialects = {&kStandard,  &kSqlite,          &kPostgres,
                                                      &kMysql, &kMysqlAnsiQuotes, &kMysqlNoBackslash};

// End of a quoted run opened at `open` by quote character `close`; `n` when left open.
std::size_t quoted_end(std::string_view sql, std::size_t open, char close, bool backslash) {
    const std::size_t n = sql.size();
    std::size_t j = open + 1;
    while (j < n) {
        if (backslash && sql[j] == '\\') {
            j += 2;
            continue;
        }
        if (sql[j] == close) {
            if (close != ']' && j + 1 < n && sql[j + 1] == close) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return n;
}

// "$tag$" starting at i (tag empty or an identifier not starting with a digit); its length or 0.
std::size_t dollar_tag(std::string_view sql, std::size_t i) {
    std::size_t j = i + 1;
    if (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') return 0;
    while (j < sql.size() && sql[j] != '$') {
        if (!is_word_char(sql[j]) || sql[j] == '$') return 0;
        ++j;
    }
    if (j >= sql.size()) return 0;
    return j + 1 - i;
}

std::size_t line_end(std::string_view sql, std::size_t from) {
    const std::size_t end = sql.find_first_of("\n\r", from);
    return end;
}

std::string mask(std::string_view sql, const Dialect& d) {
    std::string masked;
    masked.reserve(sql.size());
    const std::size_t n = sql.size();
    std::size_t i = 0;
    int executable_depth = 0;  // inside /*! ... */: the closing */ is a blank, the rest is code
    while (i < n) {
        const char c = sql[i];
        const char next = i + 1 < n ? sql[i + 1] : '\0';
        const bool after_word = i > 0 && is_word_char(sql[i - 1]);
        if (d.escape_strings && (c == 'E' || c == 'e') && next == '\'' && !after_word) {
            masked += ' ';
            i = quoted_end(sql, i + 1, '\'', true);
        } else if (c == '\'' || c == '"' || (c == '`' && d.backticks)) {
            const bool backslash = c == '\'' ? d.backslash_in_single : c == '"' && d.backslash_in_double;
            masked += ' ';
            i = quoted_end(sql, i, c, backslash);
        } else if (c == '[' && d.brackets) {
            masked += ' ';
            i = quoted_end(sql, i, ']', false);
        } else if (c == '$' && d.dollar_quotes && !after_word && dollar_tag(sql, i) > 0) {
            const std::size_t tag_length = dollar_tag(sql, i);
            const std::string_view tag = sql.substr(i, tag_length);
            const std::size_t close = sql.find(tag, i + tag_length);
            masked += ' ';
            if (close == std::string_view::npos) break;
            i = close + tag_length;
        } else if ((c == '-' && next == '-' &&
                    (!d.dash_needs_blank || i + 2 >= n || static_cast<unsigned char>(sql[i + 2]) <= ' ')) ||
                   (c == '#' && d.hash_comments)) {
            // Ended by a line feed or a carriage return: both servers stop the comment there.
            const std::size_t end = line_end(sql, i + 1);
            if (end == std::string_view::npos) break;  // comment to the end: dropped
            masked += ' ';
            i = end + 1;
        } else if (c == '/' && next == '*') {
            if (d.executable_comments && (i + 2 < n && (sql[i + 2] == '!' ||
                                                         (sql[i + 2] == 'M' && i + 3 < n && sql[i + 3] == '!')))) {
                i += sql[i + 2] == '!' ? 3 : 4;
                while (i < n && sql[i] >= '0' && sql[i] <= '9') ++i;  // the server version it is meant for
                masked += ' ';
                ++executable_depth;
                continue;
            }
            std::size_t j = i + 2;
            int depth = 1;
            while (j < n && depth > 0) {
                if (sql[j] == '*' && j + 1 < n && sql[j + 1] == '/') {
                    --depth;
                    j += 2;
                } else if (d.nested_comments && sql[j] == '/' && j + 1 < n && sql[j + 1] == '*') {
                    ++depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            if (depth > 0) break;  // open comment: dropped
            masked += ' ';
            i = j;
        } else if (c == '*' && next == '/' && executable_depth > 0) {
            --executable_depth;
            masked += ' ';
            i += 2;
        } else {
            masked += c;
            ++i;
        }
    }
    return masked;
}

bool is_changing_word(std::string_view word) {
    for (std::string_view changing : kChangingWords)
        if (word == changing) return true;
    return false;
}

bool confirm_masked(std::string_view masked) {
    std::size_t statements = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t semi = masked.find(';', start);
        const std::string_view piece =
            masked.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
        if (!trim(piece).empty()) ++statements;
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    if (statements != 1) return true;

    std::vector<std::string> words;
    std::string word;
    for (char c : masked) {
        if (!is_word_char(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));

    if (!words.empty() && words.front() == "WITH") return true;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (is_changing_word(w)) return true;
        // MariaDB's NEXT VALUE FOR seq advances the sequence, like nextval.
        if (w == "NEXT" && i + 1 < words.size() && words[i + 1] == "VALUE") return true;
        // A number glued to a keyword ("1INTO"): some servers read them as two tokens.
        const std::size_t letters = w.find_first_not_of("0123456789");
        if (letters != 0 && letters != std::string::npos && is_changing_word(std::string_view(w).substr(letters)))
            return true;
    }
    return false;
}

}  // namespace

std::string mask_sql(std::string_view sql) { return mask(sql, kStandard); }

bool needs_confirmation(std::string_view sql) {
    for (const Dialect* dialect : kDialects)
        if (confirm_masked(mask(sql, *dialect))) return true;
    return false;
}

}  // namespace dbc
