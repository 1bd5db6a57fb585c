/*
 * Builds a readable label from an identifier. The part before the first colon is split at dots.
 * Only the last one or two segments are kept, last first, and each is cut into words at separators
 * and case changes. Words are lower-cased unless they are all capitals, and the label's first
 * letter is upper-cased. For example, "app.editor.openFile:path" keeps openFile and editor and
 * gives "Open file editor path".
 */
#include "vorn_actions/humanize.hpp"

#include <vector>

namespace vorn::actions::context {
namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) {
    return c == '_' || c == '-' || c == ' ' || c == '.' || c == ':' || c == '/' ||
           (static_cast<unsigned char>(c) < 0x20);
}

// Splits at separators and case changes: "HTTPServer_name" -> HTTP, Server, name.
void split_words(std::string_view text, std::vector<std::string>& words) {
    std::string current;
    auto flush = [&] {
        if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (is_separator(c)) {
            flush();
            continue;
        }
        if (is_upper(c) && !current.empty()) {
            char previous = current.back();
            bool next_lower = i + 1 < text.size() && is_lower(text[i + 1]);
            // A capital starts a new word after a lowercase letter or digit, or when it ends an
            // acronym. In "HTTPServer" the 'S' follows 'P' and precedes 'e', which gives HTTP and
            // Server.
            if (is_lower(previous) || is_digit(previous) || (is_upper(previous) && next_lower)) {
                flush();
            }
        }
        current.push_back(c);
    }
    flush();
}

bool all_capitals(const std::string& word) {
    bool has_upper = false;
    for (char c : word) {
        if (is_lower(c)) return false;
        has_upper = has_upper || is_upper(c);
    }
    // A lone capital such as "A" is not treated as an acronym, so it gets lower-cased like any
    // other word.
    return has_upper && word.size() > 1;
}

bool is_plain_word(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!is_lower(c) && !is_upper(c) && c != '_' && c != '-') return false;
    }
    return true;
}

}  // namespace

std::string humanize_identifier(std::string_view identifier) {
    std::string_view name = identifier;
    std::string_view argument;
    if (auto colon = identifier.find(':'); colon != std::string_view::npos) {
        name = identifier.substr(0, colon);
        argument = identifier.substr(colon + 1);
    }

    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        auto dot = name.find('.', start);
        auto segment = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!segment.empty()) segments.push_back(segment);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // With two segments the first is dropped, so "editor.save" gives "save". With more than two,
    // the last and the one before it are kept in that order.
    if (segments.size() == 2) {
        segments.erase(segments.begin());
    } else if (segments.size() > 2) {
        segments = {segments.back(), segments[segments.size() - 2]};
    }

    std::vector<std::string> words;
    for (auto segment : segments) split_words(segment, words);
    // An argument made only of letters, '_' and '-' is split into words, so "new-tab" gives "new
    // tab". Any other argument, such as "x1", is appended verbatim after the words.
    if (is_plain_word(argument)) {
        split_words(argument, words);
        argument = {};
    }

    std::string label;
    for (auto& word : words) {
        if (!all_capitals(word)) {
            for (auto& c : word) {
                if (is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
            }
        }
        if (!label.empty()) label.push_back(' ');
        label += word;
    }
    if (!argument.empty()) {
        if (!label.empty()) label.push_back(' ');
        // The argument keeps its case, and control bytes become spaces.
        for (char c : argument) label.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
    }
    // Only an ASCII lowercase first letter is capitalised.
    if (!label.empty() && is_lower(label.front())) {
        label.front() = static_cast<char>(label.front() - 'a' + 'A');
    }
    return label;
}

}  // namespace vorn::actions::context
