/*
 * Starts an application from its description: it runs the setup hook, reads the headless size and
 * script path from environment settings, opens the persistence document and, unless headless, a
 * window, then builds the root widget from the scenario or the root factory. The root is wrapped
 * in a ToolkitShell that a FrameHost drives. The host then replays a script, runs the window's
 * interactive loop with an accessibility bridge and a close check, or, when headless with no
 * script, waits for idle and stops. Bad settings print to stderr and return 2, other startup
 * failures return 1, and run_or_exit turns argv into arguments and exits with run's status.
 */
#include "vorn_ui/launch.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "vorn_ui/atspi_bridge.hpp"
#include "vorn_ui/automation.hpp"
#include "vorn_ui/host.hpp"
#include "vorn_ui/shell.hpp"
#include "vorn_ui/widget.hpp"
#include "vorn_ui/window.hpp"

namespace vorn::ui {
namespace {

// Returns the environment variable's value; an unset variable and an empty one are both treated as
// absent.
std::optional<std::string> setting(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// Parses VORN_UI_SCALE as a whole-string double. Trailing text, a parse error or a value outside
// 0.25 to 8 all give nullopt, so a bad value falls back silently instead of failing. For example
// "1.5" gives 1.5, while "1.5x" or "10" give nullopt.
std::optional<double> scale_setting() {
    const auto v = setting("VORN_UI_SCALE");
    if (!v) return std::nullopt;
    double s = 0;
    auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), s);
    if (ec != std::errc() || end != v->data() + v->size() || !(s >= 0.25 && s <= 8)) return std::nullopt;
    return s;
}

// Reads the whole file in binary mode and hands the text to parse_script. A read failure and a
// parse failure are both returned as a message that names the path.
std::expected<std::vector<ScriptStep>, std::string> load_script(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("cannot read the script {}", path));
    std::stringstream ss;
    ss << in.rdbuf();
    auto steps = parse_script(ss.str());
    if (!steps) return std::unexpected(fmt::format("script {}: {}", path, steps.error().message()));
    return std::move(*steps);
}

}  // namespace

// Matches whole arguments exactly, so "--x" does not match "--x=1".
bool LaunchArgs::has(std::string_view flag) const {
    for (const auto& a : args) {
        if (a == flag) return true;
    }
    return false;
}

// Splits at the first lowercase 'x', and each side must be a whole decimal integer in 1..16384.
// For example "800x600" gives {800, 600}, while "800x", "0x600", "800X600" or "800x600x2" give
// nullopt.
std::optional<WindowSize> parse_window_size(std::string_view text) {
    const auto x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto num = [](std::string_view s) -> std::optional<int> {
        int v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || end != s.data() + s.size() || v <= 0 || v > 16384) return std::nullopt;
        return v;
    };
    auto w = num(text.substr(0, x));
    auto h = num(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return WindowSize{*w, *h};
}

App::App(std::shared_ptr<vorn::actions::ActionRegistry> registry) : registry_(std::move(registry)) {}

// Passes the new title to on_title_changed, which run points at the open window. Before that
// point, or when headless, only the stored title changes.
void App::set_window_title(std::string title) {
    title_ = std::move(title);
    if (on_title_changed) on_title_changed(title_);
}

