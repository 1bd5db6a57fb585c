/*
 * Drives a single SDL2 window for a FrameHost. It turns SDL events into the host's pointer, key,
 * text, focus and resize events, copies the host canvas's damaged rectangle onto the window's
 * framebuffer surface, and keeps the cursor, IME candidate rectangle and mouse capture in step
 * with the host. Impl holds the state these share: the window, the last surface uploaded to,
 * cached cursors, the last IME rectangle, the capture flag and the scale factor. The expected
 * order is open, then run, which attaches the wake notifier, draws a first frame and loops over
 * pump, update and present until the window closes, then detaches. desktop_scale derives that
 * scale factor from GDK_SCALE or the Xft.dpi resource.
 */
#include "vorn_ui/window.hpp"

#include <SDL.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "cairo_handles.hpp"
#include "atspi/sdl_loop_hook.hpp"
#include "vorn_ui/host.hpp"
#include "vorn_ui/keymap.hpp"
#include "vorn_ui/widget.hpp"

#include "x_resources.hpp"

namespace vorn::ui {
namespace {

class SdlClipboard final : public Clipboard {
public:
    // SDL hands back a buffer that must be released with SDL_free. A null result reads as empty
    // text.
    std::string text() const override {
        char* t = SDL_GetClipboardText();
        std::string out = t ? t : "";
        SDL_free(t);
        return out;
    }
    // The view is copied into a std::string because SDL needs a NUL-terminated string and a
    // string_view need not end in one.
    void set_text(std::string_view text) override { SDL_SetClipboardText(std::string(text).c_str()); }
    std::string primary_text() const override {
        char* t = SDL_GetPrimarySelectionText();
        std::string out = t ? t : "";
        SDL_free(t);
        return out;
    }
    void set_primary_text(std::string_view text) override {
        SDL_SetPrimarySelectionText(std::string(text).c_str());
    }
};

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
struct CursorDeleter {
    void operator()(SDL_Cursor* c) const { SDL_FreeCursor(c); }
};

Modifiers modifiers_of(Uint16 mod) {
    // KMOD_CTRL and the other masks cover both the left and right keys, so either side sets the
    // flag.
    return {(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

PointerButton button_of(Uint8 b) {
    if (b == SDL_BUTTON_RIGHT) return PointerButton::Secondary;
    if (b == SDL_BUTTON_MIDDLE) return PointerButton::Middle;
    // Every other button, extra side buttons included, reports as Primary.
    return PointerButton::Primary;
}

SDL_SystemCursor system_cursor(CursorShape s) {
    switch (s) {
        case CursorShape::Pointer: return SDL_SYSTEM_CURSOR_HAND;
        case CursorShape::Text: return SDL_SYSTEM_CURSOR_IBEAM;
        case CursorShape::ResizeVertical: return SDL_SYSTEM_CURSOR_SIZENS;
        case CursorShape::ResizeHorizontal: return SDL_SYSTEM_CURSOR_SIZEWE;
        case CursorShape::Move: return SDL_SYSTEM_CURSOR_SIZEALL;
        case CursorShape::Wait: return SDL_SYSTEM_CURSOR_WAIT;
        case CursorShape::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
        case CursorShape::Default: break;
    }
    // Default, and any value the switch does not list, falls back to the arrow.
    return SDL_SYSTEM_CURSOR_ARROW;
}

std::optional<std::string_view> env_view(const char* name) {
    const char* v = std::getenv(name);
    // Unset and empty both count as absent, so an empty GDK_SCALE lets desktop_scale go on to the
    // X resources.
    if (!v || !*v) return std::nullopt;
    return std::string_view(v);
}

}  // namespace

std::optional<double> desktop_scale(std::optional<std::string_view> gdk_scale, std::optional<std::string_view> x_resources) {
    if (gdk_scale) {
        int v = 0;
        auto [end, ec] = std::from_chars(gdk_scale->data(), gdk_scale->data() + gdk_scale->size(), v);
        // GDK_SCALE wins only as a whole integer from 1 to 8. "2" gives 2.0, while "2.5", "0" or
        // "2x" fall through to Xft.dpi.
        if (ec == std::errc() && end == gdk_scale->data() + gdk_scale->size() && v >= 1 && v <= 8) return v;
    }
    if (x_resources) {
        std::string_view rest = *x_resources;
        while (!rest.empty()) {
            const auto nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            constexpr std::string_view kKey = "Xft.dpi:";
            // The key must start the line: a line with leading whitespace before "Xft.dpi:" is
            // skipped. Only the first matching line decides.
            if (!line.starts_with(kKey)) continue;
            line.remove_prefix(kKey.size());
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            double dpi = 0;
            auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), dpi);
            // An unreadable or out-of-range dpi returns nothing at once, without looking at later
            // lines. Any text after the number is ignored.
            if (ec != std::errc() || !(dpi >= 24 && dpi <= 960)) return std::nullopt;
            // Quarter steps: 120 dpi is 1.25, 144 is 1.5.
            return std::clamp(std::round(dpi / 96.0 * 4) / 4, 0.5, 8.0);
        }
    }
    return std::nullopt;
}

struct Window::Impl {
    std::unique_ptr<SDL_Window, WindowDeleter> window;
    // The window surface last uploaded to: a new one (after a resize) takes a whole frame.
    SDL_Surface* shown_surface = nullptr;
    int shown_w = 0, shown_h = 0;
    Uint32 wake_event = 0;
    std::optional<SDL_Rect> ime_rect;
    bool capturing = false;
    // Cursors are indexed by the CursorShape's numeric value and are created only when present
    // first needs that shape.
    std::array<std::unique_ptr<SDL_Cursor, CursorDeleter>, 8> cursors;
    std::optional<CursorShape> cursor_shown;
    std::optional<double> scale_override;
    SdlClipboard clipboard;
    bool sdl_started = false;

