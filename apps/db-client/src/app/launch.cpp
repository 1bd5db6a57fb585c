/*
 * Builds the description the toolkit's launcher starts the database client from. Both root
 * factories make a DbClientApp from a start-up state, plain or chosen from the launch arguments,
 * and hand it the one registry created here, which is also the description's own registry. The
 * setup hook registers the database action payload handler and sets the title. Persistence opens
 * the workspace document behind a small host that makes sure of its schema, and before each frame
 * the root's outgoing action is taken out.
 */
#include "app/launch.hpp"

#include <vorn_actions/action_registry.hpp>
#include <vorn_doc/persist.hpp>

#include "app/db_client_app.hpp"
#include "doc/db_action.hpp"
#include "doc/document_schema.hpp"
#include "session/startup_scenario.hpp"

namespace dbc {

namespace {

// Presents the opened document as the toolkit's DocumentHost; the results of sync and flush are
// discarded, so their failures never reach the launcher.
class WorkspaceDocument final : public vorn::ui::DocumentHost {
public:
    // ensure_schema runs once here, before any caller can get the document pointer.
    explicit WorkspaceDocument(vorn::doc::Document doc) : doc_(std::move(doc)) { ensure_schema(doc_); }
    vorn::doc::Document* document() override { return &doc_; }
    void sync() override { (void)doc_.sync(); }
    int change_fd() const override { return doc_.watch_fd(); }
    void flush() override { (void)doc_.flush(); }

private:
    vorn::doc::Document doc_;
};

}  // namespace

// The app id argument is ignored and persist::open picks the location; an open failure passes its
// error text through unchanged.
std::expected<std::unique_ptr<vorn::ui::DocumentHost>, std::string> open_workspace_document(std::string_view) {
    auto doc = vorn::doc::persist::open();
    if (!doc) return std::unexpected(doc.error());
    return std::make_unique<WorkspaceDocument>(std::move(*doc));
}

vorn::ui::AppDescription app_description() {
    // Shared by both factories and by d.action_registry, so every root built here dispatches
    // through this same registry.
    auto registry = std::make_shared<vorn::actions::ActionRegistry>();
    vorn::ui::AppDescription d;
    d.id = std::string(APP_ID);
    d.flags = {std::string(launch_flag::EMPTY), std::string(launch_flag::STATUS), std::string(launch_flag::CONNECT),
               std::string(launch_flag::CONFIRM)};
    d.root_factory = [registry]() -> std::unique_ptr<vorn::ui::Widget> {
        auto app = DbClientApp::from_launch(plain_startup_state());
        app->set_action_registry(registry);
        return app;
    };
    d.scenario = [registry](const vorn::ui::LaunchArgs& args) -> std::unique_ptr<vorn::ui::Widget> {
        auto app = DbClientApp::from_launch(choose_startup_scenario(args));
        app->set_action_registry(registry);
        return app;
    };
    d.setup = [](vorn::ui::App& app) {
        if (auto* r = app.action_registry_mut()) (void)r->register_action(std::string(DB_ACTION_TYPE), apply_db_action_payload);
        app.set_window_title(std::string(WINDOW_TITLE));
    };
    d.default_size = [] { return vorn::ui::WindowSize{1280, 800}; };
    // Returns true unconditionally.
    d.confirm_close = [] { return true; };
    d.open_persistence = open_workspace_document;
    d.switches = {true, false, true, true};
    d.action_registry = registry;
    // The toolkit collects the outgoing action of the last document-action dispatch each frame.
    d.before_frame = [](vorn::ui::Widget& root) {
        // A root that is not a DbClientApp is skipped; the taken action is discarded, which clears
        // the slot for the next frame.
        if (auto* app = dynamic_cast<DbClientApp*>(&root)) (void)app->take_outgoing_action();
    };
    return d;
}

}  // namespace dbc
