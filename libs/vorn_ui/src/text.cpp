/*
 * Lays out, measures and paints text through Pango on a Cairo scene, caching one layout per
 * distinct text, font, width and mode. The cache has two generations: hits in the older one are
 * moved to the newer one, and when the newer one fills, the older one is dropped. Each entry can
 * also hold a coverage mask rendered once at the scene's scale, so later paints are a masked blit,
 * either straight into the image or through a Cairo pattern. The renderer falls back to drawing
 * the layout when the transform is not a plain scale or the mask is too large or would lose colour
 * glyphs. Single-line text wider than a limit gets an ellipsized variant stored inside its entry.
 */
#include "vorn_ui/text.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "cairo_handles.hpp"
#include "utf8_repair.hpp"

namespace vorn::ui {
namespace {

// Null-checked so an empty GPtr can be destroyed or reset.
struct GObjectDeleter {
    void operator()(void* p) const { if (p) g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

struct FontDescDeleter {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};

// Past this many layouts the older half is dropped (two generations).
constexpr std::size_t kGenerationSize = 8192;

// A non-owning key used for lookups, so probing the cache does not copy the text; Key is its
// owning form.
struct KeyView {
    std::string_view text;
    double px;
    std::uint8_t family;
    std::uint8_t weight;
    double max_width;  // < 0: none
    std::uint8_t mode = 0;  // 0 one line (ellipsis at max_width), 1 wrapped left, 2 wrapped centred
};

struct Key {
    std::string text;
    double px;
    std::uint8_t family;
    std::uint8_t weight;
    double max_width;
    std::uint8_t mode;
    KeyView view() const { return {text, px, family, weight, max_width, mode}; }
};

struct KeyHash {
    using is_transparent = void;
    // Not noexcept on purpose: the map then caches hash codes instead of rehashing keys while probing.
    std::size_t operator()(const KeyView& k) const {
        std::size_t h = std::hash<std::string_view>{}(k.text);
        // Folds each field into the text hash in turn.
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<double>{}(k.px));
        mix(std::hash<double>{}(k.max_width));
        mix(k.family * 31u + k.weight * 7u + k.mode);
        return h;
    }
    std::size_t operator()(const Key& k) const { return (*this)(k.view()); }
};

struct KeyEq {
    using is_transparent = void;
    // The cheap numeric fields are compared before the text.
    static bool eq(const KeyView& a, const KeyView& b) {
        return a.px == b.px && a.family == b.family && a.weight == b.weight && a.max_width == b.max_width && a.mode == b.mode &&
               a.text == b.text;
    }
    bool operator()(const Key& a, const Key& b) const { return eq(a.view(), b.view()); }
    bool operator()(const KeyView& a, const Key& b) const { return eq(a, b.view()); }
    bool operator()(const Key& a, const KeyView& b) const { return eq(a.view(), b); }
};

struct PatternDeleter {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};

struct Entry {
    GPtr<PangoLayout> layout;
    TextSize size;
    // The layout rasterised once as coverage, at `mask_scale` device pixels per
    // logical pixel; painting is then one masked blit.
    CairoSurfacePtr mask;
    std::unique_ptr<cairo_pattern_t, PatternDeleter> pattern;
    double mask_scale = 0;
    bool mask_unsuitable = false;
    direct::PixmanImagePtr mask_image;  // the same coverage, for direct drawing
    direct::PixelRect ink;              // the mask's non-empty part, in mask pixels
    // The same text ellipsized at `elided_width`, kept with it so the next
    // frame finds it in the same lookup.
    std::unique_ptr<Entry> elided;
    double elided_width = -1;
};

// Masks above this many bytes are not kept; such text is drawn directly.
constexpr long kMaxMaskBytes = 64 * 1024;
// Room around the logical box for glyph ink that overhangs it.
constexpr int kMaskMargin = 2;

// True when the matrix has no rotation or skew and scales both axes by exactly the scene scale;
// translation may be anything.
bool axis_aligned_translation(const cairo_matrix_t& m, double scale) {
    return m.xy == 0 && m.yx == 0 && std::abs(m.xx - scale) < 1e-9 && std::abs(m.yy - scale) < 1e-9;
}

using Cache = std::unordered_map<Key, Entry, KeyHash, KeyEq>;

// The smallest rectangle holding every non-zero pixel of an A8 image.
direct::PixelRect ink_bounds(cairo_surface_t* a8) {
    const int w = cairo_image_surface_get_width(a8), h = cairo_image_surface_get_height(a8);
    const int stride = cairo_image_surface_get_stride(a8);
    const std::uint8_t* data = cairo_image_surface_get_data(a8);
    // Starts inverted (min at the far corner, max at 0) so the first ink pixel sets the bounds;
    // with no ink it stays empty.
    direct::PixelRect r{w, h, 0, 0};
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            if (row[x] == 0) continue;
            r = {std::min(r.x0, x), std::min(r.y0, y), std::max(r.x1, x + 1), std::max(r.y1, y + 1)};
        }
    }
    // An image with no ink returns a default rect, which paint() treats as empty and skips.
    return r.empty() ? direct::PixelRect{} : r;
}

// Quantised so that nearly equal widths share a cache entry.
double quantise_width(std::optional<double> w) {
    if (!w || !std::isfinite(*w)) return -1;
    // Widths are floored to half pixels. Example: 100.7 becomes floor(201.4) / 2 = 100.5. A
    // missing or non-finite width becomes -1, meaning no limit.
    return std::max(0.0, std::floor(*w * 2) / 2);
}

}  // namespace

