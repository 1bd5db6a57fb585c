// needs_confirmation on any text: never a crash, and a property: a text that no server
// can read as holding a quote or a comment, and that holds a destructive keyword as a
// word, is always confirmed — also when the keyword is glued to other words by ';' or '('.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "session/sql_analysis.hpp"

namespace {

constexpr std::string_view kKeywords[] = {"DELETE", "update", "Drop",    "INSERT", "DO",
                                          "CALL",   "COPY",   "INTO",    "nextval", "Refresh"};

// No character that opens a literal, an identifier quote or a comment in any dialect.
bool plain(std::string_view text) {
    return text.find_first_of("'\"`[$#-/\\") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)dbc::needs_confirmation(text);
    if (size == 0 || !plain(text)) return 0;
    const std::string_view keyword = kKeywords[data[0] % std::size(kKeywords)];
    const std::size_t at = size / 2;
    for (const char* glue : {" ", ";", "(", "\n", "*"}) {
        std::string sql(text.substr(0, at));
        sql += glue;
        sql += keyword;
        sql += glue;
        sql += text.substr(at);
        if (!dbc::needs_confirmation(sql)) __builtin_trap();
    }
    return 0;
}
