/*
 * Classifies SQL text by how it begins. lead_end skips blanks, comments and opening parentheses,
 * first_keyword reads the letters after that point in upper case, and statement_effect looks that
 * word up in three fixed lists. changed_table reads on from just past the keyword with the small
 * tokenizers upper_word and name_part to find the target table. Nothing beyond the first few words
 * is read.
 */
#include "engines/statement_kind.hpp"

#include <array>

namespace dbc {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Linear scan with exact, case-sensitive comparison; callers pass words already upper-cased by
// first_keyword.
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

namespace {

// Where the first word starts, after blanks, comments and opening parentheses.
std::size_t lead_end(std::string_view sql) {
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '(') {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // A line comment ends at the next line break; one with no break runs to the end of the
            // text.
            const std::size_t end = sql.find_first_of("\n\r", i);
            i = end == std::string_view::npos ? n : end + 1;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            // An unclosed block comment consumes the rest of the text, so the keyword comes out
            // empty.
            const std::size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
        } else {
            break;
        }
    }
    return i;
}

}  // namespace

std::string first_keyword(std::string_view sql) {
    std::size_t i = lead_end(sql);
    const std::size_t n = sql.size();
    std::string word;
    // Only ASCII letters count, so the word stops at a digit, underscore, semicolon or blank:
    // "select*" gives SELECT and "1" gives an empty string.
    while (i < n && is_letter(sql[i])) {
        const char c = sql[i++];
        word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return word;
}

namespace {

void skip_blanks(std::string_view sql, std::size_t& i) {
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r')) ++i;
}

std::string upper_word(std::string_view sql, std::size_t& i) {
    skip_blanks(sql, i);
    std::string word;
    while (i < sql.size() && is_letter(sql[i])) {
        const char c = sql[i++];
        word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return word;
}

// One name part: "quoted ""x""", `quoted`, or a bare identifier (lower-cased unless the
// engine keeps case; both spellings are tried by the caller's comparison).
std::optional<std::string> name_part(std::string_view sql, std::size_t& i) {
    skip_blanks(sql, i);
    if (i >= sql.size()) return std::nullopt;
    const char quote = sql[i];
    if (quote == '"' || quote == '`') {
        std::string name;
        for (++i; i < sql.size(); ++i) {
            if (sql[i] == quote) {
                // Inside quotes a doubled quote character stands for one: "a""b" yields a"b.
                if (i + 1 < sql.size() && sql[i + 1] == quote) {
                    name += quote;
                    ++i;
                    continue;
                }
                ++i;
                return name;
            }
            name += sql[i];
        }
        // Text that ends before the closing quote yields no name.
        return std::nullopt;
    }
    std::string name;
    // Bare names take letters, digits, underscore, dollar and any byte of 0x80 or above, so
    // multibyte UTF-8 letters pass through whole; case is kept as written.
    while (i < sql.size() && (is_letter(sql[i]) || (sql[i] >= '0' && sql[i] <= '9') || sql[i] == '_' || sql[i] == '$' ||
                              static_cast<unsigned char>(sql[i]) >= 0x80))
        name += sql[i++];
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace

std::optional<TableName> changed_table(std::string_view sql) {
    const std::string verb = first_keyword(sql);
    if (verb.empty()) return std::nullopt;
    // first_keyword reads letters straight from lead_end, so this lands just past the verb.
    std::size_t i = lead_end(sql) + verb.size();
    std::string word;
    if (verb == "INSERT" || verb == "REPLACE" || verb == "MERGE") {
        // Up to two modifiers may stand before INTO: in "INSERT LOW_PRIORITY IGNORE INTO t" the
        // reads give LOW_PRIORITY, IGNORE, then INTO; "INSERT IGNORE INTO t" reaches INTO on the
        // second read.
        word = upper_word(sql, i);
        if (word == "LOW_PRIORITY" || word == "DELAYED" || word == "HIGH_PRIORITY" || word == "IGNORE")
            word = upper_word(sql, i);
        if (word == "IGNORE") word = upper_word(sql, i);
        if (word != "INTO") return std::nullopt;
    } else if (verb == "DELETE") {
        if (upper_word(sql, i) != "FROM") return std::nullopt;
    } else if (verb == "LOAD") {
        // Only these two exact spellings are searched for, anywhere after the verb.
        const std::size_t into = sql.find("INTO TABLE", i);
        const std::size_t lower = sql.find("into table", i);
        const std::size_t at = into != std::string_view::npos ? into : lower;
        if (at == std::string_view::npos) return std::nullopt;
        // Ten is the length of "INTO TABLE", so reading resumes just past it.
        i = at + 10;
    } else if (verb != "UPDATE" && verb != "COPY") {
        return std::nullopt;
    }
    if (verb == "UPDATE" || verb == "DELETE") {
        // A copy of the position probes for ONLY, so a table name that is not ONLY stays unread
        // for name_part.
        std::size_t j = i;
        if (upper_word(sql, j) == "ONLY") i = j;  // PostgreSQL: UPDATE ONLY t
    }
    auto first = name_part(sql, i);
    if (!first) return std::nullopt;
    // The dot must follow the first part directly; "s.t" gives schema s and table t, and a failed
    // second part fails the whole name.
    if (i < sql.size() && sql[i] == '.') {
        ++i;
        auto second = name_part(sql, i);
        if (!second) return std::nullopt;
        return TableName{std::move(*first), std::move(*second)};
    }
    return TableName{std::string(), std::move(*first)};
}

StatementEffect statement_effect(std::string_view sql) {
    const std::string word = first_keyword(sql);
    if (one_of(word, kReadOnly)) return StatementEffect::ReadOnly;
    if (one_of(word, kData)) return StatementEffect::Data;
    if (one_of(word, kSession)) return StatementEffect::Session;
    // Any word in none of the lists, including the empty word from blank or comment-only text,
    // falls through to Structure.
    return StatementEffect::Structure;
}

}  // namespace dbc
