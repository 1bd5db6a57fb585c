/*
 * Implements the workspace root widget, which owns the session, SQL editor, divider, resize menu,
 * navigator flap, schema tree and connection form. On each sync_document call it pulls the bound
 * document into that state: the connection list, the editor text, a connect waiting on a saved
 * connection, the CSV save result and the resource catalog. Layout and most state changes go
 * through recompute_regions, which pushes the computed rectangles into the editor, divider and
 * menu. Outside the demo workspace, adding and removing connections happens through document
 * actions dispatched with the action registry, and the list changes only on the next sync.
 */
#include "app/db_client_app.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <vorn_actions/action_host.hpp>
#include <vorn_actions/action_registry.hpp>
#include <vorn_doc/document.hpp>

#include "doc/db_action.hpp"
#include "doc/document_schema.hpp"
#include "engines/sqlite/sample.hpp"
#include "session/sql_analysis.hpp"

namespace dbc {

using namespace vorn::ui;

namespace {

// The registry maps the database action type to apply_db_action_payload; the registration result
// is ignored.
std::shared_ptr<vorn::actions::ActionRegistry> registry_with_db_action() {
    auto registry = std::make_shared<vorn::actions::ActionRegistry>();
    (void)registry->register_action(std::string(DB_ACTION_TYPE), apply_db_action_payload);
    return registry;
}

}  // namespace

DbClientApp::DbClientApp(SessionState s, bool demo_workspace)
    : session(std::move(s)),
      empty_state(std::string(app_text::EMPTY_TITLE), std::string(app_text::EMPTY_BODY),
                  std::string(app_text::EMPTY_ACTION), std::string(app_text::NEW_CONNECTION_ID)),
      last_animation(Clock::now()),
      demo(demo_workspace),
      registry_(registry_with_db_action()) {
    // Caches the first status line, and mirrors into the tree a table already selected in the
    // restored session.
    last_status_text = status_line();
    if (session.selected_table) schema_tree.select_table(session.selected_table->schema, session.selected_table->table);
}

std::unique_ptr<DbClientApp> DbClientApp::from_launch(LaunchState state) {
    // Restores interface state that the session does not hold: the form, the pending confirmation,
    // the status pin and poke time, and the navigator mode and progress.
    auto app = std::make_unique<DbClientApp>(std::move(state.session), state.demo);
    app->connection_form = std::move(state.connection_form);
    app->pending_confirmation = std::move(state.pending_confirmation);
    app->status_pinned = state.status_pinned;
    if (state.status_poked_at) app->status_bubble.poke(*state.status_poked_at);
    app->navigator.mode = state.navigator.mode;
    app->navigator.progress = state.navigator.progress;
    return app;
}

void DbClientApp::set_action_registry(std::shared_ptr<vorn::actions::ActionRegistry> registry) {
    // A null registry is ignored and the current one is kept.
    if (registry) registry_ = std::move(registry);
}

void DbClientApp::sync_document(vorn::doc::Document* doc) {
    doc_ = doc;
    doc_health_ = doc ? doc->health().summary() : std::string();
    // Once the document has nothing unsaved, the close warning is dropped and the pin state saved
    // by confirm_close is restored.
    if (!close_notice_.empty() && doc && doc->unsaved_count() == 0) {
        close_notice_.clear();  // saved after all: nothing to warn about any more
        status_pinned = pinned_before_close_;
    }
    apply_divider_requests();
    if (empty_state.take_activation()) open_connection_form();
    // Seeding runs only once per app. A demo workspace whose editor text is empty gets the initial
    // query.
    if (!document_seeded) {
        if (demo && doc && read_editor_text(*doc).empty()) (void)write_editor_text(*doc, sqlite::INITIAL_QUERY);
        document_seeded = true;
    }
    session.apply_available();
    // Outside demo mode the document is the source of the connection list. A connection saved
    // through save_connection is connected as soon as its id shows up here, and pending_connect
    // stays set until it does.
    if (!demo && doc) {
        session.replace_connections(read_connections(*doc));
        if (pending_connect) {
            const auto& list = session.connections;
            auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == *pending_connect; });
            if (it != list.end()) {
                session.active = static_cast<std::size_t>(it - list.begin());
                session.connect();
                pending_connect.reset();
            }
        }
    }
    if (doc) {
        const auto text = editor_text_object(*doc);
        editor.editor.bind_text(*doc, text);
        editor.editor.pull(*doc);
    }
    // --- database operations: the save dialog's answer is taken on every frame, tracked or
    // not; the resource catalog follows what it shows ---
    (void)collect_csv_export(session, csv_export);
    // A failed catalog refresh becomes the Failed status.
    if (auto refreshed = refresh_resource_catalog(catalog, session, doc, editor.editor.text(), !demo); !refreshed)
        session.status = status::Failed{refreshed.error()};
    // --- end of database operations ---
    if (session.selected_table) schema_tree.selected_table = TableKey{session.selected_table->schema, session.selected_table->table};
}

