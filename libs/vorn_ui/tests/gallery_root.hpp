/*
 * Serves as the root widget for scripted window runs: a SQL code editor inset inside the window, a
 * search catalog with one "Export CSV" entry, and a tracked verb behind it. When the palette
 * starts the verb, begin_typed_operation opens a save chooser and keeps its receiver in pending_
 * together with the operation id in tracked_. poll_typed_operation then polls that receiver until
 * the chooser answers with a path, a cancel or an error. Each outcome goes through finish, which
 * sets the status text and clears both fields so a new export can start. Drawing, events and IME
 * placement are passed to the editor; accessibility adds a Window node around the editor and a
 * Status node.
 */
#pragma once
// A root widget for window runs of the editor, the palette and the file
// chooser: a SQL editor filling the window, a small catalog, and a tracked
// "Export" verb that asks where to save and finishes once the chooser answered.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn_actions/search_catalog.hpp"
#include "vorn_ui/code_editor.hpp"
#include "vorn_ui/pick.hpp"
#include "vorn_ui/workspace_hooks.hpp"

namespace vorn::ui::testing {

class GalleryRoot final : public Widget, public WorkspaceHooks {
public:
    // The sample SQL exercises a line comment, a quoted identifier, a nested block comment, an
    // exponent and a doubled quote inside a string.
    GalleryRoot() : catalog_(std::make_shared<vorn::actions::SearchCatalog>(std::vector<std::string>{"Gallery"})) {
        editor_.set_text(
            "-- recent orders\nSELECT o.id, \"Customer Name\", count(*) AS n\nFROM orders o /* outer /* nested */ still */\n"
            "WHERE o.total > 1.5e3 AND o.note = 'it''s ok'\n  AND (o.state IN ('open', 'held'))\nGROUP BY 1, 2\n"
            "ORDER BY n DESC\nLIMIT 100;\n");
        editor_.set_focused(true);
        vorn::actions::Resource result{"gallery.result", "current", "Current result", {}};
        // The verb is Tracked, so the palette starts it through begin_typed_operation and then
        // polls poll_typed_operation. The catalog entry names the provider, resource id and verb
        // that link it to this verb.
        result.verbs.push_back({.id = "export", .label = "Export CSV", .mode = vorn::actions::ExecutionMode::Tracked,
                                .action_type = "gallery.op", .payload = R"({"op":"export"})"});
        std::vector<vorn::actions::SearchEntry> entries{
            {"Export CSV", "Current result", {"Gallery", "gallery.result", "current", "export"}, "export csv result"}};
        (void)catalog_->replace_provider("Gallery", entries, {result});
    }

    CodeEditor& editor() { return editor_; }
    const std::string& status() const { return status_; }

    void apply_layout(const Rect& rect) override {
        bounds_ = rect;
        // The editor is inset 8 px on each side of the root's rect.
        editor_.set_rect(rect.inset(8, 8));
    }
    void draw(PaintContext& cx) override { editor_.draw_embedded(cx); }
    void handle_event(EventContext& cx, const Event& event) override { editor_.handle_event(cx, event); }
    std::optional<AccessNode> accessibility() const override {
        AccessNode w(Role::Window, "Gallery");
        w.rect = bounds_;
        std::vector<AccessNode> kids;
        if (auto e = editor_.accessibility()) kids.push_back(*e);
        AccessNode status(Role::Status, status_, "gallery.status");
        kids.push_back(status);
        return std::move(w).with_children(std::move(kids));
    }
    std::optional<Rect> ime_cursor_rect() const override { return editor_.ime_cursor_rect(); }

    std::shared_ptr<const vorn::actions::SearchCatalog> search_providers() const override { return catalog_; }
    // Only the "gallery.op" type is handled. A second export is refused while a chooser is still
    // open, because pending_ and tracked_ hold a single operation.
    BeginResult begin_typed_operation(std::uint64_t id, vorn::actions::ExecutionMode, std::string_view type,
                                      std::string_view) override {
        if (type != "gallery.op") return OperationNotHandled{};
        if (pending_) return OperationError{"an export destination is already being selected"};
        pending_ = PickRequest::save("Export query results", "Export CSV", "query-results.csv")
                       .filter(FileFilter::create("CSV (comma-separated values)").glob("*.csv"))
                       .thread_name("db-client-export-csv")
                       .send();
        tracked_ = id;
        status_ = "Choose where to save the CSV…";
        return OperationStarted{};
    }
    PollResult poll_typed_operation(std::uint64_t id, bool cancel) override {
        // Polls for other ids, or with no chooser open, report nothing.
        if (!tracked_ || *tracked_ != id || !pending_) return NothingToReport{};
        if (cancel) {
            finish("Idle");
            return OperationCancelled{"Cancelled"};
        }
        auto got = pending_->try_recv();
        // Empty means the chooser has not answered yet. Any other receive error means it went away
        // without an answer.
        if (!got && got.error() == PickRecvError::Empty) return NothingToReport{};
        if (!got) {
            finish("CSV save dialog closed unexpectedly");
            return OperationFailed{"gallery.failed", status_};
        }
        if (auto* path = std::get_if<std::filesystem::path>(&*got)) {
            finish("Chose " + path->string());
            return OperationCompleted{1};
        }
        if (std::holds_alternative<PickCancelled>(*got)) {
            finish("Idle");
            return OperationCancelled{"Cancelled"};
        }
        finish("Couldn't open the save dialog: " + std::get<PickError>(*got).text);
        return OperationFailed{"gallery.failed", status_};
    }

private:
    // Clearing pending_ and tracked_ ends the operation, so later polls report nothing and a new
    // export may begin.
    void finish(std::string status) {
        status_ = std::move(status);
        pending_.reset();
        tracked_.reset();
    }

    std::shared_ptr<vorn::actions::SearchCatalog> catalog_;
    CodeEditor editor_ = CodeEditor::local().with_language(EditorLanguage::Sql).with_id("sql-editor");
    // The save chooser's answer channel, present only while an export waits for it.
    std::optional<PickReceiver> pending_;
    // The id of the tracked operation that pending_ belongs to.
    std::optional<std::uint64_t> tracked_;
    std::string status_ = "Ready";
};

}  // namespace vorn::ui::testing
