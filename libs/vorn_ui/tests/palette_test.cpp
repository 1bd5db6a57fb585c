// The command palette over a small root widget that offers a catalog, a
// workspace resource and typed-operation hooks, driven by keys and by the
// palette and verb script steps; document actions go through the real
// registry into a real document.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "vorn_actions/action_registry.hpp"
#include "vorn_actions/search_catalog.hpp"
#include "vorn_doc/document.hpp"
#include "vorn_ui/automation.hpp"
#include "vorn_ui/host.hpp"
#include "vorn_ui/launch.hpp"
#include "vorn_ui/pick.hpp"
#include "vorn_ui/shell.hpp"
#include "vorn_ui/workspace_hooks.hpp"

namespace vorn::ui {
namespace {

using namespace vorn::actions;

// A root widget with the hooks the palette uses; it records what it was asked.
class HookedRoot final : public Widget, public WorkspaceHooks {
public:
    // The catalog has one provider, "Test". Its table resource "orders" has five verbs, one for
    // each path the tests drive: an immediate hook, a destructive document action, a document
    // action with a text parameter, a tracked operation, and an immediate verb whose payload makes
    // the hook fail.
    HookedRoot() : catalog(std::make_shared<SearchCatalog>(std::vector<std::string>{"Test"})) {
        Resource orders{"test.table", "orders", "Orders", {}};
        orders.verbs.push_back({.id = "open", .label = "Open table", .mode = ExecutionMode::Immediate,
                                .action_type = "test.op", .payload = R"({"op":"open"})"});
        orders.verbs.push_back({.id = "drop", .label = "Drop table", .mode = ExecutionMode::DocumentAction,
                                .action_type = "test.action", .payload = R"({"note":"dropped"})", .destructive = true});
        ActionSpec rename{.id = "rename", .label = "Rename table", .mode = ExecutionMode::DocumentAction,
                          .action_type = "test.action"};
        // The parameter has a label, a default text, and an encoder that builds the action from
        // what was typed; typing orders_old gives the payload {"note":"orders_old"}.
        rename.text_parameter = TextParameter{"New name", "orders_2024", [](std::string_view text) {
                                                  return EncodedAction{"test.action", R"({"note":")" + std::string(text) + "\"}"};
                                              }};
        orders.verbs.push_back(rename);
        orders.verbs.push_back({.id = "export", .label = "Export rows", .mode = ExecutionMode::Tracked,
                                .action_type = "test.op", .payload = R"({"op":"export"})"});
        orders.verbs.push_back({.id = "broken", .label = "Broken verb", .mode = ExecutionMode::Immediate,
                                .action_type = "test.op", .payload = "{not json"});
        std::vector<SearchEntry> entries;
        // One search entry per verb, titled with the label plus " Orders", for example "Open table
        // Orders". Its reference holds provider, kind, resource id and verb id.
        for (const auto& v : orders.verbs) {
            entries.push_back({v.label + " Orders", "Table", {"Test", orders.kind, orders.id, v.id}, v.label + " orders"});
        }
        // Replacing the provider fills the catalog with these entries and with the resource that
        // owns the verbs.
        EXPECT_TRUE(catalog->replace_provider("Test", entries, {orders}));
    }

