#pragma once
// Shared by the view tests: the real sample catalog and pixel counting on an
// offscreen canvas.
#include <vorn_ui/canvas.hpp>
#include <vorn_ui/geometry.hpp>

#include "engines/catalog.hpp"
#include "engines/result.hpp"

namespace dbc::testing {

// The built-in sample database's catalog, loaded through the SQLite engine.
const Catalog& sample_catalog();
// A query over the sample database.
QueryResult sample_query(const char* sql);
const CatalogTable& sample_table(const char* name);

// Device pixels in `area` whose colour differs from `background` by more than a
// small tolerance per channel.
int ink_pixels(const vorn::ui::Canvas& canvas, const vorn::ui::Rect& area, vorn::ui::Color background);
// The rightmost pixel column of `area` holding ink, or -1.
int rightmost_ink(const vorn::ui::Canvas& canvas, const vorn::ui::Rect& area, vorn::ui::Color background);

}  // namespace dbc::testing