// Setup runs first so it can set the title. Both settings are then checked before the workspace is
// opened, so a bad VORN_UI_HEADLESS or script path exits with 2 without opening the document.
int run(AppDescription d, std::vector<std::string> args) {
    App app(d.action_registry);
    if (d.setup) d.setup(app);

    std::optional<WindowSize> headless;
    if (auto h = setting("VORN_UI_HEADLESS")) {
        headless = parse_window_size(*h);
        if (!headless) {
            std::fprintf(stderr, "VORN_UI_HEADLESS must be WIDTHxHEIGHT, got \"%s\"\n", h->c_str());
            return 2;
        }
    }
    std::optional<std::vector<ScriptStep>> script;
    if (auto path = setting("VORN_UI_SCRIPT")) {
        auto steps = load_script(*path);
        if (!steps) {
            std::fprintf(stderr, "%s\n", steps.error().c_str());
            return 2;
        }
        script = std::move(*steps);
    }

    std::unique_ptr<DocumentHost> doc;
    if (d.open_persistence) {
        auto opened = d.open_persistence(d.id);
        if (!opened) {
            std::fprintf(stderr, "cannot open the workspace: %s\n", opened.error().c_str());
            return 1;
        }
        doc = std::move(*opened);
    }

    // A headless size overrides the description's default size, and with neither, WindowSize{} is
    // used.
    const WindowSize wanted = headless ? *headless : d.default_size ? d.default_size() : WindowSize{};
    // A title set during setup takes precedence; otherwise the app id names the window.
    const std::string title = app.window_title().empty() ? d.id : app.window_title();
    std::unique_ptr<Window> window;
    if (!headless) {
        auto opened = Window::open({title, wanted, d.switches, scale_setting()});
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().c_str());
            return 1;
        }
        window = std::move(*opened);
        // From here on, set_window_title also retitles the window.
        app.on_title_changed = [w = window.get()](const std::string& t) { w->set_title(t); };
    }
    // A headless run treats the requested pixel size as the logical size and takes the scale from
    // VORN_UI_SCALE, defaulting to 1.
    const Size logical = window ? window->logical_size() : Size{double(wanted.width), double(wanted.height)};
    const double scale = window ? window->scale() : scale_setting().value_or(1.0);

    LaunchArgs launch{std::move(args), logical.width, logical.height};
    // A scenario receives the arguments and the logical size. Without one, the plain root factory
    // is used, and with neither the startup fails just below.
    std::unique_ptr<Widget> root = d.scenario ? d.scenario(launch) : d.root_factory ? d.root_factory() : nullptr;
    if (!root) {
        std::fprintf(stderr, "the application supplied no root widget\n");
        return 1;
    }

    // The inner braces destroy the shell and the host before the root is reset, so neither
    // outlives the widget tree it wraps.
    int status = 0;
    {
        // The toolkit's palette and save prompt sit over the application's root.
        ToolkitShell shell(*root);
        shell.set_action_host(d.action_registry, doc.get());
        FrameHost host(shell, HostOptions{logical, scale, std::nullopt});
        shell.set_loop(host.loop().handle());
        host.set_document(doc.get());
        // The hook captures root by reference and is called with the application's root, not with
        // the widget the host passes to it.
        if (d.before_frame) host.set_before_frame([&](Widget&) { d.before_frame(*root); });
        if (window) host.set_clipboard(&window->clipboard());

        // With a window, each script frame is also pumped and presented, and screenshots are saved
        // from the presented image. A headless script runs with default options.
        if (script) {
            ScriptOptions opts;
            if (window) {
                window->attach(host);
                opts.after_frame = [&] {
                    window->pump(host, 0.0);
                    window->present(host);
                };
                opts.resize = [&](Size s) { window->resize(host, s); };
                opts.screenshot = [&](const std::string& path) {
                    window->present(host);
                    return window->save_presented_png(path);
                };
            }
            if (auto r = run_script(host, *script, opts); !r) {
                std::fprintf(stderr, "script failed at %s\n", r.error().message().c_str());
                status = 1;
            }
            if (window) window->detach(host);
        } else if (window) {
            // The bridge routes accessibility actions into the host by id. If the bridge does not
            // start, the window runs without it.
            auto a11y = AtspiBridge::start(
                {title, [&host](std::string_view id, const SemanticAction& a) { return host.perform(id, a); }});
            // The description's rule first, then the root, which may hold what closing would lose.
            const std::function<bool()> confirm_close = [&] {
                // Because of the &&, the root is not asked at all when the description refuses.
                // Closing needs both checks to pass.
                if ((!d.confirm_close || d.confirm_close()) && root->confirm_close()) return true;
                host.damage_all();  // whatever the refusal shows
                return false;
            };
            window->run(host, confirm_close, a11y ? a11y->get() : nullptr);
        } else {
            // Headless without a script: settle, then stop.
            if (auto r = run_script(host, *parse_script("wait-idle 10")); !r) {
                std::fprintf(stderr, "%s\n", r.error().message().c_str());
                status = 1;
            }
        }
    }
    root.reset();  // the root goes before the document it may still refer to
    // The document is flushed only when the switch asks for it, and only after every widget is
    // gone.
    if (doc && d.switches.flush_document_on_exit) doc->flush();
    return status;
}

// Skips argv[0] and never returns: run's status becomes the process exit code.
void run_or_exit(AppDescription description, int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const int status = run(std::move(description), std::move(args));
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

}  // namespace vorn::ui