    ~Impl() {
        // Cursors and the window are released before the video subsystem quits. The subsystem is
        // quit only if open got as far as starting it.
        for (auto& c : cursors) c.reset();
        window.reset();
        if (sdl_started) {
            SDL_StopTextInput();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }

    // Window coordinates → logical pixels.
    double pointer_factor() const {
        int ww = 1, wh = 1;
        SDL_GetWindowSize(window.get(), &ww, &wh);
        return ww > 0 ? logical().width / ww : 1.0;
    }

    // Framebuffer pixels per window unit (2 on a HiDPI display) times the desktop or caller scale.
    double device_scale() const {
        int ww = 1, wh = 1, dw = 1, dh = 1;
        SDL_GetWindowSize(window.get(), &ww, &wh);
        SDL_GetWindowSizeInPixels(window.get(), &dw, &dh);
        const double display = ww > 0 ? static_cast<double>(dw) / ww : 1.0;
        return display * scale_override.value_or(1.0);
    }

    Size logical() const {
        int dw = 1, dh = 1;
        SDL_GetWindowSizeInPixels(window.get(), &dw, &dh);
        const double s = device_scale();
        // At least one pixel per side, so the logical size is never zero.
        return {std::max(1, dw) / s, std::max(1, dh) / s};
    }
};

Window::Window() : impl_(std::make_unique<Impl>()) {}
Window::~Window() = default;

std::expected<std::unique_ptr<Window>, std::string> Window::open(const WindowOptions& options) {
    std::unique_ptr<Window> w(new Window());
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    // The window system's own framebuffer (shared memory on X11) takes rectangle
    // updates as they are; a GL-backed one redraws the whole window each time.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The hints are set before the subsystem starts because SDL reads them at initialisation.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return std::unexpected(fmt::format("cannot open a window: {}", SDL_GetError()));
    }
    w->impl_->sdl_started = true;
    // Without a reachable display SDL falls back to a driver that draws nowhere: the program
    // would run with a window nobody sees. Only a driver asked for by name may do that.
    const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    // SDL_GetHint also sees the SDL_VIDEODRIVER environment variable, so a headless driver chosen
    // there is allowed.
    if ((driver == "offscreen" || driver == "dummy") && !SDL_GetHint(SDL_HINT_VIDEODRIVER)) {
        return std::unexpected(std::string(
            "cannot open a window: no display could be reached; set DISPLAY or WAYLAND_DISPLAY to a running one"));
    }
    w->impl_->scale_override = options.scale_override;
    // A caller's override takes precedence. Otherwise GDK_SCALE and the X resources are consulted,
    // and the result may still be nothing.
    if (!w->impl_->scale_override) {
        const auto resources = x_resource_string();
        w->impl_->scale_override = desktop_scale(env_view("GDK_SCALE"), resources ? std::optional<std::string_view>(*resources) : std::nullopt);
    }
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (options.switches.high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.switches.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.switches.start_maximized) flags |= SDL_WINDOW_MAXIMIZED;
    const double s = options.scale_override.value_or(1.0);
    w->impl_->window.reset(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                            static_cast<int>(std::lround(options.size.width * s)),
                                            static_cast<int>(std::lround(options.size.height * s)), flags));
    if (!w->impl_->window) return std::unexpected(fmt::format("cannot open a window: {}", SDL_GetError()));
    // The framebuffer surface is requested now so that a window that can't be drawn into fails
    // here rather than in present.
    if (!SDL_GetWindowSurface(w->impl_->window.get())) {
        return std::unexpected(fmt::format("cannot draw into the window: {}", SDL_GetError()));
    }
    // A private event type whose only use is to wake a blocking wait in pump.
    w->impl_->wake_event = SDL_RegisterEvents(1);
    SDL_StartTextInput();
    return w;
}

Size Window::logical_size() const { return impl_->logical(); }
double Window::scale() const { return impl_->device_scale(); }
void Window::set_title(const std::string& title) { SDL_SetWindowTitle(impl_->window.get(), title.c_str()); }
Clipboard& Window::clipboard() { return impl_->clipboard; }

void Window::resize(FrameHost& host, Size logical) {
    const double s = impl_->scale_override.value_or(1.0);
    // lround returns long, hence the long bounds. Each side is kept between 1 and 16384 pixels.
    auto px = [s](double v) { return static_cast<int>(std::clamp(std::lround(v * s), 1L, 16384L)); };
    const int w = px(logical.width), h = px(logical.height);
    SDL_SetWindowSize(impl_->window.get(), w, h);
    // The window manager answers asynchronously; a second is plenty under any of them.
    for (int i = 0; i < 100; ++i) {
        int cw = 0, ch = 0;
        SDL_GetWindowSize(impl_->window.get(), &cw, &ch);
        pump(host, 0.0);
        if (cw == w && ch == h) break;
        SDL_Delay(10);
    }
    // One more pump after the loop, so the host catches up even when the wait ran out.
    pump(host, 0.0);
}

bool Window::pump(FrameHost& host, double wait_seconds, const std::function<bool()>& confirm_close) {
    SDL_Event e;
    bool have;
    // A negative wait blocks until an event arrives, a positive one waits at most that long, and
    // zero only polls.
    if (wait_seconds < 0) have = SDL_WaitEvent(&e) != 0;
    else if (wait_seconds > 0) {
        // Rounded up: waking a little early would only spin once more.
        have = SDL_WaitEventTimeout(&e, static_cast<int>(std::min(std::ceil(wait_seconds * 1000), 1e9))) != 0;
    } else {
        have = SDL_PollEvent(&e) != 0;
    }
    bool open = true;
    while (have) {
        // The factor is read again for each event because a resize earlier in the same batch
        // changes it.
        const double f = impl_->pointer_factor();
        switch (e.type) {
            case SDL_QUIT:
                // An empty confirm_close closes at once. The rest of the queue is still drained
                // before returning.
                if (!confirm_close || confirm_close()) open = false;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) host.dispatch(FocusLost{});
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) host.dispatch(FocusGained{});
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED) host.damage_all();
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) {
                    host.dispatch(Resize{impl_->logical(), impl_->device_scale()});
                }
                break;
            case SDL_MOUSEMOTION:
                host.dispatch(PointerMove{{e.motion.x * f, e.motion.y * f}});
                break;
            case SDL_MOUSEBUTTONDOWN:
                host.set_modifiers(modifiers_of(static_cast<Uint16>(SDL_GetModState())));
                host.dispatch(PointerPress{button_of(e.button.button), {e.button.x * f, e.button.y * f}, e.button.clicks});
                break;
            case SDL_MOUSEBUTTONUP:
                host.dispatch(PointerRelease{button_of(e.button.button), {e.button.x * f, e.button.y * f}});
                break;
            case SDL_MOUSEWHEEL: {
                host.set_modifiers(modifiers_of(static_cast<Uint16>(SDL_GetModState())));
                const double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
                // Flipped wheels are negated so the sign matches the unflipped case. The position
                // is the host's last pointer position, as wheel events carry none here.
                host.dispatch(Wheel{e.wheel.preciseX * flip, e.wheel.preciseY * flip, WheelUnit::Lines, host.pointer()});
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                host.set_modifiers(modifiers_of(e.key.keysym.mod));
                // Keys that map_key does not map are dropped, for both press and release.
                if (auto mapped = map_key(static_cast<std::uint32_t>(e.key.keysym.sym), static_cast<std::uint16_t>(e.key.keysym.scancode),
                                          host.modifiers(), (e.key.keysym.mod & KMOD_NUM) != 0)) {
                    const auto code = static_cast<std::uint32_t>(e.key.keysym.sym);
                    const auto scan = static_cast<std::uint16_t>(e.key.keysym.scancode);
                    if (e.type == SDL_KEYDOWN) host.dispatch(KeyPress{mapped->key, e.key.repeat != 0, code, scan, mapped->text});
                    else host.dispatch(KeyRelease{mapped->key, code, scan});
                }
                break;
            case SDL_TEXTINPUT:
                host.dispatch(TextCommit{e.text.text});
                break;
            case SDL_TEXTEDITING:
                host.dispatch(TextPreedit{e.edit.text, e.edit.start});
                break;
            case SDL_TEXTEDITING_EXT:
                // Compositions longer than the plain event's 32 bytes; the text is ours to free.
                if (e.editExt.text) {
                    host.dispatch(TextPreedit{e.editExt.text, e.editExt.start});
                    SDL_free(e.editExt.text);
                }
                break;
            // The wake event lands here. It only ends the wait.
            default: break;
        }
        have = SDL_PollEvent(&e) != 0;
    }
    // The window's size can change without an event reaching us first (tiling, DPI moves).
    const Size now = impl_->logical();
    // A change of more than half a logical pixel, or any change in scale, sends a Resize.
    if (std::abs(now.width - host.size().width) > 0.5 || std::abs(now.height - host.size().height) > 0.5 ||
        std::abs(impl_->device_scale() - host.scale()) > 1e-6) {
        host.dispatch(Resize{now, impl_->device_scale()});
    }
    return open;
}