// Owns the Pango objects and both cache generations; every layout is created from the same
// context, so they share its font options.
struct TextRenderer::Impl {
    GPtr<PangoFontMap> font_map;
    GPtr<PangoContext> context;
    Cache current;
    Cache previous;
    TextCacheStats stats;
    double line_spacing = 0;  // 0: the font's own line height

    Impl() {
        font_map.reset(pango_cairo_font_map_new());
        context.reset(pango_font_map_create_context(font_map.get()));
        // Hint metrics are off so widths scale smoothly; slight hinting and grey antialiasing
        // apply to every layout.
        cairo_font_options_t* opts = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context.get(), opts);
        cairo_font_options_destroy(opts);
    }

    GPtr<PangoLayout> make_layout(std::string_view text, const Font& font, double max_width, std::uint8_t mode = 0) {
        GPtr<PangoLayout> layout(pango_layout_new(context.get()));
        std::unique_ptr<PangoFontDescription, FontDescDeleter> desc(pango_font_description_new());
        pango_font_description_set_family(
            desc.get(), font.family == FontFamily::Mono
                            ? "DejaVu Sans Mono, Noto Sans Mono, monospace"
                            : "DejaVu Sans, Noto Sans, Noto Sans Symbols, Noto Sans Symbols 2, sans-serif");
        pango_font_description_set_weight(desc.get(),
                                          font.weight == FontWeight::Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        // Sizes are clamped to 1 to 1000 px, and non-finite sizes fall back to 13.
        const double px = std::isfinite(font.px) ? std::clamp(font.px, 1.0, 1000.0) : 13.0;
        pango_font_description_set_absolute_size(desc.get(), px * PANGO_SCALE);
        pango_layout_set_font_description(layout.get(), desc.get());
        // Single-line layouts keep line breaks in the text from starting new lines.
        pango_layout_set_single_paragraph_mode(layout.get(), mode == 0 ? TRUE : FALSE);
        // Pango requires valid UTF-8, so the text is repaired first; the layout, and every index
        // taken from it, refers to the repaired bytes.
        const std::string valid = valid_utf8(text);
        pango_layout_set_text(layout.get(), valid.data(), static_cast<int>(valid.size()));
        if (mode != 0) {
            if (line_spacing > 0) {
                // Lines of wrapped text sit line_spacing × the font size apart.
                PangoAttrList* attrs = pango_attr_list_new();
                pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(static_cast<int>(px * line_spacing * PANGO_SCALE)));
                pango_layout_set_attributes(layout.get(), attrs);
                pango_attr_list_unref(attrs);
            }
            // Wrapped layouts get at least 1 px of width.
            pango_layout_set_width(layout.get(), static_cast<int>(std::max(1.0, max_width) * PANGO_SCALE));
            pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
            pango_layout_set_alignment(layout.get(), mode == 2 ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
        } else if (max_width >= 0) {
            pango_layout_set_width(layout.get(), static_cast<int>(max_width * PANGO_SCALE));
            pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
        }
        return layout;
    }

    // Uses the logical extents, not the ink extents, plus the first line's baseline, all converted
    // from Pango units.
    static TextSize size_of(PangoLayout* layout) {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE,
                static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE};
    }

    // Paints a layout at (x, y): through its cached mask when the transform is a
    // plain scale plus translation (straight into the image when the scene allows), else directly.
    void paint(Scene& scene, Entry& e, double x, double y, Color colour) {
        const double scale = scene.scale();
        // Once an entry is marked unsuitable it is always drawn by Pango, at every scale.
        if (e.mask_unsuitable) {
            paint_layout(native(scene), e, x, y, colour);
            return;
        }
        if (scene.impl().direct_state.usable && ensure_mask(e, scale)) {
            const auto& d = scene.impl().direct_state;
            auto target = scene.impl().direct_target();
            // Whole device pixels, so the mask is copied rather than resampled.
            const double ox = std::round(x * scale + d.tx) - kMaskMargin;
            const double oy = std::round(y * scale + d.ty) - kMaskMargin;
            // Offsets beyond 1e8 are skipped before being cast to int.
            if (e.ink.empty() || std::abs(ox) > 1e8 || std::abs(oy) > 1e8) return;
            direct::blend_mask(*target, static_cast<int>(ox), static_cast<int>(oy), e.mask_image.get(), e.ink,
                               scene.impl().solids.get(colour));
            return;
        }
        cairo_t* cr = native(scene);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (axis_aligned_translation(m, scale) && ensure_mask(e, scale)) {
            cairo_set_source_rgba(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0);
            // Rounded as on the direct path above.
            double dx = x, dy = y;
            cairo_user_to_device(cr, &dx, &dy);
            const double ox = std::round(dx) - kMaskMargin;
            const double oy = std::round(dy) - kMaskMargin;
            cairo_matrix_t pm;
            // The pattern matrix maps user space to mask pixels: device = scale × user + (m.x0,
            // m.y0), less (ox, oy), so mask pixel (0, 0) lands on device pixel (ox, oy).
            cairo_matrix_init(&pm, scale, 0, 0, scale, m.x0 - ox, m.y0 - oy);
            cairo_pattern_set_matrix(e.pattern.get(), &pm);
            cairo_mask(cr, e.pattern.get());
            return;
        }
        paint_layout(cr, e, x, y, colour);
    }

    static void paint_layout(cairo_t* cr, Entry& e, double x, double y, Color colour) {
        cairo_set_source_rgba(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, e.layout.get());
        // Clears the current point left by the move_to so it cannot leak into later drawing.
        cairo_new_path(cr);
    }

    // Colour glyphs (emoji) keep their own colours when drawn in black.
    static bool has_colour_glyphs(Entry& e, double scale, int w, int h) {
        const char* text = pango_layout_get_text(e.layout.get());
        bool candidate = false;
        for (const char* p = text; *p; ++p) {
            // Emoji and other symbol blocks start at U+2000.
            if (static_cast<unsigned char>(*p) >= 0xE2) { candidate = true; break; }
        }
        if (!candidate) return false;
        // Rendered in opaque black onto premultiplied ARGB, ordinary glyphs leave all colour
        // channels at zero, so any non-zero RGB shows a glyph with its own colour.
        CairoSurfacePtr probe(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
        CairoPtr pcr(cairo_create(probe.get()));
        cairo_translate(pcr.get(), kMaskMargin, kMaskMargin);
        cairo_scale(pcr.get(), scale, scale);
        cairo_set_source_rgba(pcr.get(), 0, 0, 0, 1);
        pango_cairo_show_layout(pcr.get(), e.layout.get());
        cairo_surface_flush(probe.get());
        const int stride = cairo_image_surface_get_stride(probe.get());
        const std::uint8_t* data = cairo_image_surface_get_data(probe.get());
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < w; ++x) {
                if (row[x] & 0x00FFFFFFu) return true;
            }
        }
        return false;
    }

    // A mask is rebuilt when the scale changes. Entries that are too large or hold colour glyphs
    // are marked unsuitable instead.
    bool ensure_mask(Entry& e, double scale) {
        if (e.mask && e.mask_scale == scale) return true;
        const int w = static_cast<int>(std::ceil(e.size.width * scale)) + 2 * kMaskMargin;
        const int h = static_cast<int>(std::ceil(e.size.height * scale)) + 2 * kMaskMargin;
        // w × h is the pixel count, at one byte per pixel in A8. Example: 400 × 40 = 16000 is
        // kept, while 1000 × 80 = 80000 is not.
        if (static_cast<long>(w) * h > kMaxMaskBytes) {
            e.mask_unsuitable = true;
            return false;
        }
        if (has_colour_glyphs(e, scale, w, h)) {
            // A one-colour mask would flatten them: such text is drawn by Pango each time.
            e.mask_unsuitable = true;
            return false;
        }
        CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
        CairoPtr mcr(cairo_create(surface.get()));
        // The same translate and scale as the probe, so the margins match what paint() subtracts.
        cairo_translate(mcr.get(), kMaskMargin, kMaskMargin);
        cairo_scale(mcr.get(), scale, scale);
        cairo_set_source_rgba(mcr.get(), 0, 0, 0, 1);
        pango_cairo_show_layout(mcr.get(), e.layout.get());
        cairo_surface_flush(surface.get());
        e.ink = ink_bounds(surface.get());
        // The pixman image is built over the Cairo surface's pixel data, which e.mask then holds.
        e.mask_image = direct::wrap(PIXMAN_a8, w, h, cairo_image_surface_get_data(surface.get()),
                                    cairo_image_surface_get_stride(surface.get()));
        e.pattern.reset(cairo_pattern_create_for_surface(surface.get()));
        // Nearest filtering, together with whole-pixel offsets in paint(), copies mask pixels
        // without blurring.
        cairo_pattern_set_filter(e.pattern.get(), CAIRO_FILTER_NEAREST);
        e.mask = std::move(surface);
        e.mask_scale = scale;
        return true;
    }

    Entry& get(std::string_view text, const Font& font, double max_width, std::uint8_t mode = 0) {
        const KeyView kv{text, font.px, static_cast<std::uint8_t>(font.family), static_cast<std::uint8_t>(font.weight),
                         max_width, mode};
        // References stay valid while the entry remains in either generation; a rotation destroys
        // whatever the older generation held.
        if (auto it = current.find(kv); it != current.end()) {
            ++stats.hits;
            return it->second;
        }
        if (auto it = previous.find(kv); it != previous.end()) {
            ++stats.hits;
            auto node = previous.extract(it);
            // Moving the node promotes the entry without copying its layout or mask.
            return current.insert(std::move(node)).position->second;
        }
        ++stats.misses;
        // Rotation drops the old previous generation wholesale; at most twice kGenerationSize
        // entries are ever held.
        if (current.size() >= kGenerationSize) {
            previous = std::move(current);
            current = Cache{};
        }
        Entry e;
        e.layout = make_layout(text, font, max_width, mode);
        e.size = size_of(e.layout.get());
        if (mode != 0) e.size.width = max_width;  // the wrap box, so alignment offsets stay inside it
        Key k{std::string(text), kv.px, kv.family, kv.weight, kv.max_width, mode};
        return current.emplace(std::move(k), std::move(e)).first->second;
    }
};

