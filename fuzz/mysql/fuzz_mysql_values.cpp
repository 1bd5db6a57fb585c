// Text-protocol values of every column class, with a fuzzed BIT width: a cell, never a
// crash; what stays text is valid UTF-8 (invalid bytes become a byte count).
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/mysql/mysql_values.hpp"
#include "engines/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto kind = static_cast<dbc::mysql::ValueClass>(data[0] % 5);
    const unsigned width = data[1];
    const char* text = reinterpret_cast<const char*>(data + 2);
    const dbc::CellValue cell = dbc::mysql::convert_value(kind, text, size - 2, width);
    if (const auto* shown = std::get_if<std::string>(&cell); shown && !dbc::is_valid_utf8(*shown)) __builtin_trap();
    const std::string repaired = dbc::utf8_lossy(std::string_view(text, size - 2));
    if (!dbc::is_valid_utf8(repaired)) __builtin_trap();
    return 0;
}