void Window::present(FrameHost& host) {
    Canvas& c = host.canvas();
    SDL_Window* win = impl_->window.get();
    SDL_Surface* target = SDL_GetWindowSurface(win);
    if (target) {
        PixelArea area = host.last_damage();
        // A different surface, or one of a new size, gets the whole canvas, because its old
        // contents are unknown.
        if (target != impl_->shown_surface || target->w != impl_->shown_w || target->h != impl_->shown_h) {
            area = {0, 0, c.width(), c.height()};
            impl_->shown_surface = target;
            impl_->shown_w = target->w;
            impl_->shown_h = target->h;
        }
        // Only the far edges are clipped to the window surface.
        area = {area.x0, area.y0, std::min(area.x1, target->w), std::min(area.y1, target->h)};
        // The canvas's pixels as a surface, without a copy.
        std::unique_ptr<SDL_Surface, SurfaceDeleter> source(SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(c.data()), c.width(), c.height(), 32, c.stride(), SDL_PIXELFORMAT_ARGB8888));
        if (source && !area.empty()) {
            // NONE copies the canvas pixels as they are instead of blending them over the old
            // frame.
            SDL_SetSurfaceBlendMode(source.get(), SDL_BLENDMODE_NONE);
            SDL_Rect rect{area.x0, area.y0, area.width(), area.height()};
            // The blit may rewrite its destination rectangle, so the update below uses the
            // untouched source rectangle.
            SDL_Rect to = rect;
            SDL_BlitSurface(source.get(), &rect, target, &to);
            SDL_UpdateWindowSurfaceRects(win, &rect, 1);
        }
    }
    const CursorShape shape = host.cursor();
    if (impl_->cursor_shown != shape) {
        auto& slot = impl_->cursors[static_cast<std::size_t>(shape)];
        // If SDL can't create the cursor, the shape is still recorded, so creation isn't retried
        // until the shape changes.
        if (!slot) slot.reset(SDL_CreateSystemCursor(system_cursor(shape)));
        if (slot) SDL_SetCursor(slot.get());
        impl_->cursor_shown = shape;
    }
    // The candidate window goes beside the caret of whoever has the focus.
    std::optional<Rect> caret = host.root().ime_cursor_rect();
    // The root's caret takes precedence. The focused widget's caret is used only when the root
    // reports none.
    if (!caret && host.focused()) caret = host.focused()->ime_cursor_rect();
    if (caret) {
        // Logical pixels back to window units, the inverse of the pointer conversion.
        const double f = 1.0 / impl_->pointer_factor();
        SDL_Rect rect{static_cast<int>(caret->x0 * f), static_cast<int>(caret->y0 * f),
                      std::max(1, static_cast<int>(caret->width() * f)), std::max(1, static_cast<int>(caret->height() * f))};
        // The IME rectangle is sent only when it changes. It is left as it was when no widget
        // reports a caret.
        if (!impl_->ime_rect || !SDL_RectEquals(&*impl_->ime_rect, &rect)) {
            SDL_SetTextInputRect(&rect);
            impl_->ime_rect = rect;
        }
    }
    // Pointer capture keeps drags alive outside the window.
    const bool capture = host.root().has_pointer_capture();
    if (capture != impl_->capturing) {
        SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
        impl_->capturing = capture;
    }
}

