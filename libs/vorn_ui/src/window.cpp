#include "vorn_ui/window.hpp"

#include <SDL.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "atspi/sdl_loop_hook.hpp"
#include "vorn_ui/host.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn::ui {
namespace {

class SdlClipboard final : public Clipboard {
public:
    std::string text() const override {
        char* t = SDL_GetClipboardText();
        std::string out = t ? t : "";
        SDL_free(t);
        return out;
    }
    void set_text(std::string_view text) override { SDL_SetClipboardText(std::string(text).c_str()); }
};

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
struct CursorDeleter {
    void operator()(SDL_Cursor* c) const { SDL_FreeCursor(c); }
};

NamedKey named_key(SDL_Keycode k) {
    switch (k) {
        case SDLK_RETURN: case SDLK_KP_ENTER: return NamedKey::Enter;
        case SDLK_ESCAPE: return NamedKey::Escape;
        case SDLK_TAB: return NamedKey::Tab;
        case SDLK_BACKSPACE: return NamedKey::Backspace;
        case SDLK_DELETE: return NamedKey::Delete;
        case SDLK_INSERT: return NamedKey::Insert;
        case SDLK_UP: return NamedKey::ArrowUp;
        case SDLK_DOWN: return NamedKey::ArrowDown;
        case SDLK_LEFT: return NamedKey::ArrowLeft;
        case SDLK_RIGHT: return NamedKey::ArrowRight;
        case SDLK_HOME: return NamedKey::Home;
        case SDLK_END: return NamedKey::End;
        case SDLK_PAGEUP: return NamedKey::PageUp;
        case SDLK_PAGEDOWN: return NamedKey::PageDown;
        case SDLK_APPLICATION: case SDLK_MENU: return NamedKey::ContextMenu;
        default: break;
    }
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (k - SDLK_F1));
    return NamedKey::None;
}

std::optional<Key> key_of(const SDL_Keysym& sym) {
    if (NamedKey n = named_key(sym.sym); n != NamedKey::None) return Key::of(n);
    const SDL_Keycode k = sym.sym;
    if (k >= 32 && k < 127) {
        char c = static_cast<char>(k);
        if ((sym.mod & KMOD_SHIFT) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return Key::of(std::string(1, c));
    }
    return std::nullopt;  // modifiers alone and keys we have no name for
}

Modifiers modifiers_of(Uint16 mod) {
    return {(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

PointerButton button_of(Uint8 b) {
    if (b == SDL_BUTTON_RIGHT) return PointerButton::Secondary;
    if (b == SDL_BUTTON_MIDDLE) return PointerButton::Middle;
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
    return SDL_SYSTEM_CURSOR_ARROW;
}

}  // namespace

struct Window::Impl {
    std::unique_ptr<SDL_Window, WindowDeleter> window;
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer;
    std::unique_ptr<SDL_Texture, TextureDeleter> texture;
    int texture_w = 0, texture_h = 0;
    std::array<std::unique_ptr<SDL_Cursor, CursorDeleter>, 8> cursors;
    std::optional<CursorShape> cursor_shown;
    std::optional<double> scale_override;
    SdlClipboard clipboard;
    bool sdl_started = false;

    ~Impl() {
        texture.reset();
        renderer.reset();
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

    double device_scale() const {
        int ww = 1, wh = 1, dw = 1, dh = 1;
        SDL_GetWindowSize(window.get(), &ww, &wh);
        SDL_GetRendererOutputSize(renderer.get(), &dw, &dh);
        const double display = ww > 0 ? static_cast<double>(dw) / ww : 1.0;
        return display * scale_override.value_or(1.0);
    }

    Size logical() const {
        int dw = 1, dh = 1;
        SDL_GetRendererOutputSize(renderer.get(), &dw, &dh);
        const double s = device_scale();
        return {dw / s, dh / s};
    }
};

Window::Window() : impl_(std::make_unique<Impl>()) {}
Window::~Window() = default;

std::expected<std::unique_ptr<Window>, std::string> Window::open(const WindowOptions& options) {
    std::unique_ptr<Window> w(new Window());
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return std::unexpected(fmt::format("cannot open a window: {}", SDL_GetError()));
    }
    w->impl_->sdl_started = true;
    w->impl_->scale_override = options.scale_override;
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (options.switches.high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.switches.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.switches.start_maximized) flags |= SDL_WINDOW_MAXIMIZED;
    const double s = options.scale_override.value_or(1.0);
    w->impl_->window.reset(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                            static_cast<int>(std::lround(options.size.width * s)),
                                            static_cast<int>(std::lround(options.size.height * s)), flags));
    if (!w->impl_->window) return std::unexpected(fmt::format("cannot open a window: {}", SDL_GetError()));
    w->impl_->renderer.reset(SDL_CreateRenderer(w->impl_->window.get(), -1, 0));
    if (!w->impl_->renderer) {
        w->impl_->renderer.reset(SDL_CreateRenderer(w->impl_->window.get(), -1, SDL_RENDERER_SOFTWARE));
    }
    if (!w->impl_->renderer) return std::unexpected(fmt::format("cannot draw into the window: {}", SDL_GetError()));
    SDL_StartTextInput();
    return w;
}

Size Window::logical_size() const { return impl_->logical(); }
double Window::scale() const { return impl_->device_scale(); }
void Window::set_title(const std::string& title) { SDL_SetWindowTitle(impl_->window.get(), title.c_str()); }
Clipboard& Window::clipboard() { return impl_->clipboard; }

bool Window::pump(FrameHost& host, double wait_seconds, const std::function<bool()>& confirm_close) {
    SDL_Event e;
    bool have = wait_seconds > 0 ? SDL_WaitEventTimeout(&e, static_cast<int>(wait_seconds * 1000)) != 0
                                 : SDL_PollEvent(&e) != 0;
    bool open = true;
    while (have) {
        const double f = impl_->pointer_factor();
        switch (e.type) {
            case SDL_QUIT:
                if (!confirm_close || confirm_close()) open = false;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) host.dispatch(FocusLost{});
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
                host.dispatch(Wheel{e.wheel.preciseX * flip, e.wheel.preciseY * flip, WheelUnit::Lines, host.pointer()});
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                host.set_modifiers(modifiers_of(e.key.keysym.mod));
                if (auto key = key_of(e.key.keysym)) {
                    if (e.type == SDL_KEYDOWN) host.dispatch(KeyPress{*key, e.key.repeat != 0});
                    else host.dispatch(KeyRelease{*key});
                }
                break;
            case SDL_TEXTINPUT:
                host.dispatch(TextCommit{e.text.text});
                break;
            case SDL_TEXTEDITING:
                host.dispatch(TextPreedit{e.edit.text, e.edit.start});
                break;
            default: break;
        }
        have = SDL_PollEvent(&e) != 0;
    }
    // The window's size can change without an event reaching us first (tiling, DPI moves).
    const Size now = impl_->logical();
    if (std::abs(now.width - host.size().width) > 0.5 || std::abs(now.height - host.size().height) > 0.5 ||
        std::abs(impl_->device_scale() - host.scale()) > 1e-6) {
        host.dispatch(Resize{now, impl_->device_scale()});
    }
    return open;
}

void Window::present(FrameHost& host) {
    Canvas& c = host.canvas();
    SDL_Renderer* r = impl_->renderer.get();
    if (!impl_->texture || impl_->texture_w != c.width() || impl_->texture_h != c.height()) {
        impl_->texture.reset(SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, c.width(), c.height()));
        impl_->texture_w = c.width();
        impl_->texture_h = c.height();
    }
    if (impl_->texture) {
        SDL_UpdateTexture(impl_->texture.get(), nullptr, c.data(), c.stride());
        SDL_RenderClear(r);
        SDL_RenderCopy(r, impl_->texture.get(), nullptr, nullptr);
        SDL_RenderPresent(r);
    }
    const CursorShape shape = host.cursor();
    if (impl_->cursor_shown != shape) {
        auto& slot = impl_->cursors[static_cast<std::size_t>(shape)];
        if (!slot) slot.reset(SDL_CreateSystemCursor(system_cursor(shape)));
        if (slot) SDL_SetCursor(slot.get());
        impl_->cursor_shown = shape;
    }
    if (auto caret = host.root().ime_cursor_rect()) {
        const double f = 1.0 / impl_->pointer_factor();
        SDL_Rect rect{static_cast<int>(caret->x0 * f), static_cast<int>(caret->y0 * f),
                      std::max(1, static_cast<int>(caret->width() * f)), std::max(1, static_cast<int>(caret->height() * f))};
        SDL_SetTextInputRect(&rect);
    }
    // Pointer capture keeps drags alive outside the window.
    SDL_CaptureMouse(host.root().has_pointer_capture() ? SDL_TRUE : SDL_FALSE);
}