// The child nodes must match children_mut: the empty state growing to fill the space, or the
// editor, divider and open menu on the query tab. Other tabs have no child nodes.
std::optional<NodeId> DbClientApp::build_layout(LayoutTree& tree) {
    std::vector<NodeId> kids;
    if (!has_connections()) {
        NodeStyle grow;
        grow.flex_grow = 1;
        kids.push_back(tree.add_node(&empty_state, grow));
    } else if (session.tab == QueryTab) {
        if (auto id = editor.build_layout(tree)) kids.push_back(*id);
        if (auto id = divider.build_layout(tree)) kids.push_back(*id);
        if (resize_menu.is_open())
            if (auto id = resize_menu.build_layout(tree)) kids.push_back(*id);
    }
    return tree.add_node(this, NodeStyle{}, std::move(kids));
}

Size DbClientApp::measure(const MeasureRequest& req) {
    // A known size wins, then the available size, then 1280 by 800.
    return {req.known_width.value_or(req.available_width.value_or(1280)),
            req.known_height.value_or(req.available_height.value_or(800))};
}

void DbClientApp::navigator_step(TimePoint now) {
    // Measures the elapsed time since the previous step, so the flap animation advances by wall
    // time and not by frame count.
    const double dt = seconds_between(last_animation, now);
    last_animation = now;
    step_navigator(navigator, bounds_.width(), dt);
}

void DbClientApp::apply_layout(const Rect& rect) {
    bounds_ = rect;
    navigator_step(Clock::now());
    recompute_regions();
    if (!has_connections()) empty_state.apply_layout(regions.empty_state);
}

void DbClientApp::recompute_regions() {
    RegionInputs in;
    in.bounds = bounds_;
    in.metrics = metrics;
    in.tab = session.tab;
    in.reveal = navigator.reveal();
    in.slide = navigator.slide();
    in.connections = session.connections.size();
    in.manual = query_height_manual;
    in.query_height = query_height;
    in.line_height = editor.editor.line_height();
    in.font_size = editor.editor.font_size();
    in.content_height = editor.editor.content_height();
    regions = compute_regions(in);
    editor.editor.set_rect(regions.editor);
    divider.rect = regions.divider;
    divider.height = regions.editor.height();
    divider.automatic = !query_height_manual;
    if (resize_menu.is_open()) resize_menu.menu.reanchor(regions.divider, regions.content);
    // Only a change of more than half a pixel updates the editor width and marks the layout dirty,
    // so small floating-point noise does not force a relayout.
    if (std::abs(regions.content_width - double(editor.content_width)) > 0.5) {
        editor.content_width = static_cast<float>(regions.content_width);
        layout_dirty = true;
    }
    if (connection_form.open) {
        // Pointer input is tested against the form's last layout; keep it with the window.
    }
}

