#pragma once
// The nine colours the views derive from the theme once per paint.
#include <vorn_ui/color.hpp>

namespace vorn::ui {
struct Theme;
}

namespace dbc {

struct ViewPalette {
    vorn::ui::Color header_fill;
    vorn::ui::Color stripe;
    vorn::ui::Color grid_line;
    vorn::ui::Color null_text;
    vorn::ui::Color number_text;
    vorn::ui::Color navigator_fill;
    vorn::ui::Color surface;
    vorn::ui::Color selection;
    vorn::ui::Color hover;

    static ViewPalette from_theme(const vorn::ui::Theme& theme);
};

}  // namespace dbc
