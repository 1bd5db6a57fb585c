#pragma once
// The root widget: owns every piece of application state on the UI thread, runs the
// application's side of each frame, lays out and draws the workspace, routes input.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vorn_actions/dispatch.hpp>
#include <vorn_ui/empty_state.hpp>
#include <vorn_ui/flap.hpp>
#include <vorn_ui/loop.hpp>
#include <vorn_ui/status_bubble.hpp>
#include <vorn_ui/widget.hpp>
#include <vorn_ui/workspace_hooks.hpp>

#include "actions/execute_operation.hpp"
#include "actions/resource_catalog.hpp"
#include "app/workspace_layout.hpp"
#include "session/connection_form.hpp"
#include "session/session_state.hpp"
#include "session/startup_scenario.hpp"
#include "views/query_divider.hpp"
#include "views/query_editor_child.hpp"
#include "views/query_resize_menu.hpp"
#include "views/result_grid.hpp"
#include "views/schema_tree.hpp"

namespace vorn::actions {
class ActionRegistry;
}

namespace dbc {

namespace app_text {
inline constexpr std::string_view EMPTY_TITLE = "No connection yet";
inline constexpr std::string_view EMPTY_BODY =
    "Connect to a PostgreSQL, MySQL or SQLite database to browse its schema and run queries.";
inline constexpr std::string_view EMPTY_ACTION = "New connection";
inline constexpr std::string_view NEW_CONNECTION_ID = "db.new-connection";
inline constexpr std::string_view CONNECT_FIRST = "Connect to a database before running SQL";
inline constexpr std::string_view RESOURCE = "org.vorn.Database";
}  // namespace app_text

// One hit target per connection row, as last drawn.
struct RowTarget {
    std::size_t index = 0;
    vorn::ui::Rect rect;
};
struct TabTarget {
    WorkspaceTab tab = QueryTab;
    vorn::ui::Rect rect;
};

// Everything the last draw placed where input is tested.
struct HitTargets {
    std::vector<TabTarget> tabs;
    std::vector<RowTarget> rows;
    std::vector<RowTarget> remove_buttons;
    std::optional<vorn::ui::Rect> toggle;
    std::optional<vorn::ui::Rect> run;
    std::optional<vorn::ui::Rect> snippets;
    std::optional<vorn::ui::Rect> new_connection;
    std::optional<vorn::ui::Rect> confirm_run;
    std::optional<vorn::ui::Rect> confirm_cancel;
    std::vector<vorn::ui::Rect> snippet_rows;
};

struct DividerDrag {
    bool active = false;
    double start_y = 0;
    double start_height = 0;
};

struct StructureKey {
    bool no_connections = false;
    bool menu_open_in_query = false;
    WorkspaceTab tab = QueryTab;
    bool operator==(const StructureKey&) const = default;
};

class DbClientApp final : public vorn::ui::Widget, public vorn::ui::WorkspaceHooks {
public:
    DbClientApp(SessionState session, bool demo);
    // The root of a start-up scenario: the state it prepared applied on top.
    static std::unique_ptr<DbClientApp> from_launch(LaunchState state);

    // The registry document actions are dispatched with; a private one holding the
    // document action kind until the launcher hands over its own.
    void set_action_registry(std::shared_ptr<vorn::actions::ActionRegistry> registry);

    // --- state (read by tests and the automation) ---
    SessionState session;
    QueryEditorChild editor;
    vorn::ui::EmptyState empty_state;
    QueryResizeMenu resize_menu;
    QueryDivider divider;
    bool query_height_manual = false;
    double query_height = 0;
    ResultGrid query_grid;
    ResultGrid data_grid;
    SchemaTree schema_tree;
    ConnectionForm connection_form;
    std::optional<std::string> pending_confirmation;
    std::optional<vorn::actions::OutgoingAction> outgoing_action;
    // --- database operations, resource catalog, CSV export ---
    TrackedOperation tracked_operation;
    std::optional<PendingCsvExport> csv_export;
    ResourceCatalog catalog;
    OperationContext operation_context();
    // Runs an operation the window itself asks for; a failure shows on the status line.
    void run_operation(const DbClientOperation& op);
    std::shared_ptr<const vorn::actions::SearchCatalog> search_providers() const override { return catalog.search(); }
    std::vector<vorn::actions::Resource> workspace_resources() const override { return catalog.workspace_resources(); }
    vorn::ui::PerformResult perform_typed_operation(vorn::actions::ExecutionMode mode, std::string_view type,
                                                    std::string_view payload) override;
    vorn::ui::BeginResult begin_typed_operation(std::uint64_t invocation, vorn::actions::ExecutionMode mode,
                                                std::string_view type, std::string_view payload) override;
    vorn::ui::PollResult poll_typed_operation(std::uint64_t invocation, bool cancel) override;
    std::optional<std::expected<void, std::string>> dispatch_document_action(
        const vorn::actions::EncodedAction& action) override;
    // --- end of database operations ---
    std::optional<Uuid> pending_connect;
    std::uint64_t seen_result_generation = ~std::uint64_t{0};
    std::uint64_t seen_browse_generation = ~std::uint64_t{0};
    vorn::ui::StatusBubble status_bubble;
    bool status_pinned = false;
    std::string last_status_text;
    vorn::ui::FlapState navigator;
    vorn::ui::TimePoint last_animation;
    ChromeMetrics metrics;
    Regions regions;
    vorn::ui::Point pointer;
    HitTargets hits;
    std::optional<std::size_t> hovered_row;
    bool run_hovered = false;
    bool snippets_open = false;
    DividerDrag drag;
    bool demo = false;
    bool document_seeded = false;
    bool layout_dirty = false;
    std::optional<StructureKey> structure_key;
    double editor_line_height = 0;
    std::optional<std::string> last_dispatch_error;

