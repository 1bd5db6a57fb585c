/*
 * Backs the view tests with one shared sample database session, a catalog loaded once from it, and
 * helpers that scan an offscreen canvas for pixels that stand out from a background colour.
 */
#include "views/views_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "engines/session.hpp"
#include "engines/sqlite/sample.hpp"

namespace dbc::testing {

namespace {

DbSession& sample_session() {
    // The session is opened on first use and shared by every caller in the test binary. If the
    // initializer throws, the static stays uninitialised and the next call tries again.
    static DbSession session = [] {
        auto opened = open_session(sqlite::sample_connection());
        if (!opened) throw std::runtime_error("sample database: " + opened.error());
        return std::move(*opened);
    }();
    return session;
}

bool differs(vorn::ui::Color a, vorn::ui::Color b) {
    // Colours differ when any of red, green or blue is more than 12 apart. Alpha is not compared,
    // and smaller shifts count as background.
    auto far = [](int x, int y) { return std::abs(x - y) > 12; };
    return far(a.r, b.r) || far(a.g, b.g) || far(a.b, b.b);
}

template <class F>
void for_each_ink(const vorn::ui::Canvas& canvas, const vorn::ui::Rect& area, vorn::ui::Color background, F f) {
    // The rect's coordinates are truncated to int and the range is half-open. Pixels are visited
    // row by row, left to right.
    for (int y = static_cast<int>(area.y0); y < static_cast<int>(area.y1); ++y)
        for (int x = static_cast<int>(area.x0); x < static_cast<int>(area.x1); ++x)
            if (differs(canvas.pixel(x, y), background)) f(x, y);
}

}  // namespace

const Catalog& sample_catalog() {
    static const Catalog catalog = [] {
        auto loaded = load_catalog(sample_session());
        if (!loaded) throw std::runtime_error("sample catalog: " + loaded.error());
        // The loaded catalog is copied out of the result into the static.
        return *loaded;
    }();
    return catalog;
}

QueryResult sample_query(const char* sql) {
    auto result = run_query(sample_session(), sql);
    if (!result) throw std::runtime_error("sample query: " + result.error());
    return *result;
}

// Returns the first table with that name in any schema. The reference points into the static
// catalog, so it stays valid.
const CatalogTable& sample_table(const char* name) {
    for (const CatalogSchema& schema : sample_catalog())
        for (const CatalogTable& table : schema.tables)
            if (table.name == name) return table;
    throw std::runtime_error(std::string("no sample table ") + name);
}

int ink_pixels(const vorn::ui::Canvas& canvas, const vorn::ui::Rect& area, vorn::ui::Color background) {
    int n = 0;
    for_each_ink(canvas, area, background, [&](int, int) { ++n; });
    return n;
}

int rightmost_ink(const vorn::ui::Canvas& canvas, const vorn::ui::Rect& area, vorn::ui::Color background) {
    // The value stays -1 when no pixel in the area differs.
    int right = -1;
    for_each_ink(canvas, area, background, [&](int x, int) { right = std::max(right, x); });
    return right;
}

}  // namespace dbc::testing
