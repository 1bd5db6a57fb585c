// The code editor and the command palette in a real 1280×800 window (run under
// xvfb-run -a): a keystroke in a 10 000-line text, a remote splice of 1 000
// characters near the caret, and a palette query over 50 000 entries, each
// timed from the input to the presented frame, against presenting a frame in
// which nothing changed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vorn_actions/search_catalog.hpp"
#include "vorn_doc/document.hpp"
#include "vorn_ui/code_editor.hpp"
#include "vorn_ui/host.hpp"
#include "vorn_ui/shell.hpp"
#include "vorn_ui/window.hpp"
#include "vorn_ui/workspace_hooks.hpp"

using namespace vorn::ui;

namespace {

std::string big_sql() {
    std::string s;
    for (int i = 0; i < 10000; ++i) {
        s += fmt::format("select id, name, 'row {}' from orders where total > {} -- line {}\n", i, i * 3, i);
    }
    return s;
}

// The editor filling the window, with a catalog for the palette.
class BenchRoot final : public Widget, public WorkspaceHooks {
public:
    BenchRoot() : catalog(std::make_shared<vorn::actions::SearchCatalog>(std::vector<std::string>{"Bench"})) {
        editor.set_focused(true);
    }
    void apply_layout(const Rect& r) override {
        bounds_ = r;
        editor.set_rect(r);
    }
    void draw(PaintContext& cx) override { editor.draw_embedded(cx); }
    void handle_event(EventContext& cx, const Event& e) override { editor.handle_event(cx, e); }
    std::shared_ptr<const vorn::actions::SearchCatalog> search_providers() const override { return catalog; }

    CodeEditor editor = CodeEditor::local().with_language(EditorLanguage::Sql);
    std::shared_ptr<vorn::actions::SearchCatalog> catalog;
};

struct Bench {
    std::unique_ptr<Window> window;
    BenchRoot root;
    ToolkitShell shell{root};
    std::unique_ptr<FrameHost> host;

    bool open(benchmark::State& state) {
        auto w = Window::open({"editor bench", {1280, 800}, {}, 1.0});
        if (!w) {
            state.SkipWithError(("no window (run under xvfb-run -a): " + w.error()).c_str());
            return false;
        }
        window = std::move(*w);
        host = std::make_unique<FrameHost>(shell, HostOptions{window->logical_size(), window->scale(), std::nullopt});
        host->frame();
        window->present(*host);
        return true;
    }
    // What the loop does after input: draw the damage and present it.
    void present() {
        host->update();
        window->present(*host);
    }
};

void BM_PresentUnchanged(benchmark::State& state) {
    Bench b;
    if (!b.open(state)) return;
    b.root.editor.set_text(big_sql());
    b.host->frame();
    for (auto _ : state) {
        // A pixel, or the whole window as after a document sync.
        if (state.range(0) == 0) b.host->damage({0, 0, 1, 1});
        else b.host->damage_all();
        b.present();
    }
}

void BM_KeystrokeToPresent(benchmark::State& state) {
    Bench b;
    if (!b.open(state)) return;
    const std::string text = big_sql();
    b.root.editor.set_text(text);
    b.root.editor.set_selection(text.size() / 2, text.size() / 2);
    b.host->frame();
    bool type = true;
    for (auto _ : state) {
        if (type) b.host->dispatch(TextCommit{"x"});
        else b.host->dispatch(KeyPress{Key::of(NamedKey::Backspace)});
        type = !type;
        b.present();
    }
}

void BM_RemoteSpliceToPresent(benchmark::State& state) {
    Bench b;
    if (!b.open(state)) return;
    vorn::doc::Document mine, theirs;
    const auto t = *mine.put_object(vorn::doc::ROOT, "sql", vorn::doc::ObjType::Text);
    (void)mine.splice_text(t, 0, 0, big_sql());
    theirs.apply_changes(mine.changes());
    b.root.editor.bind_text(mine, t);
    const std::size_t at = b.root.editor.text().size() / 2;
    b.root.editor.set_selection(at, at);
    b.host->frame();
    const std::string chunk(1000, 'z');
    bool insert = true;
    for (auto _ : state) {
        state.PauseTiming();
        // The other writer's change, made before it arrives here.
        const auto heads = mine.heads();
        if (insert) (void)theirs.splice_text(t, at - 200, 0, chunk);
        else (void)theirs.splice_text(t, at - 200, chunk.size(), "");
        insert = !insert;
        const auto changes = theirs.changes_since(heads);
        state.ResumeTiming();
        mine.apply_changes(changes);
        if (state.range(0) == 0) continue;  // baseline: the document alone
        b.root.editor.pull(mine);
        if (state.range(0) == 1) continue;  // the document and the editor, not drawn
        b.host->damage_all();  // the frame step that follows a sync
        b.present();
    }
}

void BM_PaletteKeystroke(benchmark::State& state) {
    Bench b;
    if (!b.open(state)) return;
    vorn::actions::Resource table{"bench.table", "t", "Tables", {}};
    table.verbs.push_back({.id = "open", .label = "Open", .mode = vorn::actions::ExecutionMode::Immediate,
                           .action_type = "bench.op", .payload = "{}"});
    std::vector<vorn::actions::SearchEntry> entries;
    for (int i = 0; i < 50000; ++i) {
        const std::string title = fmt::format("orders_{}_archive table {}", i % 977, i);
        entries.push_back({title, "public", {"Bench", "bench.table", "t", "open"}, title});
    }
    (void)b.root.catalog->replace_provider("Bench", entries, {table});
    b.shell.palette().open("ord");
    b.host->frame();
    bool type = true;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            // Baseline: the catalog's query alone.
            benchmark::DoNotOptimize(b.root.catalog->query_page(type ? "orde" : "ord", 0, 50));
            type = !type;
            continue;
        }
        if (type) b.host->dispatch(TextCommit{"e"});
        else b.host->dispatch(KeyPress{Key::of(NamedKey::Backspace)});
        type = !type;
        b.present();
    }
}

}  // namespace

BENCHMARK(BM_PresentUnchanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeToPresent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoteSpliceToPresent)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