TextRenderer::TextRenderer() : impl_(std::make_unique<Impl>()) {}
TextRenderer::~TextRenderer() = default;

TextSize TextRenderer::measure(std::string_view text, double px) { return measure(text, Font{px}); }

// A width of -1 means an unbounded single line.
TextSize TextRenderer::measure(std::string_view text, const Font& font) { return impl_->get(text, font, -1).size; }

TextSize TextRenderer::draw_text(Scene& scene, std::string_view text, double x, double y, double px, Color colour,
                                 std::optional<double> max_width) {
    return draw_text(scene, text, x, y, Font{px}, colour, max_width);
}

TextSize TextRenderer::draw_text(Scene& scene, std::string_view text, double x, double y, const Font& font,
                                 Color colour, std::optional<double> max_width) {
    Entry* entry = &impl_->get(text, font, -1);
    // Only text that overflows gets an ellipsized variant, rebuilt when the quantised width
    // changes; text that fits uses the plain entry.
    if (max_width && std::isfinite(*max_width) && entry->size.width > *max_width) {
        const double w = quantise_width(max_width);
        if (!entry->elided || entry->elided_width != w) {
            auto e = std::make_unique<Entry>();
            e->layout = impl_->make_layout(text, font, w);
            e->size = Impl::size_of(e->layout.get());
            entry->elided = std::move(e);
            entry->elided_width = w;
        }
        entry = entry->elided.get();
    }
    // Invisible colours and non-finite positions still return the size, so callers can measure
    // through this path.
    if (colour.a == 0 || !std::isfinite(x) || !std::isfinite(y)) return entry->size;
    impl_->paint(scene, *entry, x, y, colour);
    return entry->size;
}