std::optional<Color> Window::presented_pixel(int x, int y) {
    SDL_Surface* shown = SDL_GetWindowSurface(impl_->window.get());
    // Coordinates are in framebuffer pixels. Out-of-range coordinates or a failed lock give
    // nothing.
    if (!shown || x < 0 || y < 0 || x >= shown->w || y >= shown->h) return std::nullopt;
    if (SDL_LockSurface(shown) != 0) return std::nullopt;
    Uint32 px = 0;
    const auto* row = static_cast<const std::uint8_t*>(shown->pixels) + static_cast<std::ptrdiff_t>(y) * shown->pitch;
    // At most four bytes are copied, whatever the surface's pixel size.
    std::memcpy(&px, row + static_cast<std::ptrdiff_t>(x) * shown->format->BytesPerPixel,
                std::min<int>(4, shown->format->BytesPerPixel));
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_GetRGBA(px, shown->format, &r, &g, &b, &a);
    SDL_UnlockSurface(shown);
    return Color::rgba(r, g, b, a);
}

std::expected<void, std::string> Window::save_presented_png(const std::string& path) {
    SDL_Surface* shown = SDL_GetWindowSurface(impl_->window.get());
    if (!shown) return std::unexpected(fmt::format("cannot read the window: {}", SDL_GetError()));
    // A Cairo RGB24 image and an SDL RGB888 surface share one memory layout, so SDL blits straight
    // into Cairo's buffer and converts from the window's format.
    CairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, shown->w, shown->h));
    cairo_surface_flush(image.get());
    std::unique_ptr<SDL_Surface, SurfaceDeleter> target(SDL_CreateRGBSurfaceWithFormatFrom(
        cairo_image_surface_get_data(image.get()), shown->w, shown->h, 32, cairo_image_surface_get_stride(image.get()),
        SDL_PIXELFORMAT_RGB888));
    if (!target || SDL_BlitSurface(shown, nullptr, target.get(), nullptr) != 0) {
        return std::unexpected(fmt::format("cannot read the window: {}", SDL_GetError()));
    }
    // Tells Cairo its pixels were written from outside before it encodes them.
    cairo_surface_mark_dirty(image.get());
    if (cairo_surface_write_to_png(image.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
        return std::unexpected(fmt::format("cannot write PNG {}", path));
    }
    return {};
}

