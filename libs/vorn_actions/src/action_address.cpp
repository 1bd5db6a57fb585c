/*
 * Turns an ActionAddress into text of the form "action:provider/kind/id/verb" and parses that text
 * back. Each of the four parts is percent-escaped for '%', '/', control bytes and DEL, so a part
 * may itself contain slashes. decode splits on raw slashes, unescapes each part and accepts only
 * exactly four parts. Escapes are written in uppercase hex and read in either case.
 */
#include "vorn_actions/action_address.hpp"

#include <array>

#include <fmt/format.h>

namespace vorn::actions {
namespace {

constexpr std::string_view scheme = "action:";
constexpr char hex_digits[] = "0123456789ABCDEF";

// A part may not contain these bytes raw. A '/' never reaches this test in decode because decode
// splits on it first. A raw '%' is always taken as the start of an escape.
bool needs_escape(unsigned char c) { return c == '%' || c == '/' || c < 0x20 || c == 0x7f; }

void append_escaped(std::string& out, std::string_view part) {
    for (unsigned char c : part) {
        if (needs_escape(c)) {
            out.push_back('%');
            // The high nibble comes first, then the low one: '/' (0x2F) becomes "%2F".
            out.push_back(hex_digits[c >> 4]);
            out.push_back(hex_digits[c & 0x0f]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::expected<std::string, std::string> unescape(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(part[i]);
        if (c == '%') {
            // An escape needs two characters after the '%'. A part ending in "%4" or "%" fails
            // here.
            bool complete = i + 2 < part.size();
            int high = complete ? hex_value(part[i + 1]) : -1;
            int low = complete ? hex_value(part[i + 2]) : -1;
            if (high < 0 || low < 0) {
                return std::unexpected(std::string("action address has a malformed % escape"));
            }
            // For example, "%2f" gives 2 * 16 + 15 = 47, which is '/'.
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (needs_escape(c)) {
            return std::unexpected(std::string("action address has an unescaped control character"));
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace

std::string ActionAddress::encode() const {
    std::string out(scheme);
    // The 3 counts the separating slashes. Escaping can still make the string grow past this
    // reservation.
    out.reserve(scheme.size() + provider.size() + resource_kind.size() + resource_id.size() + verb.size() + 3);
    append_escaped(out, provider);
    out.push_back('/');
    append_escaped(out, resource_kind);
    out.push_back('/');
    append_escaped(out, resource_id);
    out.push_back('/');
    append_escaped(out, verb);
    return out;
}

std::expected<ActionAddress, std::string> ActionAddress::decode(std::string_view text) {
    if (!text.starts_with(scheme)) {
        // Only the first 64 characters of the input are quoted, which keeps the error short for
        // long input.
        return std::unexpected(fmt::format("not an action address: \"{}\"", text.substr(0, 64)));
    }
    text.remove_prefix(scheme.size());
    std::array<std::string, 4> parts;
    std::size_t index = 0;
    while (true) {
        auto slash = text.find('/');
        if (index == parts.size() - 1 ? slash != std::string_view::npos : slash == std::string_view::npos) {
            return std::unexpected(std::string("an action address has exactly four parts"));
        }
        auto part = unescape(text.substr(0, slash));
        if (!part) {
            return std::unexpected(part.error());
        }
        parts[index] = std::move(*part);
        if (slash == std::string_view::npos) {
            break;
        }
        text.remove_prefix(slash + 1);
        ++index;
    }
    return ActionAddress{std::move(parts[0]), std::move(parts[1]), std::move(parts[2]), std::move(parts[3])};
}

}  // namespace vorn::actions
