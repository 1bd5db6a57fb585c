/*
 * Runs the desktop portal's save dialog through libportal on the calling thread and turns its
 * result into a channel answer. A private GMainContext is pushed as thread default, so libportal's
 * and the name watcher's callbacks are dispatched only by this function's own loop iterations, not
 * by the application's loop. It first asks the session bus whether the portal runs or can be
 * activated, and returns Unavailable if not so the caller can fall back. While the dialog is open,
 * a bus name watcher cancels the request if the portal drops off the bus, and on_saved then closes
 * the channel without an answer.
 */
#include "pick/portal.hpp"

#include <gio/gio.h>
#include <libportal/portal.h>

#include <string>

namespace vorn::ui::detail {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";

struct GObjectUnref {
    void operator()(gpointer p) const { if (p) g_object_unref(p); }
};
struct GErrorFree {
    void operator()(GError* e) const { if (e) g_error_free(e); }
};
struct GVariantUnref {
    void operator()(GVariant* v) const { if (v) g_variant_unref(v); }
};
struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
// Pops the thread default before dropping the reference; declared first in run_portal_save, it is
// destroyed after every other local, including on the early Unavailable return.
struct ContextRelease {
    void operator()(GMainContext* c) const {
        g_main_context_pop_thread_default(c);
        g_main_context_unref(c);
    }
};
template <class T>
using GObj = std::unique_ptr<T, GObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using CharPtr = std::unique_ptr<gchar, GFree>;

// Whether someone owns the portal's name now or the bus can start it.
bool portal_present(GDBusConnection* bus) {
    GError* raw = nullptr;
    // NameHasOwner with a 2000 ms timeout; an error or a false reply falls through to the
    // activatable check, since the bus can start the portal on first call.
    VariantPtr owned(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kPortalName),
                                                 G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &raw));
    ErrorPtr err(raw);
    if (owned) {
        gboolean has = FALSE;
        g_variant_get(owned.get(), "(b)", &has);
        if (has) return true;
    }
    raw = nullptr;
    VariantPtr names(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                 "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                 G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &raw));
    ErrorPtr err2(raw);
    if (!names) return false;
    // "&s" borrows each string from the variant, so no name is freed; only the iterator needs
    // freeing.
    GVariantIter* iter = nullptr;
    g_variant_get(names.get(), "(as)", &iter);
    const gchar* name = nullptr;
    bool found = false;
    while (g_variant_iter_next(iter, "&s", &name)) {
        if (std::string_view(name) == kPortalName) found = true;
    }
    g_variant_iter_free(iter);
    return found;
}

// Shared with the callbacks through a raw pointer; it lives on run_portal_save's stack, so that
// function must not return while a callback can still run.
struct Dialog {
    XdpPortal* portal = nullptr;
    GCancellable* cancellable = nullptr;
    std::shared_ptr<PickChannel> channel;
    bool done = false;
    bool appeared = false;
    bool vanished = false;
};

void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    static_cast<Dialog*>(data)->appeared = true;
}

// The watcher also reports the initial state: if the name has no owner when watching starts,
// vanished fires without a prior appeared, and the appeared check keeps that from cancelling a
// dialog the bus may still activate.
void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* d = static_cast<Dialog*>(data);
    // Gone after it was there: the dialog will never answer.
    if (d->appeared && !d->done) {
        d->vanished = true;
        g_cancellable_cancel(d->cancellable);
    }
}

