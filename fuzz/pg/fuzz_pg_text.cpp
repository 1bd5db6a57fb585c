// Text-format values of every type the engine converts from text (picked by the first
// input byte), arrays among them: a cell or an error, never a crash; array texts stay
// within the display limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/pg/pg_array.hpp"
#include "engines/pg/pg_text.hpp"

namespace {

struct Kind {
    dbc::pg::Oid oid;
    bool array;
    dbc::pg::Oid element;
    char element_category;
};

constexpr Kind kKinds[] = {
    {16, false, 0, 'U'},    {17, false, 0, 'U'},     {20, false, 0, 'U'},    {700, false, 0, 'U'},
    {701, false, 0, 'U'},   {114, false, 0, 'U'},    {3802, false, 0, 'U'},  {1083, false, 0, 'U'},
    {1114, false, 0, 'U'},  {1184, false, 0, 'U'},   {1186, false, 0, 'U'},  {1007, true, 23, 'N'},
    {1022, true, 701, 'N'}, {1001, true, 17, 'U'},   {1187, true, 1186, 'T'}, {1185, true, 1184, 'D'},
    {1000, true, 16, 'B'},  {3807, true, 3802, 'U'}, {1009, true, 25, 'S'},  {1020, true, 603, 'G'},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Kind& kind = kKinds[data[0] % std::size(kKinds)];
    dbc::pg::PgTypeInfo type;
    type.oid = kind.oid;
    type.name = "fuzz";
    type.is_array = kind.array;
    type.element_oid = kind.element;
    type.element_name = kind.element == 603 ? "box" : "element";
    type.element_category = kind.element_category;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto cell = dbc::pg::convert_pg_text(type, text);
    if (cell && kind.array) {
        const auto* shown = std::get_if<std::string>(&*cell);
        if (shown == nullptr || shown->size() > dbc::pg::PgArray::DISPLAY_BYTES + 32) __builtin_trap();
    }
    (void)dbc::pg::pg_text_timestamptz(text);
    return 0;
}
