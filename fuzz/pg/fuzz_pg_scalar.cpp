// Binary scalar values of the decoders the engine owns (temporal types, json, jsonb,
// uuid, bool, the integers and floats), picked by the first input byte: a cell or an
// error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/pg/pg_decode.hpp"

namespace {

constexpr dbc::pg::Oid kScalars[] = {16, 17, 19, 20, 21, 23, 25, 114, 700, 701, 1042, 1043,
                                     1082, 1083, 1114, 1184, 1700, 2950, 3802};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    dbc::pg::PgTypeInfo type;
    type.oid = kScalars[data[0] % std::size(kScalars)];
    type.name = "fuzz";
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    auto cell = dbc::pg::decode_pg_value(type, bytes);
    if (cell) (void)dbc::format_cell(*cell);
    return 0;
}
