/*
 * Highlights SQL one line at a time. scan_sql_line walks a line's bytes and appends spans for
 * keywords, numbers, strings, quoted identifiers and comments. It returns a SqlScanState that the
 * caller passes in with the next line, so block comments, quoted text and $$ strings can span
 * lines. Plain identifiers, whitespace and punctuation get no span. is_sql_keyword decides which
 * identifiers are keywords by matching case-insensitively against a fixed list that is sorted once
 * on first use.
 */
#include "vorn_ui/sql_highlight.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace vorn::ui {
namespace {

// Only upper-case spellings are listed, because is_sql_keyword upper-cases its input before
// comparing. Order here does not matter since a sorted copy is searched, and every entry fits the
// 16-byte limit is_sql_keyword imposes.
constexpr std::array kKeywords = {
    "ADD",       "ALL",        "ALTER",     "ANALYZE",   "AND",        "ANY",       "AS",         "ASC",
    "BEGIN",     "BETWEEN",    "BIGINT",    "BOOLEAN",   "BY",         "CASCADE",   "CASE",       "CAST",
    "CHAR",      "CHECK",      "COALESCE",  "COLUMN",    "COMMIT",     "CONSTRAINT", "COUNT",     "CREATE",
    "CROSS",     "CURRENT",    "DATABASE",  "DATE",      "DECIMAL",    "DEFAULT",   "DELETE",     "DESC",
    "DISTINCT",  "DO",         "DROP",      "ELSE",      "END",        "ESCAPE",    "EXCEPT",     "EXISTS",
    "EXPLAIN",   "FALSE",      "FETCH",     "FILTER",    "FIRST",      "FOR",       "FOREIGN",    "FROM",
    "FULL",      "FUNCTION",   "GRANT",     "GROUP",     "HAVING",     "IF",        "ILIKE",      "IN",
    "INDEX",     "INNER",      "INSERT",    "INT",       "INTEGER",    "INTERSECT", "INTERVAL",   "INTO",
    "IS",        "JOIN",       "KEY",       "LAST",      "LATERAL",    "LEFT",      "LIKE",       "LIMIT",
    "NATURAL",   "NOT",        "NULL",      "NULLS",     "NUMERIC",    "OFFSET",    "ON",         "OR",
    "ORDER",     "OUTER",      "OVER",      "PARTITION", "PRIMARY",    "PROCEDURE", "REAL",       "RECURSIVE",
    "REFERENCES", "RENAME",    "REPLACE",   "RETURNING", "RETURNS",    "REVOKE",    "RIGHT",      "ROLLBACK",
    "ROW",       "ROWS",       "SAVEPOINT", "SCHEMA",    "SELECT",     "SEQUENCE",  "SET",        "SMALLINT",
    "SOME",      "TABLE",      "TEMP",      "TEMPORARY", "TEXT",       "THEN",      "TIME",       "TIMESTAMP",
    "TO",        "TRANSACTION", "TRIGGER",  "TRUE",      "TRUNCATE",   "UNION",     "UNIQUE",     "UPDATE",
    "USING",     "VACUUM",     "VALUES",    "VARCHAR",   "VIEW",       "WHEN",      "WHERE",      "WINDOW",
    "WITH",      "WITHOUT",
};

// Bytes at or above 0x80 count as identifier bytes, so each byte of a UTF-8 multibyte letter keeps
// an identifier going instead of splitting it.
bool ident_start(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
// Digits and '$' may continue an identifier but not start one, so "a$b" is one word, a lone "$" is
// skipped and "$$" opens a dollar string.
bool ident_part(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// Drops the span when no output vector is given, so callers can compute only the carried state. It
// also drops empty ranges.
void push(std::vector<SqlSpan>* out, std::size_t a, std::size_t b, SqlToken t) {
    if (out && b > a) out->push_back({a, b, t});
}

}  // namespace

bool is_sql_keyword(std::string_view word) {
    // Anything longer than 16 bytes cannot be a keyword and would not fit the fixed buffer, so it
    // is rejected before copying.
    if (word.empty() || word.size() > 16) return false;
    char upper[17];
    for (std::size_t i = 0; i < word.size(); ++i) {
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
    }
    // Built once on the first call, and the sorted copy lets binary_search find a word in
    // logarithmic time.
    static const std::vector<std::string_view> sorted = [] {
        std::vector<std::string_view> v(kKeywords.begin(), kKeywords.end());
        std::sort(v.begin(), v.end());
        return v;
    }();
    return std::binary_search(sorted.begin(), sorted.end(), std::string_view(upper, word.size()));
}

// Returns Normal unless the line ends inside a block comment, quoted text or a $$ string. Inside
// the main loop st is always Normal, because every construct either closes and resets st or runs
// to the end of the line.
SqlScanState scan_sql_line(std::string_view s, SqlScanState st, std::vector<SqlSpan>* out) {
    using Mode = SqlScanState::Mode;
    const std::size_t n = s.size();
    std::size_t i = 0;
    // A construct open at the line's start continues from byte 0.
    auto close_quoted = [&](char q, SqlToken t) {
        // Scanning starts at i, which sits just past an opening quote, or at byte 0 when resuming.
        // A closing quote emits the span through it and resets st. Reaching the end emits the rest
        // of the line and leaves st set, so the next line resumes inside the string.
        const std::size_t from = i;
        while (i < n) {
            if (s[i] == q) {
                // A doubled quote is a quote inside.
                if (i + 1 < n && s[i + 1] == q) {
                    // Skipping both bytes keeps 'it''s' as one string instead of treating the pair
                    // as a close followed by an open.
                    i += 2;
                    continue;
                }
                ++i;
                push(out, from, i, t);
                st = {};
                return;
            }
            ++i;
        }
        push(out, from, n, t);
    };
    auto close_comment = [&] {
        const std::size_t from = i;
        while (i < n) {
            if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
                ++st.depth;
                i += 2;
            } else if (s[i] == '*' && i + 1 < n && s[i + 1] == '/') {
                i += 2;
                if (--st.depth == 0) {
                    push(out, from, i, SqlToken::Comment);
                    st = {};
                    return;
                }
            } else {
                ++i;
            }
        }
        push(out, from, n, SqlToken::Comment);
    };
    auto close_dollar = [&] {
        const std::size_t from = i;
        // Only the bare "$$" delimiter is recognised. The span runs to the next "$$" on the line
        // or, failing that, to the end with st left in DollarString.
        const std::size_t end = s.find("$$", i);
        if (end == std::string_view::npos) {
            i = n;
            push(out, from, n, SqlToken::String);
            return;
        }
        i = end + 2;
        push(out, from, i, SqlToken::String);
        st = {};
    };
    // Continues whatever construct the previous line left open, and normal scanning then starts
    // where it stopped.
    auto resume = [&] {
        switch (st.mode) {
            case Mode::Normal: break;
            case Mode::BlockComment: close_comment(); break;
            case Mode::String: close_quoted('\'', SqlToken::String); break;
            case Mode::QuotedIdentifier: close_quoted('"', SqlToken::QuotedIdentifier); break;
            case Mode::Backtick: close_quoted('`', SqlToken::QuotedIdentifier); break;
            case Mode::DollarString: close_dollar(); break;
        }
    };
    resume();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A "--" comment always ends at the line end and never carries over, so st is returned
        // unchanged (Normal here).
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            push(out, i, n, SqlToken::Comment);
            return st;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            st = {Mode::BlockComment, 0};
            // close_comment counts this opening itself.
            close_comment();
            continue;
        }
        if (c == '\'') {
            st = {Mode::String, 0};
            const std::size_t from = i++;
            close_quoted('\'', SqlToken::String);
            // close_quoted began its span after the opening quote, and moving the start back to
            // from makes the highlighted string include that quote.
            if (out && !out->empty() && out->back().token == SqlToken::String) out->back().start = from;
            continue;
        }
        if (c == '"' || c == '`') {
            st = {c == '"' ? Mode::QuotedIdentifier : Mode::Backtick, 0};
            const std::size_t from = i++;
            close_quoted(static_cast<char>(c), SqlToken::QuotedIdentifier);
            if (out && !out->empty() && out->back().token == SqlToken::QuotedIdentifier) out->back().start = from;
            continue;
        }
        if (c == '$' && i + 1 < n && s[i + 1] == '$') {
            st = {Mode::DollarString, 0};
            const std::size_t from = i;
            i += 2;
            close_dollar();
            // This is the same start correction as for quotes, so the span covers the opening
            // "$$".
            if (out && !out->empty() && out->back().token == SqlToken::String) out->back().start = from;
            continue;
        }
        // A number starts with a digit, or with a '.' followed by a digit as in ".5".
        if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            const std::size_t from = i;
            if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
                i += 2;
                while (i < n && std::isxdigit(static_cast<unsigned char>(s[i]))) ++i;
            } else {
                while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                if (i < n && s[i] == '.') {
                    ++i;
                    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                }
                // An exponent is taken only when digits follow the 'e' and its optional sign.
                // "1e+5" is one number, but in "1e" the 'e' is left in place and the next check
                // turns the pair into plain text.
                if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                    std::size_t j = i + 1;
                    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
                    if (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) {
                        i = j;
                        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                    }
                }
            }
            // "1abc" is not a number followed by a word: leave it plain.
            if (i < n && ident_part(static_cast<unsigned char>(s[i]))) {
                while (i < n && ident_part(static_cast<unsigned char>(s[i]))) ++i;
                continue;
            }
            // For "1.2.3" the span is "1.2", and the loop then reads ".3" as a second number.
            push(out, from, i, SqlToken::Number);
            continue;
        }
        if (ident_start(c)) {
            const std::size_t from = i;
            while (i < n && ident_part(static_cast<unsigned char>(s[i]))) ++i;
            // Only keywords get a span, and other identifiers stay plain.
            if (is_sql_keyword(s.substr(from, i - from))) push(out, from, i, SqlToken::Keyword);
            continue;
        }
        // Whitespace, operators, punctuation and a lone "$" are skipped without a span.
        ++i;
    }
    return st;
}

}  // namespace vorn::ui
