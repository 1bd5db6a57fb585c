/*
 * A shell that wraps the application's root widget and layers the command palette and an in-window
 * save prompt on top of it. Events go to the open prompt first, then to the open palette, and only
 * then to the root; drawing paints the root before either overlay. Document actions from the
 * palette pass through a `Dispatcher` that builds an `ActionHost` from the registry given to
 * `set_action_host`. On each `sync_document`, the shell syncs the root, advances the palette's
 * tracked operation and, if no prompt is open, shows any pending save pick in place of the
 * palette.
 */
#include "vorn_ui/shell.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "vorn_actions/action_host.hpp"
#include "vorn_actions/action_registry.hpp"
#include "vorn_actions/search_catalog.hpp"
#include "vorn_ui/launch.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/theme.hpp"
#include "vorn_ui/workspace_hooks.hpp"

namespace vorn::ui {

namespace fs = std::filesystem;

// ---- the in-window save prompt ----

SavePrompt::SavePrompt() { field_.set_label("File name"); }

// Prefills the field with the suggested path and holds the pick until `accept` or `cancel` answers
// it.
void SavePrompt::show(PendingPick pick) {
    field_.set_text(pick.suggested_path().string());
    field_.set_focused(true);
    error_.clear();
    pick_.emplace(std::move(pick));
}

// Checks run in order: empty text, relative names joined to the start folder, a name that ends as
// a folder, a missing parent folder, and a path that is an existing folder. Example: "out/a.txt"
// with start folder "work" becomes "work/out/a.txt" and is accepted only if "work/out" is a
// folder.
void SavePrompt::accept() {
    if (!pick_) return;
    const std::string text = field_.text();
    if (text.empty()) {
        error_ = "Enter a file name";
        return;
    }
    fs::path path(text);
    // A relative name is taken inside the folder the prompt started in.
    if (path.is_relative()) path = pick_->request().start_folder() / path;
    // The `error_code` overloads report failures as false instead of throwing, so an unreadable
    // parent is reported as missing.
    std::error_code ec;
    if (path.filename().empty()) {
        error_ = "Enter a file name, not a folder";
        return;
    }
    const fs::path dir = path.parent_path();
    if (!fs::is_directory(dir, ec)) {
        error_ = "The folder " + dir.string() + " does not exist";
        return;
    }
    if (fs::is_directory(path, ec)) {
        error_ = path.string() + " is a folder";
        return;
    }
    pick_->answer(path);
    pick_.reset();
    field_.set_focused(false);
}

void SavePrompt::cancel() {
    if (!pick_) return;
    pick_->answer(PickCancelled{});
    pick_.reset();
    field_.set_focused(false);
}

// Width is the window width minus 40, clamped to 240..520; the fixed 168-high panel sits a third
// of the way down the free space but at least 20 from the top. The buttons are anchored at the
// bottom right, with Cancel 12 to the left of the 120-wide accept button.
void SavePrompt::apply_layout(const Rect& window) {
    window_ = window;
    bounds_ = window;
    const double w = std::min(520.0, std::max(240.0, window.width() - 40));
    const double h = 168;
    const double x0 = window.x0 + (window.width() - w) / 2;
    const double y0 = window.y0 + std::max(20.0, (window.height() - h) / 3);
    panel_ = {x0, y0, x0 + w, y0 + h};
    field_.apply_layout_external({x0 + 24, y0 + 60, x0 + w - 24, y0 + 90});
    accept_button_ = {panel_.x1 - 24 - 120, panel_.y1 - 52, panel_.x1 - 24, panel_.y1 - 20};
    cancel_button_ = {accept_button_.x0 - 12 - 96, accept_button_.y0, accept_button_.x0 - 12, accept_button_.y1};
}

void SavePrompt::draw(PaintContext& cx) {
    if (!pick_) return;
    // The layout is recomputed from the stored window so the button rectangles used for hit tests
    // match what is drawn.
    apply_layout(window_);
    const Theme& th = cx.theme;
    Scene& sc = cx.scene;
    sc.fill_rect(window_, th.scrim);
    sc.fill_rounded_rect(panel_, 10, th.raised_surface);
    sc.stroke_rounded_rect(panel_, 10, th.border, Stroke{1.0});
    const std::string& title = pick_->request().title().empty() ? std::string("Save") : pick_->request().title();
    cx.text.draw_text(sc, title, panel_.x0 + 24, panel_.y0 + 20, Font{16.0, FontFamily::Sans, FontWeight::Bold}, th.text,
                      panel_.width() - 48);
    const Rect box = field_.bounds().inflate(8, 2);
    sc.fill_rounded_rect(box, 6, th.surface);
    sc.stroke_rounded_rect(box, 6, th.primary, Stroke{1.0});
    field_.draw(cx);
    if (!error_.empty()) cx.text.draw_text(sc, error_, panel_.x0 + 24, panel_.y0 + 96, 12, th.error, panel_.width() - 48);
    sc.fill_rounded_rect(cancel_button_, 6, th.secondary_button_fill);
    const TextSize cs = cx.text.measure("Cancel", 13);
    cx.text.draw_text(sc, "Cancel", cancel_button_.center().x - cs.width / 2, cancel_button_.center().y - cs.height / 2, 13,
                      th.text);
    sc.fill_rounded_rect(accept_button_, 6, th.primary);
    const std::string label = pick_->request().accept_label().empty() ? std::string("Save") : pick_->request().accept_label();
    const TextSize as = cx.text.measure(label, 13);
    cx.text.draw_text(sc, label, accept_button_.center().x - as.width / 2, accept_button_.center().y - as.height / 2, 13,
                      kWhite, accept_button_.width() - 8);
}

// Modal while a pick is pending: every event is consumed and triggers a frame. Escape and Enter,
// or clicks on the buttons, answer the pick; any other event goes to the field, and an edit clears
// the shown error.
void SavePrompt::handle_event(EventContext& cx, const Event& event) {
    if (!pick_) return;
    cx.consume();
    cx.request_frame();
    if (auto* kp = std::get_if<KeyPress>(&event)) {
        if (kp->key.is(NamedKey::Escape)) return cancel();
        if (kp->key.is(NamedKey::Enter)) return accept();
    }
    if (auto* p = std::get_if<PointerPress>(&event)) {
        if (accept_button_.contains(p->position)) return accept();
        if (cancel_button_.contains(p->position)) return cancel();
    }
    field_.handle_event(cx, event);
    if (field_.take_changed()) error_.clear();
}

std::optional<AccessNode> SavePrompt::accessibility() const {
    if (!pick_) return std::nullopt;
    AccessNode dialog(Role::Dialog, pick_->request().title(), "save-prompt");
    dialog.rect = panel_;
    std::vector<AccessNode> kids;
    if (auto f = field_.accessibility()) kids.push_back(*f);
    AccessNode cancel(Role::Button, "Cancel", "save-prompt.cancel");
    cancel.rect = cancel_button_;
    AccessNode accept(Role::Button, pick_->request().accept_label(), "save-prompt.accept");
    accept.rect = accept_button_;
    kids.push_back(std::move(cancel));
    kids.push_back(std::move(accept));
    if (!error_.empty()) kids.emplace_back(Role::Label, error_, "save-prompt.error");
    return std::move(dialog).with_children(std::move(kids));
}

// ---- the shell ----

struct ToolkitShell::Dispatcher {
    // The registry given to `set_action_host`; `host` is built from it, and `doc` is not owned.
    std::shared_ptr<const vorn::actions::ActionRegistry> registry;
    DocumentHost* doc = nullptr;
    std::unique_ptr<vorn::actions::ActionHost> host;
};

// The hooks are set only if the root implements `WorkspaceHooks`. The dispatch callback reads
// `dispatcher_` each time it is called, so a later `set_action_host` takes effect without touching
// the palette again.
ToolkitShell::ToolkitShell(Widget& root) : root_(root), dispatcher_(std::make_unique<Dispatcher>()) {
    palette_.set_hooks(dynamic_cast<WorkspaceHooks*>(&root_));
    palette_.set_dispatch([this](const vorn::actions::EncodedAction& a) -> std::expected<void, std::string> {
        Dispatcher& d = *dispatcher_;
        vorn::doc::Document* document = d.doc ? d.doc->document() : nullptr;
        if (!d.host || !document) return std::unexpected("document actions cannot be dispatched here");
        // Actions run from here carry a context naming the toolkit search as their source.
        vorn::actions::ActionContext context{"org.vorn.toolkit.search", "Search", {}, std::nullopt};
        auto r = d.host->dispatch_with_context(*document, a.type, a.payload, context);
        if (!r) return std::unexpected(r.error().text);
        return {};
    });
}

ToolkitShell::~ToolkitShell() = default;

void ToolkitShell::set_action_host(std::shared_ptr<const vorn::actions::ActionRegistry> registry, DocumentHost* doc) {
    dispatcher_->registry = registry;
    dispatcher_->doc = doc;
    // A null registry removes the host, after which every document action from the palette fails.
    dispatcher_->host = registry ? std::make_unique<vorn::actions::ActionHost>(registry) : nullptr;
}

void ToolkitShell::set_loop(LoopHandle loop) {
    root_.attach_loop(loop);
    set_prompt_wake(std::move(loop));
}

// Takes the first catalog result of `kind` (across all results) whose address still resolves with
// `verb` substituted, and otherwise the first workspace resource of that kind. Empty text is
// filled in for a parameter verb and confirmation is passed as given, so the palette runs the verb
// at once with no questions.
std::expected<void, std::string> ToolkitShell::invoke_verb(std::string_view kind, std::string_view verb,
                                                           std::optional<std::string> text) {
    auto* hooks = dynamic_cast<WorkspaceHooks*>(&root_);
    if (!hooks) return std::unexpected("the window offers no resources");
    std::optional<vorn::actions::Resource> resource;
    if (auto catalog = hooks->search_providers()) {
        const auto page = catalog->query_page("", 0, SIZE_MAX);
        for (const auto& r : page.results) {
            if (r.address.resource_kind != kind) continue;
            vorn::actions::ActionAddress a = r.address;
            a.verb = std::string(verb);
            if (auto resolved = catalog->resolve(a)) {
                resource = resolved->resource;
                break;
            }
        }
    }
    if (!resource) {
        for (auto& r : hooks->workspace_resources()) {
            if (r.kind == kind) {
                resource = std::move(r);
                break;
            }
        }
    }
    if (!resource) return std::unexpected("no resource of kind \"" + std::string(kind) + "\"");
    const auto* found = resource->find_verb(verb);
    if (!found) return std::unexpected("\"" + resource->title + "\" has no verb \"" + std::string(verb) + "\"");
    const vorn::actions::ActionSpec v = *found;
    if (v.text_parameter && !text) text = std::string();
    return palette_.invoke(*resource, v, std::move(text), true);
}

// The order matters: the palette polls after the root has synced the document, and a pending save
// pick closes the palette so the prompt is the only overlay.
void ToolkitShell::sync_document(vorn::doc::Document* doc) {
    root_.sync_document(doc);
    palette_.step();
    if (!prompt_.is_open()) {
        if (auto p = take_pending_prompt()) {
            palette_.close();
            prompt_.show(std::move(*p));
        }
    }
}

void ToolkitShell::apply_layout(const Rect& rect) { root_.apply_layout(rect); }

// Window size comes from the known size, then the available size, then the previous value, for
// each axis separately.
Size ToolkitShell::measure(const MeasureRequest& req) {
    window_ = {0, 0, req.known_width.value_or(req.available_width.value_or(window_.width())),
               req.known_height.value_or(req.available_height.value_or(window_.height()))};
    return root_.measure(req);
}

void ToolkitShell::draw(PaintContext& cx) {
    root_.draw(cx);
    const Rect window = window_;
    if (palette_.is_open()) {
        palette_.apply_layout(window);
        palette_.draw(cx);
    }
    if (prompt_.is_open()) {
        prompt_.apply_layout(window);
        prompt_.draw(cx);
    }
}

// While the palette is open, the root still sees resize and focus changes so its own state stays
// current; the palette still receives every event.
void ToolkitShell::handle_event(EventContext& cx, const Event& event) {
    if (prompt_.is_open()) return prompt_.handle_event(cx, event);
    if (palette_.is_open()) {
        if (std::holds_alternative<Resize>(event) || std::holds_alternative<FocusLost>(event) ||
            std::holds_alternative<FocusGained>(event)) {
            root_.handle_event(cx, event);
        }
        return palette_.handle_event(cx, event);
    }
    // The shortcut opens the palette only when no overlay is open, and the key never reaches the
    // root.
    if (auto* kp = std::get_if<KeyPress>(&event); kp && opens_palette(*kp, cx.modifiers())) {
        palette_.open();
        cx.consume();
        cx.request_frame();
        return;
    }
    root_.handle_event(cx, event);
}

std::optional<CursorShape> ToolkitShell::cursor_shape(Point p) const {
    if (overlay_open()) return CursorShape::Default;
    return root_.cursor_shape(p);
}

std::optional<Rect> ToolkitShell::ime_cursor_rect() const {
    if (prompt_.is_open()) return prompt_.ime_cursor_rect();
    if (palette_.is_open()) return palette_.ime_cursor_rect();
    return root_.ime_cursor_rect();
}

// Open overlays are added as children of the root's node; if the root gives none, a window node is
// built to hold them.
std::optional<AccessNode> ToolkitShell::accessibility() const {
    std::optional<AccessNode> node = root_.accessibility();
    std::vector<AccessNode> extra;
    if (auto p = palette_.accessibility()) extra.push_back(std::move(*p));
    if (auto s = prompt_.accessibility()) extra.push_back(std::move(*s));
    if (extra.empty()) return node;
    if (!node) {
        node = AccessNode(Role::Window, std::string(root_.type_label()));
        node->rect = window_;
    }
    for (auto& e : extra) node->children.push_back(std::move(e));
    return node;
}

// Frames continue while the root wants them or the palette is tracking an operation.
bool ToolkitShell::wants_frame() const { return root_.wants_frame() || palette_.wants_frame(); }

}  // namespace vorn::ui
