// The root widget's typed-operation hooks, search catalog and document-action hook:
// thin calls into the operations library with the parts of the state it acts on.
#include "app/db_client_app.hpp"

namespace dbc {

// Gathers the session, expanded schemas, navigator mode, CSV export, tracked operation and loop
// into a fresh context for each hook call.
OperationContext DbClientApp::operation_context() {
    return OperationContext{.session = session,
                            .expanded_schemas = schema_tree.expanded_schemas,
                            .navigator_mode = navigator.mode,
                            .csv_export = csv_export,
                            .tracked = tracked_operation,
                            .loop = loop_};
}

void DbClientApp::run_operation(const DbClientOperation& op) {
    auto cx = operation_context();
    // A failed operation's error becomes the Failed status. Regions are recomputed in both cases.
    if (auto done = execute_operation(cx, op); !done) session.status = status::Failed{std::move(done.error())};
    recompute_regions();
}

vorn::ui::PerformResult DbClientApp::perform_typed_operation(vorn::actions::ExecutionMode mode, std::string_view type,
                                                             std::string_view payload) {
    auto cx = operation_context();
    auto r = dbc::perform_typed_operation(cx, mode, type, payload);
    // Regions are recomputed only when the call set the context's redraw flag.
    if (cx.redraw) recompute_regions();
    return r;
}

vorn::ui::BeginResult DbClientApp::begin_typed_operation(std::uint64_t invocation, vorn::actions::ExecutionMode mode,
                                                         std::string_view type, std::string_view payload) {
    auto cx = operation_context();
    auto r = dbc::begin_typed_operation(cx, invocation, mode, type, payload);
    if (cx.redraw) recompute_regions();
    return r;
}

vorn::ui::PollResult DbClientApp::poll_typed_operation(std::uint64_t invocation, bool cancel) {
    auto cx = operation_context();
    auto r = dbc::poll_typed_operation(cx, invocation, cancel);
    if (cx.redraw) recompute_regions();
    return r;
}

std::optional<std::expected<void, std::string>> DbClientApp::dispatch_document_action(
    const vorn::actions::EncodedAction& action) {
    // The optional is always engaged. Success is an empty expected; failure carries
    // last_dispatch_error, or an empty message when none was recorded.
    if (dispatch_db_action(action)) return std::expected<void, std::string>{};
    return std::expected<void, std::string>(std::unexpect, last_dispatch_error.value_or(std::string()));
}

}  // namespace dbc