// Wrapped entries are keyed on the quantised width, and their reported width is that wrap box.
TextSize TextRenderer::measure_wrapped(std::string_view text, const Font& font, double width, Align align) {
    return impl_->get(text, font, quantise_width(width), align == Align::Center ? 2 : 1).size;
}

TextSize TextRenderer::draw_wrapped(Scene& scene, std::string_view text, double x, double y, const Font& font,
                                    Color colour, double width, Align align) {
    Entry& e = impl_->get(text, font, quantise_width(width), align == Align::Center ? 2 : 1);
    if (colour.a == 0 || !std::isfinite(x) || !std::isfinite(y)) return e.size;
    impl_->paint(scene, e, x, y, colour);
    return e.size;
}

std::string TextRenderer::elide_to_width(std::string_view text, double px, double max_width) {
    return elide_to_width(text, Font{px}, max_width);
}

// Returns the repaired text unchanged if it fits. Otherwise it binary-searches the number of whole
// characters that fit with an ellipsis appended, which may be none.
std::string TextRenderer::elide_to_width(std::string_view text, const Font& font, double max_width) {
    const std::string valid = valid_utf8(text);
    if (measure(valid, font).width <= max_width) return valid;
    // Character boundaries, then the longest prefix that fits with the ellipsis.
    std::vector<std::size_t> bounds;
    // bounds[n] is the byte offset after n characters; the final push makes the whole string a
    // candidate.
    for (const char* p = valid.c_str(); *p; p = g_utf8_next_char(p)) bounds.push_back(static_cast<std::size_t>(p - valid.c_str()));
    bounds.push_back(valid.size());
    // Each probe builds an uncached layout, so prefixes do not fill the cache.
    auto width_of = [&](std::size_t n) {
        auto layout = impl_->make_layout(valid.substr(0, bounds[n]) + "…", font, -1);
        return Impl::size_of(layout.get()).width;
    };
    std::size_t lo = 0, hi = bounds.size() - 1;  // prefix of lo characters fits (or lo = 0)
    while (lo < hi) {
        // Rounding up makes mid at least lo + 1, so the loop always shrinks the range. Example:
        // "abc" gives bounds 0, 1, 2, 3; lo = 0, hi = 3, so mid = 2 is tried first.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (width_of(mid) <= max_width) lo = mid;
        else hi = mid - 1;
    }
    return valid.substr(0, bounds[lo]) + "…";
}

