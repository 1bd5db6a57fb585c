// Array bytes for every displayable element type (picked by the first input byte): a text
// within the display limit or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/pg/pg_array.hpp"

namespace {

constexpr dbc::pg::Oid kElements[] = {16, 19, 20, 21, 23, 25, 114, 700, 701, 1042, 1043,
                                      1082, 1083, 1114, 1184, 1700, 2950, 3802, 17};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    dbc::pg::PgTypeInfo type;
    type.name = "_fuzz";
    type.is_array = true;
    type.element_oid = kElements[data[0] % std::size(kElements)];
    type.element_name = "element";
    auto decoded = dbc::pg::PgArray::decode(type, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (decoded && decoded->text.size() > dbc::pg::PgArray::DISPLAY_BYTES + 32) __builtin_trap();
    return 0;
}
