#include "session/sql_analysis.hpp"

#include <array>
#include <vector>

namespace dbc {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

constexpr std::array<std::string_view, 11> kChangingWords = {
    "ALTER", "CREATE", "DELETE", "DROP", "INSERT", "REPLACE", "TRUNCATE", "UPDATE", "MERGE", "GRANT", "REVOKE",
};

}  // namespace

std::string mask_sql(std::string_view sql) {
    std::string masked;
    masked.reserve(sql.size());
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`') {
            std::size_t j = i + 1;
            for (;;) {
                if (j >= n) break;  // open run swallows the rest
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            masked += ' ';
            i = j;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const std::size_t end = sql.find('\n', i + 2);
            if (end == std::string_view::npos) break;  // comment to the end: dropped
            masked += ' ';
            i = end + 1;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            if (end == std::string_view::npos) break;  // open comment: dropped
            masked += ' ';
            i = end + 2;
        } else {
            masked += c;
            ++i;
        }
    }
    return masked;
}

bool needs_confirmation(std::string_view sql) {
    const std::string masked = mask_sql(sql);

    std::size_t statements = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t semi = masked.find(';', start);
        const std::string_view piece =
            std::string_view(masked).substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        if (!trim(piece).empty()) ++statements;
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    if (statements != 1) return true;

    std::vector<std::string> words;
    std::string word;
    for (char c : masked) {
        if (is_space(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));

    if (!words.empty() && words.front() == "WITH") return true;
    for (const std::string& w : words)
        for (std::string_view changing : kChangingWords)
            if (w == changing) return true;
    return false;
}

}  // namespace dbc
