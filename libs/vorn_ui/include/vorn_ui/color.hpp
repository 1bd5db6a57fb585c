/*
 * Channels default to opaque black; the factories build a colour from channels or a packed value,
 * with_alpha copies one with a new alpha, and equality compares all four channels.
 */
#pragma once
// Straight (not premultiplied) 8-bit RGBA colour.
#include <cstdint>

namespace vorn::ui {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
    static constexpr Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        return {r, g, b, a};
    }
    // 0xRRGGBB, opaque.
    static constexpr Color hex(std::uint32_t rgb) {
        // Each conversion keeps only the low 8 bits, so 0x336699 gives r 0x33, g 0x66, b 0x99, and
        // bits above the 24th are dropped.
        return {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255};
    }
    constexpr Color with_alpha(std::uint8_t alpha) const { return {r, g, b, alpha}; }
    bool operator==(const Color&) const = default;
};

inline constexpr Color kWhite = Color::rgb(255, 255, 255);
inline constexpr Color kBlack = Color::rgb(0, 0, 0);
inline constexpr Color kTransparent = Color::rgba(0, 0, 0, 0);

}  // namespace vorn::ui
