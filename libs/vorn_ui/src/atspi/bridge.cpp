/*
 * Publishes the process's accessibility tree on the AT-SPI bus through the ATK bridge, and lets a
 * host loop that does its own waiting drive GLib's default main context. start always builds the
 * application object and a Mirror. When asked to connect, it claims the single per-process bridge
 * slot, checks that a bus can exist, acquires the default context, points ATK's root at the
 * application object and starts the adaptor. A failed step still returns a bridge, which reports
 * the failure through active() and off_reason(). Each cycle runs prepare, then the host waits on
 * the returned descriptors, then dispatch; update and place forward to the mirror.
 */
#include "vorn_ui/atspi_bridge.hpp"

#include <atk-bridge.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include "atspi/mirror.hpp"

namespace vorn::ui {
namespace {

// Claimed by compare-exchange in start and released only by the Impl whose singleton flag is set,
// so a connecting start that fails this claim never frees another bridge's slot.
std::atomic<bool> bridge_running{false};
AtkObject* published_root = nullptr;  // the application object while a bridge is connected

// Installed as ATK's get_root; it returns null whenever no bridge is connected, because start and
// ~Impl reset the pointer.
AtkObject* util_get_root() { return published_root; }
const gchar* util_get_toolkit_name() { return "vorn_ui"; }
const gchar* util_get_toolkit_version() { return "1"; }

void hook_atk_util() {
    // The class vtable is patched once per process; later bridges reuse the hooks and only change
    // published_root.
    static bool hooked = false;
    if (hooked) return;
    hooked = true;
    // The class stays referenced for the life of the process: ATK asks it for the root.
    auto* klass = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
    klass->get_root = util_get_root;
    klass->get_toolkit_name = util_get_toolkit_name;
    klass->get_toolkit_version = util_get_toolkit_version;
}

std::optional<std::string> setting(const char* name) {
    const char* v = std::getenv(name);
    // An unset or empty variable counts as absent, so NO_AT_BRIDGE= behaves like no setting at
    // all.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// Asking for a bus where none can exist would only cost start-up time, and with
// some session setups would start a bus as a side effect.
std::optional<std::string> no_bus_reason() {
    // The explicit opt-out wins even when a bus address is set; after that any address variable is
    // enough; the last resort is a socket, and only a socket, at $XDG_RUNTIME_DIR/bus.
    if (setting("NO_AT_BRIDGE") == "1") return "accessibility is turned off (NO_AT_BRIDGE=1)";
    if (setting("AT_SPI_BUS_ADDRESS") || setting("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
    if (auto dir = setting("XDG_RUNTIME_DIR")) {
        struct stat st {};
        if (stat((*dir + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return std::nullopt;
    }
    return "no session bus";
}

}  // namespace

struct AtspiBridge::Impl {
    AtkObject* app = nullptr;
    std::unique_ptr<atspi::Mirror> mirror;
    bool mirror_only = false;  // publishing without a bus, for measurements
    bool connected = false;
    bool singleton = false;
    std::string off_reason;
    GMainContext* context = nullptr;
    std::vector<GPollFD> fds;
    gint max_priority = 0;
    gint polled = 0;
    bool prepared = false;

    // Teardown runs in reverse of start: the adaptor is cleaned up while the mirror's objects
    // still exist, the root is cleared only if it is this bridge's, and the singleton slot is
    // freed last so a new start can claim it.
    ~Impl() {
        if (connected) atk_bridge_adaptor_cleanup();
        mirror.reset();
        if (published_root == app) published_root = nullptr;
        if (context) g_main_context_release(context);
        if (app) g_object_unref(app);
        if (singleton) bridge_running = false;
    }
};

AtspiBridge::AtspiBridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AtspiBridge::~AtspiBridge() = default;

std::expected<std::unique_ptr<AtspiBridge>, std::string> AtspiBridge::start(AtspiOptions options) {
    auto impl = std::make_unique<Impl>();
    if (options.connect) {
        bool expected = false;
        // Only the caller that flips false to true proceeds; a second connecting start gets an
        // error instead of a bridge.
        if (!bridge_running.compare_exchange_strong(expected, true)) {
            return std::unexpected("an accessibility bridge is already running in this process");
        }
        impl->singleton = true;
    }
    // The application object and mirror exist in every mode, so a mirror-only bridge can publish
    // and count objects without a bus.
    impl->app = atspi::new_application(options.app_name);
    impl->mirror = std::make_unique<atspi::Mirror>(impl->app, std::move(options.perform));
    atspi::set_application_child(impl->app, impl->mirror.get());
    // From here on every path returns a bridge; not being connected shows as active() false plus
    // off_reason, not as an error.
    std::unique_ptr<AtspiBridge> bridge(new AtspiBridge(std::move(impl)));
    Impl& m = *bridge->impl_;
    if (!options.connect) {
        m.mirror_only = true;
        m.off_reason = "not connected to a bus";
        return bridge;
    }
    if (auto why = no_bus_reason()) {
        m.off_reason = *why;
        return bridge;
    }
    GMainContext* context = g_main_context_default();
    // This thread must own the default context for prepare, query, check and dispatch; ~Impl
    // releases it.
    if (!g_main_context_acquire(context)) {
        m.off_reason = "another thread runs the main context";
        return bridge;
    }
    m.context = context;
    hook_atk_util();
    // Set before the adaptor starts so that ATK asking for the root during init finds the
    // application; cleared again if init fails.
    published_root = m.app;
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        published_root = nullptr;
        m.off_reason = "no accessibility bus answered";
        return bridge;
    }
    m.connected = true;
    return bridge;
}

bool AtspiBridge::active() const { return impl_->connected; }
const std::string& AtspiBridge::off_reason() const { return impl_->off_reason; }
std::size_t AtspiBridge::object_count() const { return impl_->mirror ? impl_->mirror->object_count() : 0; }

BridgeWait AtspiBridge::prepare() {
    Impl& m = *impl_;
    if (!m.connected) return {};
    if (m.prepared) dispatch();  // a cycle left open: finish it before the next
    const bool ready = g_main_context_prepare(m.context, &m.max_priority);
    gint timeout = -1;
    // The buffer starts at 8 entries; if query reports more, say 11, it grows to 11 and queries
    // again, since entries past the buffer were not filled.
    if (m.fds.empty()) m.fds.resize(8);
    for (;;) {
        m.polled = g_main_context_query(m.context, m.max_priority, &timeout, m.fds.data(), static_cast<gint>(m.fds.size()));
        if (static_cast<std::size_t>(m.polled) <= m.fds.size()) break;
        m.fds.resize(static_cast<std::size_t>(m.polled));
    }
    m.prepared = true;
    BridgeWait wait;
    // A source already ready means the host must not block; otherwise GLib's timeout is passed on,
    // where -1 means wait without limit.
    wait.timeout_ms = ready ? 0 : timeout;
    for (gint i = 0; i < m.polled; ++i) {
        wait.fds.push_back({m.fds[static_cast<std::size_t>(i)].fd, static_cast<short>(m.fds[static_cast<std::size_t>(i)].events)});
    }
    return wait;
}

void AtspiBridge::dispatch() {
    Impl& m = *impl_;
    if (!m.connected) return;
    // Without a prepared cycle there are no polled results to check, so one non-blocking iteration
    // stands in.
    if (!m.prepared) {
        g_main_context_iteration(m.context, FALSE);
        return;
    }
    m.prepared = false;
    // The loop only learnt that something is ready; see what, without waiting.
    for (gint i = 0; i < m.polled; ++i) m.fds[static_cast<std::size_t>(i)].revents = 0;
    if (m.polled > 0) g_poll(m.fds.data(), static_cast<guint>(m.polled), 0);
    // Check uses the same priority and descriptors that prepare and query produced; dispatch runs
    // only when some source is ready.
    if (g_main_context_check(m.context, m.max_priority, m.fds.data(), m.polled)) g_main_context_dispatch(m.context);
}

void AtspiBridge::update(const AccessNode& tree, const ScreenPlacement& placement) {
    Impl& m = *impl_;
    // When connecting failed, updates are dropped and the mirror stays as first built.
    if (!m.connected && !m.mirror_only) return;
    m.mirror->update(tree, placement);
}

void AtspiBridge::place(const ScreenPlacement& placement) {
    Impl& m = *impl_;
    if (!m.connected && !m.mirror_only) return;
    m.mirror->place(placement);
}

}  // namespace vorn::ui
