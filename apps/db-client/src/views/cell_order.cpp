/*
 * Orders the rows of the result grid by one column. Each cell becomes a SortKey once, holding a
 * null flag, a number for integer and floating cells, and lower-cased display text. compare_keys
 * orders two keys. sorted_row_order stable-sorts row indexes against keys computed once per row,
 * and compare_cells applies the same comparison to two single cells. Lower-casing goes through ICU
 * with a case map that each thread opens lazily.
 */
#include "views/cell_order.hpp"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>

namespace dbc {

namespace {

struct CaseMapDeleter {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Full Unicode lower-casing (root locale), UTF-8 in and out. Text ICU cannot
// convert (invalid UTF-8) is compared as it stands.
std::string lower_case(const std::string& text) {
    // Each thread gets its own case map, opened on first use. If ICU fails to open it, the pointer
    // stays empty and every text is returned unchanged.
    thread_local std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCaseMap, CaseMapDeleter> m(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
        if (U_FAILURE(status)) m.reset();
        return m;
    }();
    if (!map || text.empty()) return text;
    // The first try sizes the output at the input length plus 8 bytes. On overflow ICU reports the
    // needed length in n, the buffer is resized to it, and the second try is made. If both tries
    // overflow, the text is compared as it stands.
    std::string out(text.size() + 8, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                               static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(n), '\0');
            continue;
        }
        // Any other ICU failure, such as invalid UTF-8, falls back to the original bytes.
        if (U_FAILURE(status)) return text;
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return text;
}

// One cell prepared for comparison, so that lower-casing runs once per row.
struct SortKey {
    bool null = true;
    bool numeric = false;
    double number = 0;
    std::string lowered;
};

SortKey key_of(const CellValue* cell) {
    SortKey key;
    // A missing cell and a null cell give the same key, and its lowered text stays empty.
    if (cell == nullptr || cell_tag(*cell) == CellTag::Null) return key;
    key.null = false;
    // Integers and floats share one double scale, so 3 and 3.0 compare equal.
    if (const auto* i = std::get_if<std::int64_t>(cell)) {
        key.numeric = true;
        key.number = static_cast<double>(*i);
    } else if (const auto* f = std::get_if<double>(cell)) {
        key.numeric = true;
        key.number = *f;
    }
    // Numeric cells also keep their display text, which is used when the other side is not
    // numeric. For example, 10 against "abc" compares "10" with "abc".
    key.lowered = lower_case(format_cell(*cell));
    return key;
}

int compare_keys(const SortKey& a, const SortKey& b) {
    // Null against non-null gives 0 - 1 = -1, so nulls come first; two nulls give 0.
    if (a.null || b.null) return (a.null ? 0 : 1) - (b.null ? 0 : 1);
    if (a.numeric && b.numeric) {
        if (a.number < b.number) return -1;
        if (a.number > b.number) return 1;
        return 0;  // equal, or NaN on either side
    }
    const int c = a.lowered.compare(b.lowered);  // char_traits<char> compares as unsigned bytes
    return (c > 0) - (c < 0);
}

const CellValue* cell_at(const Row& row, std::size_t column) {
    return column < row.size() ? &row[column] : nullptr;
}

}  // namespace

int compare_cells(const CellValue* a, const CellValue* b) { return compare_keys(key_of(a), key_of(b)); }

std::vector<std::size_t> sorted_row_order(const QueryResult& result, std::optional<std::size_t> column,
                                          bool ascending) {
    std::vector<std::size_t> order(result.rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // With an absent column or one past the columns, the identity order 0..n-1 is returned.
    if (!column || *column >= result.columns.size()) return order;

    std::vector<SortKey> keys;
    keys.reserve(result.rows.size());
    for (const Row& row : result.rows) keys.push_back(key_of(cell_at(row, *column)));

    // Descending flips the comparison instead of reversing the result. Nulls therefore come last
    // when descending, and equal keys keep data order in both directions.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = compare_keys(keys[a], keys[b]);
        return ascending ? c < 0 : c > 0;
    });
    return order;
}

}  // namespace dbc
