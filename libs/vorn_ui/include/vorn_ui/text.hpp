#pragma once
// Text measurement and drawing (Pango behind a pimpl). Positions are the top-left
// corner of the text's logical box; sizes are font sizes in logical pixels.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn_ui/color.hpp"
#include "vorn_ui/geometry.hpp"

namespace vorn::ui {

class Scene;

enum class FontFamily { Sans, Mono };
enum class FontWeight { Regular, Bold };

struct Font {
    double px = 13.0;
    FontFamily family = FontFamily::Sans;
    FontWeight weight = FontWeight::Regular;
};

struct TextSize {
    double width = 0;
    double height = 0;
    double baseline = 0;  // distance from the top of the box to the first baseline
};

struct TextCacheStats {
    std::size_t hits = 0;
    std::size_t misses = 0;
    std::size_t entries = 0;
};

class TextRenderer {
public:
    TextRenderer();
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    TextSize measure(std::string_view text, double px);
    TextSize measure(std::string_view text, const Font& font);

    // Draws one line; with max_width the text ends in "…" when it would not fit.
    // Returns the size actually drawn.
    TextSize draw_text(Scene& scene, std::string_view text, double x, double y, double px, Color colour,
                       std::optional<double> max_width = std::nullopt);
    TextSize draw_text(Scene& scene, std::string_view text, double x, double y, const Font& font, Color colour,
                       std::optional<double> max_width = std::nullopt);

    // Distance between the lines of wrapped text as a multiple of the font size
    // (the theme's line_spacing); 0 keeps the font's own line height.
    void set_line_spacing(double multiple_of_font_size);

    // Several lines wrapped at `width` (also at newlines), aligned within it.
    enum class Align { Left, Center };
    TextSize measure_wrapped(std::string_view text, const Font& font, double width, Align align = Align::Left);
    TextSize draw_wrapped(Scene& scene, std::string_view text, double x, double y, const Font& font, Color colour,
                          double width, Align align = Align::Left);

    // The text itself when it fits, else its longest prefix (whole characters) followed by "…".
    std::string elide_to_width(std::string_view text, double px, double max_width);
    std::string elide_to_width(std::string_view text, const Font& font, double max_width);

    // Height of one line of this font (the logical box of "Ag").
    double line_height(const Font& font);
    // Offset of the caret before byte `index` (clamped to a character boundary).
    double caret_x(std::string_view text, const Font& font, std::size_t index);
    // Byte index of the character boundary nearest to x (for clicks in text).
    std::size_t index_at(std::string_view text, const Font& font, double x);

    TextCacheStats cache_stats() const;
    void clear_cache();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::ui