std::optional<Color> Window::presented_pixel(int x, int y) {
    SDL_Renderer* r = impl_->renderer.get();
    if (!impl_->texture) return std::nullopt;
    // The back buffer is undefined after a present: draw the frame again, then read.
    SDL_RenderClear(r);
    SDL_RenderCopy(r, impl_->texture.get(), nullptr, nullptr);
    Uint32 px = 0;
    SDL_Rect one{x, y, 1, 1};
    if (SDL_RenderReadPixels(r, &one, SDL_PIXELFORMAT_ARGB8888, &px, 4) != 0) return std::nullopt;
    return Color::rgba(static_cast<std::uint8_t>(px >> 16), static_cast<std::uint8_t>(px >> 8),
                       static_cast<std::uint8_t>(px), static_cast<std::uint8_t>(px >> 24));
}

void Window::run(FrameHost& host, const std::function<bool()>& confirm_close, AtspiBridge* a11y) {
    using namespace std::chrono;
    constexpr auto kFrame = microseconds(16667);
    atspi::SdlLoopHook bus(a11y, [&host] { return host.accessibility(); }, [this] {
        int x = 0, y = 0;
        SDL_GetWindowPosition(impl_->window.get(), &x, &y);
        const bool active = (SDL_GetWindowFlags(impl_->window.get()) & SDL_WINDOW_INPUT_FOCUS) != 0;
        return ScreenPlacement{{double(x), double(y)}, 1.0 / impl_->pointer_factor(), active};
    });
    host.frame();
    present(host);
    bus.after_frame(false);
    bool open = true;
    while (open) {
        const auto start = steady_clock::now();
        const bool busy = host.wants_frame();
        // Idle: sleep until input, waking now and then so other writers' changes show.
        open = pump(host, bus.before_wait(busy ? 0.0 : 0.5, busy), confirm_close);
        bus.after_wait();
        if (!open) break;
        if (bus.skip_frame(busy, host.wants_frame())) continue;
        host.frame();
        present(host);
        bus.after_frame(busy);
        if (busy) {
            const auto spent = steady_clock::now() - start;
            if (spent < kFrame) std::this_thread::sleep_for(kFrame - spent);
        }
    }
}

}  // namespace vorn::ui
