#pragma once
// State of a side panel that slides in and out ("flap"): the progress the
// owner animates, and the eased fractions used to place it.
#include <cstdint>

namespace vorn::ui {

enum class FlapMode : std::uint8_t { Closed, Open, Automatic };
enum class WidthClass : std::uint8_t { Unset, Narrow, Wide };

struct FlapState {
    double progress = 1.0;  // 0 closed … 1 open
    FlapMode mode = FlapMode::Automatic;
    WidthClass last_width_class = WidthClass::Unset;
    bool auto_open = true;  // preference used in automatic mode when wide

    // Fraction of the panel's width that is docked (eased, 0–1).
    double reveal() const;
    // Fraction of the panel slid in over the content (eased, 0–1).
    double slide() const;
};

}  // namespace vorn::ui