// done is set first so the waiting loop stops after this callback whichever way it returns; finish
// is still called to release the result.
void on_saved(GObject*, GAsyncResult* result, gpointer data) {
    auto* d = static_cast<Dialog*>(data);
    d->done = true;
    GError* raw = nullptr;
    VariantPtr ret(xdp_portal_save_file_finish(d->portal, result, &raw));
    ErrorPtr err(raw);
    // A vanished portal closes the channel without an answer, so the receiver sees Disconnected
    // rather than a cancel.
    if (d->vanished) {
        close(d->channel);
        return;
    }
    if (!ret) {
        // A dismissed dialog comes back as G_IO_ERROR_CANCELLED and becomes PickCancelled; any
        // other failure carries its message.
        if (err && g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) deliver(d->channel, PickCancelled{});
        else deliver(d->channel, PickError{err ? err->message : "the file chooser failed"});
        return;
    }
    const gchar** uris = nullptr;
    // "^a&s" yields a new array of strings borrowed from ret, so g_free releases only the array; a
    // missing key, a null array and an empty list all count as no file.
    if (!g_variant_lookup(ret.get(), "uris", "^a&s", &uris) || !uris || !uris[0]) {
        g_free(uris);
        deliver(d->channel, PickError{"the file chooser answered without a file"});
        return;
    }
    GError* uerr = nullptr;
    // Only the first URI is used; a URI without the file scheme fails here with uerr set.
    CharPtr path(g_filename_from_uri(uris[0], nullptr, &uerr));
    ErrorPtr uerr_ptr(uerr);
    g_free(uris);
    // Only local files can be written; anything else is reported, never opened.
    if (!path) deliver(d->channel, PickError{std::string("not a local file: ") + (uerr ? uerr->message : "")});
    else deliver(d->channel, std::filesystem::path(path.get()));
}

// Each pattern is tagged 0, which in the portal's filter format marks a glob rather than a MIME
// type; the returned variant is floating and is sunk by the builder or ref that takes it.
GVariant* filter_variant(const FileFilter& f) {
    GVariantBuilder patterns;
    g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
    for (const auto& p : f.patterns) g_variant_builder_add(&patterns, "(us)", 0u, p.c_str());
    return g_variant_new("(sa(us))", f.name.c_str(), &patterns);
}

}  // namespace

PortalOutcome run_portal_save(const PickRequest& request, const std::shared_ptr<PickChannel>& channel) {
    std::unique_ptr<GMainContext, ContextRelease> context(g_main_context_new());
    g_main_context_push_thread_default(context.get());

    GError* raw = nullptr;
    GObj<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    ErrorPtr err(raw);
    // A missing session bus and a missing portal both return Unavailable before anything is sent,
    // and the channel is left untouched for the caller's fallback.
    if (!bus || !portal_present(bus.get())) return PortalOutcome::Unavailable;

    GObj<XdpPortal> portal(xdp_portal_new());
    GObj<GCancellable> cancellable(g_cancellable_new());
    Dialog dialog{portal.get(), cancellable.get(), channel};
    // The watch attaches to the pushed thread-default context, so on_appeared and on_vanished run
    // only inside the iterations below.
    const guint watch = g_bus_watch_name_on_connection(bus.get(), kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared,
                                                       on_vanished, &dialog, nullptr);
    // Let the watcher report the current owner before the call goes out.
    while (g_main_context_iteration(context.get(), FALSE)) {
    }

    VariantPtr filters;
    VariantPtr current;
    // With no filters, both arguments stay null; otherwise every filter is offered and the first
    // is preselected.
    if (!request.filters().empty()) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(sa(us))"));
        for (const auto& f : request.filters()) g_variant_builder_add_value(&b, filter_variant(f));
        filters.reset(g_variant_ref_sink(g_variant_builder_end(&b)));
        current.reset(g_variant_ref_sink(filter_variant(request.filters().front())));
    }
    const std::string folder = request.start_folder().string();
    // An empty folder becomes null so the portal picks its own start folder.
    xdp_portal_save_file(portal.get(), nullptr, request.title().c_str(), request.suggested_name().c_str(),
                         folder.empty() ? nullptr : folder.c_str(), nullptr, filters.get(), current.get(), nullptr,
                         XDP_SAVE_FILE_FLAG_NONE, cancellable.get(), on_saved, &dialog);
    while (!dialog.done) g_main_context_iteration(context.get(), TRUE);
    // Unwatching only after done lets on_vanished cancel right up until the result arrives.
    g_bus_unwatch_name(watch);
    // Finish what the unwatch and the request left queued before the context goes.
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
    // Answered also covers the vanished case, where the channel was closed rather than answered.
    return PortalOutcome::Answered;
}

}  // namespace vorn::ui::detail
