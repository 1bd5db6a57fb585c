// What a keystroke in the editor costs the resource catalog: the editor's text lives in the
// document, so each keystroke moves its heads and changes the fingerprint. Against the same
// refresh with nothing changed (the fingerprint alone), by catalog size: tables of 15
// columns each, on one live connection.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>
#include <vorn_doc/document.hpp>

#include "actions/resource_catalog.hpp"
#include "doc/document_schema.hpp"

namespace {

using namespace dbc;

void fill(SessionState& s, int tables) {
    ConnectionConfig config = ConnectionConfig::fresh("warehouse", EngineKind::Postgres);
    config.host = "db.internal";
    config.database = "warehouse";
    config.connected = true;
    s.connections.push_back(config);
    s.active = 0;
    s.live = true;
    CatalogSchema schema{"public", {}};
    for (int t = 0; t < tables; ++t) {
        CatalogTable table;
        table.name = fmt::format("orders_{}", t);
        for (int c = 0; c < 15; ++c) {
            TableColumn column;
            column.name = fmt::format("column_{}", c);
            column.data_type = "integer";
            table.columns.push_back(std::move(column));
        }
        schema.tables.push_back(std::move(table));
    }
    s.catalog.push_back(std::move(schema));
}

void run(benchmark::State& state, bool type) {
    SessionState session = new_session_state();
    fill(session, static_cast<int>(state.range(0)));
    vorn::doc::Document doc;
    ensure_schema(doc);
    ResourceCatalog catalog;
    std::string text = "SELECT ";
    (void)refresh_resource_catalog(catalog, session, &doc, text, true);
    for (auto _ : state) {
        if (type) {
            text.push_back(text.size() % 9 == 0 ? ' ' : 'x');
            (void)write_editor_text(doc, text);
        }
        auto r = refresh_resource_catalog(catalog, session, &doc, text, true);
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.counters["entries"] = static_cast<double>(catalog.entries().size());
}

void BM_KeystrokeRebuild(benchmark::State& state) { run(state, true); }
void BM_UnchangedRefresh(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_KeystrokeRebuild)->Arg(100)->Arg(1000)->ArgName("tables")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedRefresh)->Arg(100)->Arg(1000)->ArgName("tables")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