bool DbClientApp::take_layout_dirty() {
    bool dirty = std::exchange(layout_dirty, false);
    // The child call comes before ||, so every child's flag is drained even when dirty is already
    // true.
    for (auto* child : children_mut()) dirty = child->take_layout_dirty() || dirty;
    // Layout is also dirty when the structure changes: empty versus populated, resize menu open on
    // the query tab, or a different tab.
    const StructureKey key{!has_connections(), session.tab == QueryTab && resize_menu.is_open(), session.tab};
    if (structure_key != key) dirty = true;
    structure_key = key;
    return dirty;
}

// Must return the same widgets as children() and build_layout for the same state.
std::vector<Widget*> DbClientApp::children_mut() {
    if (!has_connections()) return {&empty_state};
    if (session.tab != QueryTab) return {};
    std::vector<Widget*> kids{&editor, &divider};
    if (resize_menu.is_open()) kids.push_back(&resize_menu);
    return kids;
}

std::vector<const Widget*> DbClientApp::children() const {
    if (!has_connections()) return {&empty_state};
    if (session.tab != QueryTab) return {};
    std::vector<const Widget*> kids{&editor, &divider};
    if (resize_menu.is_open()) kids.push_back(&resize_menu);
    return kids;
}

std::vector<std::string> DbClientApp::exposed_action_ids() const {
    if (session.tab == QueryTab && resize_menu.is_open()) return resize_menu.exposed_action_ids();
    return {};
}

std::optional<CursorShape> DbClientApp::cursor_shape(Point p) const {
    if (!has_connections()) return empty_state.cursor_shape(p);
    if (session.tab != QueryTab) return std::nullopt;
    if (divider.rect.contains(p)) return CursorShape::ResizeVertical;
    return editor.cursor_shape(p);
}

bool DbClientApp::is_focused() const { return has_connections() && session.tab == QueryTab && editor.is_focused(); }

bool DbClientApp::has_pointer_capture() const {
    // An active divider drag captures the pointer on its own, before any tab or connection checks.
    if (drag.active) return true;
    return has_connections() && session.tab == QueryTab && editor.has_pointer_capture();
}

std::optional<Rect> DbClientApp::ime_cursor_rect() const {
    if (has_connections() && session.tab == QueryTab && editor.is_focused()) return editor.ime_cursor_rect();
    return std::nullopt;
}

std::optional<std::string> DbClientApp::get_state() const {
    if (session.tab == QueryTab) return editor.get_state();
    return std::nullopt;
}

std::optional<std::string> DbClientApp::text_review() const {
    if (session.tab == QueryTab) return editor.text_review();
    return std::nullopt;
}

bool DbClientApp::wants_frame() const {
    // Keeps requesting frames while the flap is more than 0.001 away from its target; the layout
    // counts as narrow below WIDE_FROM.
    const double target = navigator_target(navigator, bounds_.width() < WIDE_FROM);
    if (std::abs(navigator.progress - target) >= 0.001) return true;
    // The save dialog answers from its own thread; without a loop to wake, keep looking.
    return csv_export.has_value() && !loop_;
}

void DbClientApp::attach_loop(const vorn::ui::LoopHandle& loop) {
    loop_ = loop;
    // Each worker response wakes the loop so its results are drawn without waiting for other
    // input.
    session.worker.set_on_response([loop] { loop.wake(); });
}

bool DbClientApp::has_pending_work() const { return session.worker.pending() > 0; }

// The first close with unsaved changes is refused and a warning is pinned to the status line. A
// second close is allowed because the notice is then non-empty.
bool DbClientApp::confirm_close() {
    if (!doc_) return true;
    const auto flushed = doc_->flush();
    const std::size_t unsaved = doc_->unsaved_count();
    if (unsaved == 0 || !close_notice_.empty()) return true;
    doc_health_ = doc_->health().summary();
    // The reason without the log's path ("… .log: No space left on device"): the line stays short.
    std::string reason;
    if (!flushed) {
        // Keeps only the text after the last ": " of the flush error.
        const auto colon = flushed.error().rfind(": ");
        reason = colon == std::string::npos ? flushed.error() : flushed.error().substr(colon + 2);
    }
    // For example, 2 unsaved changes with a successful flush give "Close the window again to
    // discard them.".
    close_notice_ = fmt::format("{}Close the window again to discard {}.",
                                reason.empty() ? std::string() : "Saving failed (" + reason + "). ",
                                unsaved == 1 ? "it" : "them");
    pinned_before_close_ = status_pinned;
    status_pinned = true;
    return false;
}