    // --- Widget ---
    void sync_document(vorn::doc::Document* doc) override;
    std::optional<vorn::ui::NodeId> build_layout(vorn::ui::LayoutTree& tree) override;
    vorn::ui::Size measure(const vorn::ui::MeasureRequest& req) override;
    void apply_layout(const vorn::ui::Rect& rect) override;
    bool take_layout_dirty() override;
    void draw(vorn::ui::PaintContext& cx) override;
    void handle_event(vorn::ui::EventContext& cx, const vorn::ui::Event& event) override;
    std::vector<vorn::ui::Widget*> children_mut() override;
    std::vector<const vorn::ui::Widget*> children() const override;
    std::vector<std::string> operation_kinds() const override { return {"db_client.operation"}; }
    std::string_view type_label() const override { return "DbClientApp"; }
    std::vector<std::string> exposed_action_ids() const override;
    std::optional<vorn::ui::CursorShape> cursor_shape(vorn::ui::Point p) const override;
    std::optional<vorn::ui::Rect> ime_cursor_rect() const override;
    std::optional<vorn::ui::AccessNode> accessibility() const override;
    bool perform_semantic_action(std::string_view id, const vorn::ui::SemanticAction& action) override;
    bool needs_commit() const override { return editor.needs_commit(); }
    std::optional<std::string> get_state() const override;
    void set_state(std::string_view state) override { editor.set_state(state); }
    std::optional<std::string> text_review() const override;
    bool wants_frame() const override;
    // The worker wakes the window's loop with each answer, so a running statement costs no frames.
    void attach_loop(const vorn::ui::LoopHandle& loop) override;
    bool has_pending_work() const override;
    // Closing with workspace changes that could not be written loses them: the first close
    // says so on the pinned status line and keeps the window; a second one closes.
    bool confirm_close() override;
    bool is_focused() const override;
    bool has_pointer_capture() const override;

    // The outgoing action of the last document-action dispatch, leaving none.
    std::optional<vorn::actions::OutgoingAction> take_outgoing_action() { return std::exchange(outgoing_action, {}); }

    // --- operations (also used by actions and tests) ---
    std::string status_line() const;
    // The Data tab's toolbar line.
    std::string data_tab_summary() const;
    // The selected table's catalog entry, when the catalog holds it.
    const CatalogTable* selected_catalog_table() const;
    bool has_connections() const { return !session.connections.empty(); }
    bool narrow() const { return bounds_.width() < NAVIGATOR_OPEN_WIDTH; }
    void toggle_navigator();
    void select_tab(WorkspaceTab tab);
    void run_query();
    void run_statement(std::string sql);
    void confirm_pending();
    // Connects to the saved connection with this id; the failure text, if any.
    std::optional<std::string> connect_to(const Uuid& id);
    void remove_connection(std::size_t index);
    void save_connection(ConnectionConfig config);
    void open_connection_form();
    void select_table(const std::string& schema, const std::string& table);
    void write_editor(std::string_view text);
    void adjust_query_height(double delta);
    void set_query_height(bool manual, double height);
    void open_resize_menu();
    void apply_divider_requests();
    void recompute_regions();

private:
    bool dispatch_db_action(const vorn::actions::EncodedAction& action);
    void apply_form_outcome(FormOutcome outcome);
    void navigator_step(vorn::ui::TimePoint now);
    void press_primary(vorn::ui::EventContext& cx, vorn::ui::Point p);
    bool navigator_interactive() const;
    void focus_editor(bool focused);
    void draw_query_tab(vorn::ui::PaintContext& cx);
    void draw_navigator(vorn::ui::PaintContext& cx);
    void draw_confirmation(vorn::ui::PaintContext& cx);
    void draw_status_bubble(vorn::ui::PaintContext& cx);

    vorn::doc::Document* doc_ = nullptr;
    std::shared_ptr<vorn::actions::ActionRegistry> registry_;
    std::optional<vorn::ui::LoopHandle> loop_;  // the window's, once attached
    std::string doc_health_;                    // what the document could not do, for the status line
    std::string close_notice_;                  // set by a close refused for unsaved changes
    bool pinned_before_close_ = false;
};

}  // namespace dbc