// Measures a sample with both a capital and a descender to get one line's height for the font.
double TextRenderer::line_height(const Font& font) { return measure("Ag", font).height; }

// index is a byte offset into the repaired text; it is clamped to the length and moved back to the
// start of a UTF-8 sequence (continuation bytes are 10xxxxxx).
double TextRenderer::caret_x(std::string_view text, const Font& font, std::size_t index) {
    const Entry& e = impl_->get(text, font, -1);
    const char* s = pango_layout_get_text(e.layout.get());
    const std::size_t len = std::strlen(s);
    index = std::min(index, len);
    while (index > 0 && (static_cast<unsigned char>(s[index]) & 0xC0) == 0x80) --index;
    PangoRectangle pos;
    pango_layout_index_to_pos(e.layout.get(), static_cast<int>(index), &pos);
    return static_cast<double>(pos.x) / PANGO_SCALE;
}

std::size_t TextRenderer::index_at(std::string_view text, const Font& font, double x) {
    const Entry& e = impl_->get(text, font, -1);
    int index = 0, trailing = 0;
    // Hit-tests on the first line (y = 0). Pango reports a character plus a trailing count, so p
    // steps forward that many characters to give a byte offset.
    pango_layout_xy_to_index(e.layout.get(), static_cast<int>(x * PANGO_SCALE), 0, &index, &trailing);
    const char* s = pango_layout_get_text(e.layout.get());
    const char* p = s + index;
    for (int i = 0; i < trailing && *p; ++i) p = g_utf8_next_char(p);
    return static_cast<std::size_t>(p - s);
}

void TextRenderer::set_line_spacing(double multiple_of_font_size) {
    // The multiple is clamped to 0 to 4, and non-finite values mean 0; the cache is cleared
    // because wrapped layouts embed the spacing.
    const double v = std::isfinite(multiple_of_font_size) ? std::clamp(multiple_of_font_size, 0.0, 4.0) : 0.0;
    if (v == impl_->line_spacing) return;
    impl_->line_spacing = v;
    clear_cache();
}

TextCacheStats TextRenderer::cache_stats() const {
    TextCacheStats s = impl_->stats;
    // Counts entries in both generations.
    s.entries = impl_->current.size() + impl_->previous.size();
    return s;
}

void TextRenderer::clear_cache() {
    impl_->current.clear();
    impl_->previous.clear();
    // The statistics are reset along with the entries.
    impl_->stats = {};
}

}  // namespace vorn::ui
