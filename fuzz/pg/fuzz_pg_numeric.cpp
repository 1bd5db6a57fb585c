// Any bytes given to the numeric decoder yield a text or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/pg/pg_numeric.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto decoded = dbc::pg::PgNumeric::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (decoded && decoded->text.empty()) __builtin_trap();
    return 0;
}