std::string DbClientApp::status_line() const {
    // The prefix names the engine, the connection and the table count summed over all schemas.
    // Done shows its own text, and any status other than Idle, Busy or Done reads "error".
    std::string prefix = "No connection";
    if (const auto* c = session.active_connection()) {
        std::size_t tables = 0;
        for (const auto& schema : session.catalog) tables += schema.tables.size();
        prefix = fmt::format("{}  \u00b7  {}  \u00b7  {} tables", engine_label(c->engine), c->name, tables);
    }
    const std::string word = std::visit(
        [](const auto& s) -> std::string {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, status::Idle>) return "ready";
            else if constexpr (std::is_same_v<T, status::Busy>) return "working\u2026";
            else if constexpr (std::is_same_v<T, status::Done>) return s.text;
            else return "error";
        },
        session.status);
    std::string line = prefix + "  \u00b7  " + word;
    if (!doc_health_.empty()) line += "  \u00b7  " + doc_health_;
    if (!close_notice_.empty()) line += " " + close_notice_;
    return line;
}

// --- operations ---

void DbClientApp::toggle_navigator() {
    // In Automatic mode the flap counts as open only when the layout is wide and auto_open is set.
    // The toggle then sets the explicit opposite; for example, Automatic while narrow becomes
    // Open.
    const bool is_narrow = narrow();
    bool open_now = navigator.mode == FlapMode::Open;
    if (navigator.mode == FlapMode::Automatic) open_now = !is_narrow && navigator.auto_open;
    navigator.mode = open_now ? FlapMode::Closed : FlapMode::Open;
}

void DbClientApp::select_tab(WorkspaceTab tab) {
    session.set_tab(tab);
    recompute_regions();
}

void DbClientApp::run_query() {
    std::string sql = editor.editor.text();
    // A statement that needs confirmation is parked instead of run; confirm_pending runs it later.
    if (needs_confirmation(sql)) {
        pending_confirmation = std::move(sql);
        return;
    }
    run_statement(std::move(sql));
}

void DbClientApp::run_statement(std::string sql) {
    if (!session.has_active()) {
        session.status = status::Failed{std::string(app_text::CONNECT_FIRST)};
        return;
    }
    session.run_sql(std::move(sql));
}

void DbClientApp::confirm_pending() {
    // The exchange clears the pending statement before running it, so a second confirm does
    // nothing.
    if (auto sql = std::exchange(pending_confirmation, {})) run_statement(std::move(*sql));
}

// Makes the matching connection active and connects, returning nullopt. An unknown id returns the
// error text and changes nothing.
std::optional<std::string> DbClientApp::connect_to(const Uuid& id) {
    const auto& list = session.connections;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == id; });
    if (it == list.end()) return std::string("No saved connection has that id");
    session.active = static_cast<std::size_t>(it - list.begin());
    session.connect();
    return std::nullopt;
}

// A failure is stored in last_dispatch_error and also shown as the status. On success the
// resulting action is kept in outgoing_action.
bool DbClientApp::dispatch_db_action(const vorn::actions::EncodedAction& action) {
    if (!doc_) {
        last_dispatch_error = "The workspace document is not open";
        session.status = status::Failed{*last_dispatch_error};
        return false;
    }
    vorn::actions::ActionHost host(registry_);
    vorn::actions::ActionContext context;
    context.source = std::string(app_text::RESOURCE);
    context.title = "Database";
    auto out = host.dispatch_with_context(*doc_, action.type, action.payload, context);
    if (!out) {
        last_dispatch_error = out.error().text;
        session.status = status::Failed{*last_dispatch_error};
        return false;
    }
    outgoing_action = std::move(*out);
    return true;
}

