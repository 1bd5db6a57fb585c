/*
 * The pointer shapes a widget may ask for, stored in one byte.
 */
#pragma once
#include <cstdint>

namespace vorn::ui {

enum class CursorShape : std::uint8_t { Default, Pointer, Text, ResizeVertical, ResizeHorizontal, Move, Wait, NotAllowed };

}  // namespace vorn::ui