    std::shared_ptr<const SearchCatalog> search_providers() const override { return catalog; }
    // Built fresh on every call. It offers a tracked run_sql verb whose SQL parameter becomes
    // {"sql":...}; the script test reaches it with a verb step.
    std::vector<Resource> workspace_resources() const override {
        Resource ws{"test.workspace", "workspace", "Workspace", {}};
        ActionSpec run{.id = "run_sql", .label = "Run SQL", .mode = ExecutionMode::Tracked, .action_type = "test.op"};
        run.text_parameter = TextParameter{"SQL", "select 1", [](std::string_view text) {
                                               return EncodedAction{"test.op", R"({"sql":")" + std::string(text) + "\"}"};
                                           }};
        ws.verbs.push_back(run);
        return {ws};
    }
    // Only test.op is handled. A payload starting with "{not" stands for the broken verb and
    // returns an error text that the palette shows as it is. Every other payload is recorded in
    // `performed`.
    PerformResult perform_typed_operation(ExecutionMode, std::string_view type, std::string_view payload) override {
        if (type != "test.op") return OperationNotHandled{};
        if (payload.starts_with("{not")) return OperationError{"payload is not JSON: unexpected 'n'"};
        performed.emplace_back(payload);
        return OperationHandled{};
    }
    // Immediate operations complete at once. Tracked ones are recorded in `begun`, and their id is
    // kept so that later polls can match it.
    BeginResult begin_typed_operation(std::uint64_t id, ExecutionMode mode, std::string_view type,
                                      std::string_view payload) override {
        if (type != "test.op") return OperationNotHandled{};
        if (mode == ExecutionMode::Immediate) return OperationCompleted{2};
        begun.emplace_back(payload);
        tracked = id;
        return OperationStarted{};
    }
    // Called on every frame while an operation runs. An unknown id reports nothing. A refused
    // cancel keeps `tracked`, so the operation is still followed. Otherwise the flags decide the
    // outcome; with none set the operation is still running.
    PollResult poll_typed_operation(std::uint64_t id, bool cancel) override {
        ++polls;
        if (!tracked || *tracked != id) return NothingToReport{};
        if (cancel) {
            if (refuse_cancel) {
                return OperationFailed{"db_client.cancel_not_active",
                                       "The requested query already completed; no newer query was cancelled"};
            }
            tracked.reset();
            return OperationCancelled{"Cancellation requested for this query"};
        }
        if (fail_next) {
            tracked.reset();
            return OperationFailed{"db_client.operation_failed", "relation \"nope\" does not exist"};
        }
        if (finish_next) {
            tracked.reset();
            return OperationCompleted{1};
        }
        return NothingToReport{};
    }

    // Shared with the palette through search_providers, so a test can replace the provider to make
    // listed entries go stale.
    std::shared_ptr<SearchCatalog> catalog;
    std::vector<std::string> performed, begun;
    std::optional<std::uint64_t> tracked;
    int polls = 0;
    // Set by tests to steer the next poll's answer.
    bool finish_next = false, fail_next = false, refuse_cancel = false;
};

// Gives document actions a Document owned by this host, which the fixture's note() reads.
class MemoryDocumentHost final : public DocumentHost {
public:
    vorn::doc::Document* document() override { return &doc; }
    vorn::doc::Document doc;
};

// Declaration order matters: root exists before the shell that wraps it, and doc_host exists
// before host.
struct Fixture {
    HookedRoot root;
    ToolkitShell shell{root};
    MemoryDocumentHost doc_host;
    FrameHost host{shell, HostOptions{{900, 600}, 1.0, Theme::dark_theme()}};

    Fixture() {
        // The registry's single action stores its raw payload as a string under "note" at the
        // document root, so note() shows exactly which payload arrived.
        auto registry = std::make_shared<ActionRegistry>();
        EXPECT_TRUE(registry->register_action("test.action", [](vorn::doc::Document& d, std::string_view payload)
                                                                  -> std::expected<void, std::string> {
            if (auto r = d.put(vorn::doc::ROOT, "note", vorn::doc::Scalar{std::string(payload)}); !r) {
                return std::unexpected(r.error());
            }
            return {};
        }));
        shell.set_action_host(registry, &doc_host);
        host.set_document(&doc_host);
        host.frame();
    }
    void key(NamedKey k, Modifiers m = {}) {
        // Modifiers are held only for this press and cleared afterwards. The frame lets the
        // palette's stage and rows update before the test checks them.
        host.set_modifiers(m);
        host.dispatch(KeyPress{Key::of(k)});
        host.set_modifiers({});
        host.frame();
    }
    void chord(std::string_view ch, Modifiers m) {
        host.set_modifiers(m);
        host.dispatch(KeyPress{Key::of(ch)});
        host.set_modifiers({});
        host.frame();
    }
    void type(std::string_view t) {
        host.dispatch(TextCommit{std::string(t)});
        host.frame();
    }
    // Returns "" when "note" is missing or is not a string scalar; the tests read "" as "nothing
    // happened".
    std::string note() {
        auto v = doc_host.doc.get(vorn::doc::ROOT, "note");
        if (!v) return {};
        const auto* s = std::get_if<vorn::doc::Scalar>(&*v);
        if (!s) return {};
        const auto* str = std::get_if<std::string>(s);
        return str ? *str : std::string();
    }
    // Presses ArrowDown until the first row whose title starts with `title` is selected, and fails
    // the test if no row matches.
    void select(std::string_view title) {
        const auto rows = shell.palette().rows();
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (rows[k].title.starts_with(title)) {
                while (shell.palette().selected() != k) key(NamedKey::ArrowDown);
                return;
            }
        }
        ADD_FAILURE() << "no row " << title;
    }
};

