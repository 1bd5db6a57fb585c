// Any bytes given to the change decoder yield a change or an error, never a crash; a change
// it accepts applies to a document without harm.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vorn_doc/document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto change = vorn::doc::decode_change(std::span(data, size));
    if (!change) return 0;
    if (change->bytes.size() != size) __builtin_trap();
    vorn::doc::Document doc;
    doc.apply_changes(std::span(&*change, 1));
    (void)doc.save();
    return 0;
}
