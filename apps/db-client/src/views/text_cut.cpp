#include "views/text_cut.hpp"

namespace dbc {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Byte offset just past the first `max_chars` characters, or npos when the
// text has no more than that many.
std::size_t end_of_chars(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        if (chars == max_chars) return i;
        ++chars;
    }
    return std::string_view::npos;
}

}  // namespace

std::string_view first_chars(std::string_view text, std::size_t max_chars) {
    const std::size_t end = end_of_chars(text, max_chars);
    return end == std::string_view::npos ? text : text.substr(0, end);
}

std::string cut_with_ellipsis(std::string_view text, std::size_t limit) {
    if (end_of_chars(text, limit) == std::string_view::npos) return std::string(text);
    std::string out(first_chars(text, limit >= 3 ? limit - 3 : 0));
    out += "\u2026";
    return out;
}

}  // namespace dbc