TEST(Palette, OpensWithEitherShortcutAndClosesWithEscape) {
    Fixture f;
    // Both ctrl+k and ctrl+shift+P open the palette. With shift held, the chord is given as the
    // upper-case letter.
    f.chord("k", {.ctrl = true});
    EXPECT_TRUE(f.shell.palette().is_open());
    EXPECT_FALSE(f.shell.palette().rows().empty());  // an empty query lists everything
    f.key(NamedKey::Escape);
    EXPECT_FALSE(f.shell.palette().is_open());
    f.chord("P", {.ctrl = true, .shift = true});
    EXPECT_TRUE(f.shell.palette().is_open());
    const auto node = f.host.accessibility();
    // While the palette is open, the accessibility tree has a node with the id "palette".
    EXPECT_NE(node.find("palette"), nullptr);
}

TEST(Palette, EachModeRunsThroughItsHook) {
    Fixture f;
    // Mode 2: performed at once.
    f.chord("k", {.ctrl = true});
    // Typed text becomes the query, and "open orders" ranks "Open table Orders" first.
    f.type("open orders");
    ASSERT_FALSE(f.shell.palette().rows().empty());
    EXPECT_EQ(f.shell.palette().rows()[0].title, "Open table Orders");
    f.key(NamedKey::Enter);
    EXPECT_EQ(f.root.performed, std::vector<std::string>{R"({"op":"open"})"});
    EXPECT_EQ(f.shell.palette().message(), "Done: Open table");

    // Mode 0 through the document action dispatch: destructive, so it asks first.
    f.shell.palette().open("drop");
    f.key(NamedKey::Enter);
    EXPECT_EQ(f.shell.palette().stage(), CommandPalette::Stage::Confirm);
    EXPECT_EQ(f.note(), "");
    f.key(NamedKey::Escape);  // back out: nothing happened
    EXPECT_EQ(f.shell.palette().stage(), CommandPalette::Stage::Search);
    EXPECT_EQ(f.note(), "");
    f.select("Drop table");
    f.key(NamedKey::Enter);
    // The first Enter asks for confirmation and the second gives it. Only then does the registry
    // action write the payload.
    f.key(NamedKey::Enter);
    EXPECT_EQ(f.note(), R"({"note":"dropped"})");

    // Mode 1: started, polled each frame with progress, then done.
    f.shell.palette().open("export");
    // A tracked verb puts the palette in Running, and the host wants frames so that each frame
    // polls the hook.
    f.key(NamedKey::Enter);
    EXPECT_EQ(f.shell.palette().stage(), CommandPalette::Stage::Running);
    EXPECT_TRUE(f.host.wants_frame());
    const int polls = f.root.polls;
    f.host.frame();
    f.host.frame();
    // Two frames give at least two polls.
    EXPECT_GE(f.root.polls, polls + 2);
    EXPECT_NE(f.host.accessibility().find("palette.progress"), nullptr);
    // The next poll reports completion: the palette stops running and the host no longer wants
    // frames.
    f.root.finish_next = true;
    f.host.frame();
    EXPECT_FALSE(f.shell.palette().running());
    EXPECT_EQ(f.shell.palette().message(), "Done: Export rows");
    EXPECT_FALSE(f.host.wants_frame());
}