void Window::attach(FrameHost& host) {
    const Uint32 type = impl_->wake_event;
    // SDL_PushEvent may be called from any thread. The captured type keeps the notifier
    // independent of this object.
    host.loop().set_notifier([type] {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
    });
}

// Cleared so nothing is pushed for this window after run ends.
void Window::detach(FrameHost& host) { host.loop().set_notifier({}); }

void Window::run(FrameHost& host, const std::function<bool()>& confirm_close, AtspiBridge* a11y) {
    using namespace std::chrono;
    constexpr auto kFrame = microseconds(16667);
    // Stands for waiting without a limit. A limit at or above it makes pump block.
    constexpr double kForever = 1e9;
    attach(host);
    atspi::SdlLoopHook bus(a11y, [&host] { return host.accessibility(); }, [this] {
        int x = 0, y = 0;
        SDL_GetWindowPosition(impl_->window.get(), &x, &y);
        const bool active = (SDL_GetWindowFlags(impl_->window.get()) & SDL_WINDOW_INPUT_FOCUS) != 0;
        return ScreenPlacement{{double(x), double(y)}, 1.0 / impl_->pointer_factor(), active};
    });
    // The first frame is drawn and shown before waiting, so the window isn't blank until the first
    // event.
    host.frame();
    present(host);
    bus.after_frame(false);
    bool open = true;
    while (open) {
        // Sleep until input, a wake, a ready fd, the next timer or the accessibility bus.
        double wait = -1;
        if (auto next = host.next_wake()) wait = std::max(0.0, seconds_between(host.now(), *next));
        // Queued loop work turns the wait into a poll.
        if (host.loop().pending()) wait = 0;
        const bool busy = host.wants_frame();
        const double limit = bus.before_wait(wait < 0 ? kForever : wait, busy);
        open = pump(host, limit >= kForever ? -1 : limit, confirm_close);
        bus.after_wait();
        if (!open) break;
        const auto start = steady_clock::now();
        // Nothing is presented unless update reports that it drew.
        if (host.update()) {
            present(host);
            bus.after_frame(busy);
        }
        if (host.wants_frame()) {
            // Animation: about 60 frames a second.
            const auto spent = steady_clock::now() - start;
            // Only the time left over after update is slept, so a frame costing 10 ms waits about
            // 6.7 ms more.
            if (spent < kFrame) std::this_thread::sleep_for(kFrame - spent);
        }
    }
    detach(host);
}

}  // namespace vorn::ui