void DbClientApp::remove_connection(std::size_t index) {
    if (index >= session.connections.size()) return;
    // A demo workspace erases the connection directly and clamps active to the last index, or 0
    // when the list is empty. Otherwise a removal action is dispatched, and the list shrinks on
    // the next sync.
    if (demo) {
        session.connections.erase(session.connections.begin() + static_cast<std::ptrdiff_t>(index));
        if (session.active >= session.connections.size())
            session.active = session.connections.empty() ? 0 : session.connections.size() - 1;
        recompute_regions();
        return;
    }
    (void)dispatch_db_action(encode_db_action(DbAction::remove_connection(session.connections[index].id)));
}

void DbClientApp::save_connection(ConnectionConfig config) {
    auto to_doc = add_and_connect(session, std::move(config), demo);
    if (!to_doc) return;
    const Uuid id = to_doc->config.id;
    // The new id is remembered only when the add action dispatched, so sync_document can connect
    // once the document lists it.
    if (dispatch_db_action(encode_db_action(DbAction::add_connection(to_doc->config)))) pending_connect = id;
}

void DbClientApp::open_connection_form() { connection_form.open_form(); }

void DbClientApp::apply_form_outcome(FormOutcome outcome) {
    if (auto* saved = std::get_if<form_outcome::Saved>(&outcome)) save_connection(std::move(saved->config));
}

void DbClientApp::select_table(const std::string& schema, const std::string& table) {
    session.select_table(schema, table);
    schema_tree.select_table(schema, table);
    if (narrow()) navigator.mode = FlapMode::Closed;
    recompute_regions();
}

void DbClientApp::write_editor(std::string_view text) {
    if (doc_) {
        (void)write_editor_text(*doc_, text);
        editor.editor.pull(*doc_);
    } else {
        editor.editor.set_text(text);
    }
    (void)editor.editor.take_dirty();
}

void DbClientApp::adjust_query_height(double delta) {
    // The base is the manual height when one is set, and otherwise the current editor height. For
    // example, an automatic editor of 180 with delta 24 becomes a manual height of 204.
    const double from = query_height_manual ? query_height : regions.editor.height();
    set_query_height(true, delta + from);
}

void DbClientApp::set_query_height(bool manual, double height) {
    query_height_manual = manual;
    query_height = std::max(height, 0.0);
    recompute_regions();
}

void DbClientApp::open_resize_menu() {
    resize_menu.open(regions.divider, regions.content);
}

void DbClientApp::apply_divider_requests() {
    // Adjust adds its delta, Reset returns to automatic height while keeping the stored value, and
    // any other request opens the menu.
    if (auto request = divider.take_request()) {
        if (auto* a = std::get_if<divider_request::Adjust>(&*request)) adjust_query_height(a->delta);
        else if (std::holds_alternative<divider_request::Reset>(*request)) set_query_height(false, query_height);
        else open_resize_menu();
    }
    // Menu entries by index: 0 grows by one step, 1 shrinks by one step, 2 resets to automatic;
    // other indexes do nothing.
    if (auto chosen = resize_menu.take_chosen()) {
        switch (*chosen) {
            case 0: adjust_query_height(QUERY_HEIGHT_STEP); break;
            case 1: adjust_query_height(-QUERY_HEIGHT_STEP); break;
            case 2: set_query_height(false, query_height); break;
            default: break;
        }
    }
}

void DbClientApp::focus_editor(bool focused) {
    editor.set_focused(focused);
    // Focusing the editor takes focus from the divider; unfocusing it leaves the divider's focus
    // unchanged.
    if (focused) divider.focused = false;
}

}  // namespace dbc