TEST(Palette, TabListsTheVerbsAndTextParametersAreAskedFor) {
    Fixture f;
    f.chord("k", {.ctrl = true});
    // Tab on the "rename" match lists every verb of its resource, in declaration order, not only
    // the matching one.
    f.type("rename");
    f.key(NamedKey::Tab);
    EXPECT_EQ(f.shell.palette().stage(), CommandPalette::Stage::Verbs);
    std::vector<std::string> titles;
    for (const auto& r : f.shell.palette().rows()) titles.push_back(r.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Open table", "Drop table", "Rename table", "Export rows", "Broken verb"}));
    f.select("Rename table");
    f.key(NamedKey::Enter);
    // Rename has a text parameter, so Enter asks for it. The typed text replaces the default: the
    // note is orders_old, not the default with orders_old appended.
    ASSERT_EQ(f.shell.palette().stage(), CommandPalette::Stage::Parameter);
    f.type("orders_old");
    f.key(NamedKey::Enter);
    EXPECT_EQ(f.note(), R"({"note":"orders_old"})");
    EXPECT_FALSE(f.shell.palette().message_is_error());
}

TEST(Palette, FailuresAreShownAndChangeNothing) {
    Fixture f;
    f.chord("k", {.ctrl = true});
    f.type("broken");
    f.key(NamedKey::Enter);
    // The hook's error text is shown verbatim and marked as an error.
    EXPECT_TRUE(f.shell.palette().message_is_error());
    EXPECT_EQ(f.shell.palette().message(), "payload is not JSON: unexpected 'n'");
    EXPECT_TRUE(f.root.performed.empty());
    // A tracked operation that fails reports its code and message.
    f.shell.palette().open("export");
    f.key(NamedKey::Enter);
    f.root.fail_next = true;
    f.host.frame();
    // A failed tracked operation shows its message followed by its code in parentheses.
    EXPECT_EQ(f.shell.palette().message(), "relation \"nope\" does not exist (db_client.operation_failed)");
    // An entry whose resource went away while it was listed fails clearly.
    f.shell.palette().open("open orders");
    ASSERT_FALSE(f.shell.palette().rows().empty());
    // The provider is emptied while the row is still listed, so Enter on that row must report an
    // error.
    ASSERT_TRUE(f.root.catalog->replace_provider("Test", {}, {}));
    f.key(NamedKey::Enter);
    EXPECT_TRUE(f.shell.palette().message_is_error());
    EXPECT_FALSE(f.shell.palette().message().empty());
}

TEST(Palette, ATrackedOperationCanAlwaysBeLeft) {
    Fixture f;
    // Cancel accepted.
    f.chord("k", {.ctrl = true});
    f.type("export");
    f.key(NamedKey::Enter);
    // Escape while running asks the hook to cancel. An accepted cancel ends running and shows the
    // hook's message.
    f.key(NamedKey::Escape);
    EXPECT_FALSE(f.shell.palette().running());
    EXPECT_EQ(f.shell.palette().message(), "Cancellation requested for this query");
    // Cancel refused: still followed; a second Escape stops waiting for good.
    f.root.refuse_cancel = true;
    f.shell.palette().open("export");
    f.key(NamedKey::Enter);
    // A refused cancel leaves the operation followed and shows an error. The second Escape stops
    // waiting without asking the hook again, and frames are no longer wanted.
    f.key(NamedKey::Escape);
    EXPECT_TRUE(f.shell.palette().running());
    EXPECT_TRUE(f.shell.palette().message_is_error());
    f.key(NamedKey::Escape);
    EXPECT_FALSE(f.shell.palette().running());
    EXPECT_FALSE(f.host.wants_frame());
}

TEST(Palette, ScriptStepsDriveThePalette) {
    Fixture f;
    // "palette open orders" opens the palette with that query, and "key Enter" runs the top row.
    // The verb step names a kind and a verb id; the rest of the line fills the parameter, so
    // "select 42" becomes {"sql":"select 42"}. run_sql is tracked, so it lands in `begun`.
    auto steps = parse_script("palette open orders\nkey Enter\nverb test.workspace run_sql select 42\n");
    ASSERT_TRUE(steps);
    ASSERT_TRUE(run_script(f.host, *steps));
    EXPECT_EQ(f.root.performed, std::vector<std::string>{R"({"op":"open"})"});
    EXPECT_EQ(f.root.begun, std::vector<std::string>{R"({"sql":"select 42"})"});
    // A destructive verb is confirmed by the step itself.
    steps = parse_script("verb test.table drop");
    ASSERT_TRUE(steps);
    ASSERT_TRUE(run_script(f.host, *steps));
    EXPECT_EQ(f.note(), R"({"note":"dropped"})");
    // Unknown kinds and verbs fail the step.
    for (const char* bad : {"verb test.nothing open", "verb test.table fly"}) {
        steps = parse_script(bad);
        ASSERT_TRUE(steps);
        EXPECT_FALSE(run_script(f.host, *steps)) << bad;
    }
}

}  // namespace
}  // namespace vorn::ui

