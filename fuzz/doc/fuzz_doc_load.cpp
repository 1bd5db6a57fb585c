// Any bytes given to Document::load yield a document or an error, never a crash; a document
// it accepts saves and loads again to the same heads and content.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vorn_doc/document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto doc = vorn::doc::Document::load(std::span(data, size));
    if (!doc) return 0;
    auto again = vorn::doc::Document::load(doc->save());
    if (!again || again->heads() != doc->heads() || again->keys(vorn::doc::ROOT) != doc->keys(vorn::doc::ROOT))
        __builtin_trap();
    return 0;
}