namespace vorn::ui {
namespace {

// Without a session bus no portal can answer: the window's prompt does.
TEST(SavePrompt, AnswersThroughTheChannelAndRefusesPathsItCannotUse) {
    // This clears the variable for the whole process, so any later test in the same process also
    // sees no bus.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // A per-process folder keeps parallel runs from sharing files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("prompt-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Fixture f;
    // The prompt appears asynchronously, so frames are drawn for up to 500 × 10 ms until the shell
    // shows it.
    PickReceiver rx = PickRequest::save("Export query results", "Export CSV", "query-results.csv").folder(dir).send();
    for (int i = 0; i < 500 && !f.shell.save_prompt().is_open(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        f.host.frame();
    }
    ASSERT_TRUE(f.shell.save_prompt().is_open());
    // The field starts with the request's folder joined to its suggested name.
    EXPECT_EQ(f.shell.save_prompt().field().text(), (dir / "query-results.csv").string());
    EXPECT_NE(f.host.accessibility().find("save-prompt"), nullptr);
    // Keys go to the prompt, not to the window beneath.
    f.chord("k", {.ctrl = true});
    EXPECT_FALSE(f.shell.palette().is_open());

    struct Case {
        std::string typed;
        std::string error_part;
    };
    // Each rejected entry keeps the prompt open, shows an error containing the expected part,
    // keeps the typed text and sends nothing.
    for (const Case& c : {Case{"", "Enter a file name"}, Case{"/no/such/folder/x.csv", "does not exist"},
                          Case{dir.string(), "is a folder"}}) {
        f.shell.save_prompt().field().set_text(c.typed);
        f.key(NamedKey::Enter);
        ASSERT_TRUE(f.shell.save_prompt().is_open()) << c.typed;
        EXPECT_NE(f.shell.save_prompt().error().find(c.error_part), std::string::npos) << f.shell.save_prompt().error();
        EXPECT_EQ(f.shell.save_prompt().field().text(), c.typed);  // what was typed stays
        EXPECT_EQ(rx.try_recv().error(), PickRecvError::Empty);
    }
    // A relative name lands in the prompt's folder.
    f.shell.save_prompt().field().set_text("out; rm -rf x.csv");
    f.key(NamedKey::Enter);
    EXPECT_FALSE(f.shell.save_prompt().is_open());
    auto got = rx.recv_timeout(std::chrono::seconds(1));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, PickAnswer{dir / "out; rm -rf x.csv"});

    // Escape cancels.
    PickReceiver rx2 = PickRequest::save("Export", "Save", "a.csv").folder(dir).send();
    for (int i = 0; i < 500 && !f.shell.save_prompt().is_open(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        f.host.frame();
    }
    f.key(NamedKey::Escape);
    EXPECT_EQ(*rx2.recv_timeout(std::chrono::seconds(1)), PickAnswer{PickCancelled{}});
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorn::ui
