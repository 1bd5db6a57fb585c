// Drawing of the workspace: chrome, tabs, toolbars, navigator, status bubble and dialogs.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <vorn_ui/button.hpp>
#include <vorn_ui/colors.hpp>
#include <vorn_ui/scene.hpp>
#include <vorn_ui/surface.hpp>
#include <vorn_ui/text.hpp>
#include <vorn_ui/theme.hpp>

#include "app/db_client_app.hpp"
#include "engines/sqlite/sample.hpp"
#include "views/structure_view.hpp"
#include "views/view_palette.hpp"

namespace dbc {

using namespace vorn::ui;

namespace {

// The order must match the WorkspaceTab values, because `draw` casts each index to WorkspaceTab.
constexpr std::array<std::string_view, 3> TAB_LABELS = {"Query", "Data", "Structure"};

// The top y that centres text of `text_height` in `band`: a band from 10 to 40 with text 14 high
// gives 10 + (30 − 14) / 2 = 18.
double centred_y(const Rect& band, double text_height) { return band.y0 + (band.height() - text_height) / 2; }

// The first `count` characters (code points) of a text.
std::string first_chars(std::string_view text, std::size_t count) {
    // `i` counts bytes and `n` code points, so the cut never falls inside a UTF-8 sequence; a
    // count of 0 gives an empty text.
    std::size_t i = 0, n = 0;
    while (i < text.size() && n < count) {
        // Steps past the lead byte, then the inner loop skips continuation bytes (top bits 10); a
        // two-byte "é" thus counts as one character covering two bytes.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++n;
    }
    return std::string(text.substr(0, i));
}

// Fill, border stroke and edge outline share one radius so the three layers line up.
void panel(Scene& scene, const Theme& theme, const Rect& r, double radius) {
    scene.fill_rounded_rect(r, radius, chrome::shell::panel_ground(theme));
    scene.stroke_rounded_rect(r, radius, chrome::shell::panel_border(theme));
    surface::edge_outline(scene, r, radius, chrome::shell::panel_border(theme));
}

}  // namespace

// Order matters: metrics and regions are settled first, new results are handed to the grids before
// their heights are measured, and `hits` is cleared before any element records its rect for this
// frame. Later steps paint over earlier ones, so the scrim, navigator, toggle, bubble, resize
// menu, confirmation and connection form stack in that order.
void DbClientApp::draw(PaintContext& cx) {
    Scene& scene = cx.scene;
    TextRenderer& text = cx.text;
    const Theme& theme = cx.theme;
    const ViewPalette pal = ViewPalette::from_theme(theme);

    // 1. Metrics, result hand-over, grid heights.
    const double h13 = text.measure("Ag", 13).height, h12 = text.measure("Ag", 12).height;
    // Metrics depend on the control padding and the measured heights of 13 and 12 point text;
    // regions are recomputed only when they differ.
    const ChromeMetrics m = chrome_metrics(theme.control_padding, h13, h12);
    // Kept to compare with the line height the editor measures while drawing, at the end of this
    // method.
    const double line_before = editor.editor.line_height();
    if (m != metrics) {
        metrics = m;
        recompute_regions();
    }
    // Generation counters make `set_result` run once per new result rather than every frame; a
    // changed generation with no result still counts as seen, and the grid keeps what it had.
    if (session.result_generation != seen_result_generation) {
        if (session.query_result) query_grid.set_result(*session.query_result, text);
        seen_result_generation = session.result_generation;
    }
    if (session.browse_generation != seen_browse_generation) {
        if (session.browse_result) data_grid.set_result(*session.browse_result, text);
        seen_browse_generation = session.browse_generation;
    }
    query_grid.measure_heights(text);
    data_grid.measure_heights(text);
    // Cleared every frame: each rect below is recorded anew by this frame's painting, and the
    // accessibility tree reads them.
    hits = {};

    // 2. Ground and header.
    scene.fill_rect(bounds_, pal.surface);
    const Rect& c = regions.content;
    scene.fill_rect(regions.header, pal.header_fill);
    surface::edge_on(scene, theme, regions.header, Edge::Bottom);

    // 3. Tabs.
    const bool toggle = toggle_shown(navigator, bounds_.width());
    // Tabs start after the toggle's width plus a 14 gap when it is shown; a 28 wide button puts
    // the first tab at x0 + 8 + 42.
    double x = c.x0 + 8 + (toggle ? metrics.button + 14 : 0);
    for (std::size_t i = 0; i < TAB_LABELS.size(); ++i) {
        const auto tab = static_cast<WorkspaceTab>(i);
        // Width is the label plus 28, i.e. 14 on each side, matching the text drawn at `pill.x0 +
        // 14`.
        const double w = text.measure(TAB_LABELS[i], 13).width + 28;
        const Rect pill{x, c.y0 + 6, x + w, c.y0 + metrics.header - 6};
        const bool current = session.tab == tab;
        // The current tab's fill wins over hover.
        if (current) scene.fill_rounded_rect(pill, pill.radius_capped(6), pal.selection);
        else if (pill.contains(pointer)) scene.fill_rounded_rect(pill, pill.radius_capped(6), pal.hover);
        text.draw_text(scene, TAB_LABELS[i], pill.x0 + 14, centred_y(pill, h13), 13,
                       current ? theme.text : theme.muted_text);
        hits.tabs.push_back({tab, pill});
        x = pill.x1 + 4;
    }

    // 4. Selected table in the header.
    if (session.selected_table) {
        // Right-aligned 14 from the content's right edge, as "schema · table".
        const std::string label = session.selected_table->schema + " \u00b7 " + session.selected_table->table;
        const double w = text.measure(label, 12).width;
        text.draw_text(scene, label, c.x1 - 14 - w, centred_y(regions.header, h12), 12, theme.muted_text);
    }

    // 5. Tab content.
    if (!has_connections()) {
        empty_state.draw(cx);
    } else if (session.tab == QueryTab) {
        draw_query_tab(cx);
    } else if (session.tab == DataTab) {
        scene.fill_rect(regions.toolbar, pal.surface);
        const auto& page = session.browse_result;
        // Rows are painted only when a table is selected and a page is present; otherwise the
        // prompt takes the toolbar.
        if (session.selected_table && page) {
            text.draw_text(scene, data_tab_summary(), regions.toolbar.x0 + 12, centred_y(regions.toolbar, h13), 13,
                           theme.text);
            data_grid.rect = regions.grid;
            data_grid.paint(scene, text, theme, *page);
        } else {
            const double h14 = text.measure("Ag", 14).height;
            text.draw_text(scene, "Select a table in the schema browser to view its rows.", regions.toolbar.x0 + 12,
                           centred_y(regions.toolbar, h14), 14, theme.muted_text);
        }
    } else {
        const CatalogTable* table = selected_catalog_table();
        if (table) {
            (void)paint_structure(text, scene, theme, regions.view, *table);
        } else {
            text.draw_text(scene, "Select a table to inspect its structure.", regions.view.x0 + 8, regions.view.y0 + 8,
                           14, theme.muted_text);
        }
    }

    // 6. Scrim.
    if (!regions.scrim.is_empty()) {
        const double a = std::clamp(std::round(navigator.reveal() * 128), 0.0, 255.0);
        scene.fill_rect(bounds_, theme.scrim.with_alpha(static_cast<std::uint8_t>(a)));
    }
    // 7. Navigator.
    if (navigator.reveal() > 0.001 || (narrow() && navigator.slide() > 0.001)) draw_navigator(cx);

    // 8. Toggle.
    if (toggle) {
        // A square of `metrics.button` centred vertically in the header band, 10 from the left
        // edge.
        const Rect r{c.x0 + 10, c.y0 + (metrics.header - metrics.button) / 2, c.x0 + 10 + metrics.button,
                     c.y0 + (metrics.header + metrics.button) / 2};
        hits.toggle = r;
        surface::card(scene, theme, r, 6, r.contains(pointer) ? pal.hover : pal.header_fill);
        const Point o = r.center();
        const Stroke s{1.6, LineCap::Round};
        // A cross once the navigator is more than half revealed, otherwise three horizontal lines.
        if (navigator.reveal() > 0.5) {
            scene.line({o.x - 5, o.y - 5}, {o.x + 5, o.y + 5}, theme.text, s);
            scene.line({o.x - 5, o.y + 5}, {o.x + 5, o.y - 5}, theme.text, s);
        } else {
            for (double dy : {-5.0, 0.0, 5.0}) scene.line({o.x - 6, o.y + dy}, {o.x + 6, o.y + dy}, theme.text, s);
        }
    }

    // 9. Status bubble.
    draw_status_bubble(cx);
    // 10. Resize menu.
    if (session.tab == QueryTab && resize_menu.is_open() && has_connections()) resize_menu.draw(cx);
    // 11. Confirmation.
    if (pending_confirmation) draw_confirmation(cx);
    // 12. Connection form.
    if (connection_form.open) connection_form.draw(cx, bounds_);

    // The editor measured its line height while drawing: place it again when that changed.
    if (editor.editor.line_height() != line_before) {
        recompute_regions();
        cx.wake_at(cx.now);
    }
}

// Searches schemas, then their tables, by name; returns nullptr when nothing is selected or the
// selection is no longer in the catalog.
const CatalogTable* DbClientApp::selected_catalog_table() const {
    if (!session.selected_table) return nullptr;
    for (const auto& s : session.catalog)
        if (s.name == session.selected_table->schema)
            for (const auto& t : s.tables)
                if (t.name == session.selected_table->table) return &t;
    return nullptr;
}

std::string DbClientApp::data_tab_summary() const {
    if (!session.selected_table || !session.browse_result) return "Select a table in the schema browser to view its rows.";
    const auto* table = selected_catalog_table();
    const auto rows = static_cast<std::uint64_t>(session.browse_result->rows.size());
    // The total comes from the catalog's row count, clamped at 0; without the table or its count
    // it falls back to the rows on this page.
    const std::uint64_t total =
        table && table->row_count ? static_cast<std::uint64_t>(std::max<std::int64_t>(*table->row_count, 0)) : rows;
    // Offset 100 with 50 rows and a total of 120 gives first 101 and last min(150, 120) = 120,
    // shown as "rows 101–120 of 120".
    const std::uint64_t first = session.browse_offset + 1;
    const std::uint64_t last = std::min(session.browse_offset + rows, total);
    return fmt::format("{}.{}   \u00b7   rows {}\u2013{} of {}", session.selected_table->schema,
                       session.selected_table->table, first, last, total);
}

void DbClientApp::draw_query_tab(PaintContext& cx) {
    Scene& scene = cx.scene;
    TextRenderer& text = cx.text;
    const Theme& theme = cx.theme;
    const ViewPalette pal = ViewPalette::from_theme(theme);
    const Rect& tb = regions.toolbar;
    scene.fill_rect(tb, pal.surface);
    const double inset = metrics.inset;

    // Run.
    const std::string_view run_label = "\u25b6  Run", hint = "\u2318\u21b5";
    const double lw = text.measure(run_label, 13).width, hw = text.measure(hint, 12).width;
    // Label, 14 padding, 16 gap, hint, 14 padding, at least 150 wide.
    const double run_w = std::max(lw + 14 + 16 + hw + 14, 150.0);
    const Rect run{tb.x0 + 10, tb.y0 + inset, tb.x0 + 10 + run_w, tb.y1 - inset};
    hits.run = run;
    const Color fill = run_hovered ? theme.primary_hover : theme.primary;
    scene.fill_rounded_rect(run, run.radius_capped(6), fill);
    text.draw_text(scene, run_label, run.x0 + 14, centred_y(run, text.measure(run_label, 13).height), 13, kWhite);
    // The hint's colour is picked by `on_surface` for the current fill, which changes with hover.
    text.draw_text(scene, hint, run.x1 - 14 - hw, centred_y(run, text.measure(hint, 12).height), 12,
                   Colors::on_surface(fill));

    // Snippets.
    const std::string_view snip_label = "Snippets \u25be";
    const auto snip_size = text.measure(snip_label, 12.5);
    // Placed 8 right of Run with the same top and bottom, at least 110 wide.
    const Rect snip{run.x1 + 8, run.y0, run.x1 + 8 + std::max(snip_size.width + 24, 110.0), run.y1};
    hits.snippets = snip;
    surface::card(scene, theme, snip, 6,
                  snip.contains(pointer) || snippets_open ? pal.hover : theme.secondary_button_fill);
    text.draw_text(scene, snip_label, snip.x0 + 12, centred_y(snip, snip_size.height), 12.5, theme.text);

    editor.editor.draw_embedded(cx);
    divider.draw(cx);

    // The status line is skipped while a confirmation is pending.
    if (!pending_confirmation) {
        std::string line;
        Color colour = theme.muted_text;
        std::visit(
            [&](const auto& s) {
                using T = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<T, status::Idle>) line = "Ready";
                else if constexpr (std::is_same_v<T, status::Busy>) line = s.text, colour = theme.primary;
                else if constexpr (std::is_same_v<T, status::Done>) line = s.text, colour = theme.success;
                else {
                    // An error keeps the previous result on screen when there is one, and the line
                    // says so.
                    line = session.query_result ? "\u2715 Query failed \u2014 previous result remains visible: " + s.text
                                                : "\u2715 " + s.text;
                    colour = theme.error;
                }
            },
            session.status);
        const double h12 = text.measure("Ag", 12).height;
        // Limited to the results header width less 8.
        text.draw_text(scene, line, regions.content.x0 + 12, centred_y(regions.results_header, h12), 12, colour,
                       regions.results_header.width() - 8);
    }
    if (session.query_result) {
        Rect g = regions.grid;
        // The grid starts 8 plus 20 line spacings below the editor, but never past its own bottom
        // nor above the results header; editor bottom 300 with spacing 1.2 gives 332.
        g.y0 = std::min(regions.editor.y1 + 8 + 20 * theme.line_spacing, g.y1);
        g.y0 = std::max(g.y0, regions.results_header.y1);
        query_grid.rect = g;
        query_grid.paint(scene, text, theme, *session.query_result);
    }

    if (snippets_open) {
        // A fixed 240 by 140 panel 2 below the button, with rows 28 high.
        const Rect p{snip.x0, snip.y1 + 2, snip.x0 + 240, snip.y1 + 2 + 140};
        panel(scene, theme, p, 8);
        for (std::size_t i = 0; i < sqlite::SAMPLE_QUERIES.size(); ++i) {
            const Rect row{p.x0, p.y0 + 28 * double(i), p.x1, p.y0 + 28 * double(i + 1)};
            if (row.contains(pointer)) scene.fill_rect(row.inset(1, 0), pal.hover);
            const auto& name = sqlite::SAMPLE_QUERIES[i].name;
            text.draw_text(scene, name, row.x0 + 12, centred_y(row, text.measure(name, 12).height), 12, theme.text);
            // Row `i` in `snippet_rows` stands for `SAMPLE_QUERIES[i]`, so a hit's index selects
            // the query.
            hits.snippet_rows.push_back(row);
        }
    }
}

void DbClientApp::draw_navigator(PaintContext& cx) {
    Scene& scene = cx.scene;
    TextRenderer& text = cx.text;
    const Theme& theme = cx.theme;
    const ViewPalette pal = ViewPalette::from_theme(theme);
    const Rect& nav = regions.navigator;
    // The clip keeps the sliding navigator's contents inside its own rect.
    auto clip = ScopedLayer::clip(scene, nav);
    scene.fill_rect(nav, pal.navigator_fill);
    surface::edge_on(scene, theme, nav, Edge::Right);
    text.draw_text(scene, "CONNECTIONS", nav.x0 + 14, nav.y0 + 14, 10, theme.muted_text);

    double y = nav.y0 + 32;
    // Rows are 40 high on a 44 pitch, starting below the heading.
    for (std::size_t i = 0; i < session.connections.size(); ++i, y += 44) {
        const auto& conn = session.connections[i];
        const Rect row{nav.x0 + 8, y, nav.x1 - 8, y + 40};
        // The index lets the accessibility tree attach each row's rect to its connection.
        hits.rows.push_back({i, row});
        const bool hovered = hovered_row == i;
        if (session.has_active() && session.active == i) scene.fill_rounded_rect(row, row.radius_capped(6), pal.selection);
        else if (hovered) scene.fill_rounded_rect(row, row.radius_capped(6), pal.hover);
        const Rect badge{row.x0 + 8, y + 9, row.x0 + 38, y + 31};
        // Badge colour and text follow the engine; any engine other than SQLite or Postgres gets
        // the warning colour and "sql".
        const Color bfill = conn.engine == EngineKind::Sqlite     ? theme.accent()
                            : conn.engine == EngineKind::Postgres ? theme.primary
                                                                  : theme.warning;
        scene.fill_rounded_rect(badge, badge.radius_capped(5), bfill);
        const std::string_view btext = conn.engine == EngineKind::Sqlite     ? "lite"
                                       : conn.engine == EngineKind::Postgres ? "pg"
                                                                             : "sql";
        text.draw_text(scene, btext, row.x0 + 11, y + 13, 10, kWhite);
        text.draw_text(scene, conn.name, row.x0 + 46, y + 6, 13, theme.text, row.width() - 56);
        text.draw_text(scene, connection_target(conn), row.x0 + 46, y + 22, 10.5, theme.muted_text, row.width() - 56);
        // The remove cross replaces the status dot only on the hovered row of a non-sample
        // connection.
        if (hovered && !conn.is_sample) {
            const Rect rb{row.x1 - 26, y + 4, row.x1 - 6, y + 24};
            hits.remove_buttons.push_back({i, rb});
            const bool on = rb.contains(pointer);
            if (on) scene.fill_rounded_rect(rb, rb.radius_capped(4), pal.hover);
            const Point o = rb.center();
            const Color xc = on ? theme.error : theme.muted_text;
            scene.line({o.x - 4, o.y - 4}, {o.x + 4, o.y + 4}, xc, {1.5});
            scene.line({o.x - 4, o.y + 4}, {o.x + 4, o.y - 4}, xc, {1.5});
        } else {
            // Connected shows success; not connected shows warning for server engines and muted
            // for SQLite.
            const Color dot = conn.connected                     ? theme.success
                              : conn.engine != EngineKind::Sqlite ? theme.warning
                                                                  : theme.muted_text;
            scene.fill_circle({row.x1 - 12, y + 12}, 3.5, dot);
        }
    }
    // The empty message adds 52 of height so the New connection button sits below it.
    if (session.connections.empty()) {
        text.draw_text(scene, "No connections yet", nav.x0 + 14, y + 2, 12.5, theme.text);
        text.draw_text(scene, "Add one to get started.", nav.x0 + 14, y + 22, 11, theme.muted_text);
        y += 52;
    }
    const Rect nb{nav.x0 + 8, y, nav.x1 - 8, y + 30};
    hits.new_connection = nb;
    scene.fill_rounded_rect(nb, nb.radius_capped(6), nb.contains(pointer) ? theme.primary_hover : theme.primary);
    const std::string_view nl = "+  New connection";
    text.draw_text(scene, nl, nb.x0 + 12, centred_y(nb, text.measure(nl, 12).height), 12, kWhite);

    // The tree gets its rect and the pointer before painting, for layout and hover.
    schema_tree.rect = regions.schema_tree;
    schema_tree.pointer = pointer;
    schema_tree.paint(text, scene, theme, session.catalog);
}

void DbClientApp::draw_status_bubble(PaintContext& cx) {
    const std::string line = status_line();
    // A line wider than the window (a long server message) ends in "…" inside it; the
    // accessibility tree keeps the whole line.
    const Size size = StatusBubble::pill_size(cx.text, line, 11.5, bounds_.width() - 24);
    const Rect pill{bounds_.x1 - 12 - size.width, bounds_.y1 - 12 - size.height, bounds_.x1 - 12, bounds_.y1 - 12};
    // A changed text pokes the bubble, restarting its show and hold.
    if (line != last_status_text) {
        status_bubble.poke(cx.now);
        last_status_text = line;
    }
    // The hover zone reaches 40 left and 24 above the pill, down to the window's corner; pinning
    // keeps it shown regardless.
    const Rect hover_zone{pill.x0 - 40, pill.y0 - 24, bounds_.x1, bounds_.y1};
    status_bubble.set_hover(status_pinned || hover_zone.contains(pointer), cx.now);
    const double alpha = status_bubble.alpha(cx.now);
    if (alpha > 0) {
        // The same inflated rect is clipped here and passed to `wake_at` below, so repaints cover
        // exactly what the bubble can touch.
        auto clip = ScopedLayer::clip(cx.scene, pill.inflate(12, 14));
        auto layer = ScopedLayer::opacity(cx.scene, alpha);
        StatusBubble::draw_pill(cx.scene, cx.text, cx.theme, pill, line, 11.5);
    }
    // The bubble's fade and hold repaint only its own corner, at the times it changes.
    if (auto next = status_bubble.next_change(cx.now)) cx.wake_at(*next, pill.inflate(12, 14));
}

void DbClientApp::draw_confirmation(PaintContext& cx) {
    Scene& scene = cx.scene;
    TextRenderer& text = cx.text;
    const Theme& theme = cx.theme;
    scene.fill_rect(bounds_, theme.scrim);
    // At most 520 wide and 238 high, centred in the window.
    const double w = std::min(bounds_.width(), 520.0), h = 238;
    const double x0 = bounds_.x0 + (bounds_.width() - w) / 2, y0 = bounds_.y0 + (bounds_.height() - h) / 2;
    const Rect d{x0, y0, x0 + w, y0 + h};
    panel(scene, theme, d, 10);
    text.draw_text(scene, "Run destructive statement?", x0 + 24, y0 + 22, 18, theme.text);
    std::string who = "No active connection";
    if (const auto* conn = session.active_connection())
        who = "Connection: " + conn->name + " \u00b7 " + connection_target(*conn);
    text.draw_text(scene, who, x0 + 24, y0 + 52, 12, theme.muted_text, w - 48);
    const Rect box{x0 + 24, y0 + 74, x0 + w - 24, y0 + 144};
    scene.fill_rounded_rect(box, box.radius_capped(6), theme.code_background);
    {
        auto clip = ScopedLayer::clip(scene, box);
        // At most 220 characters of the statement, cut on code points and clipped to the box.
        const std::string shown = first_chars(*pending_confirmation, 220);
        text.draw_text(scene, shown, box.x0 + 10, box.y0 + 10, 12, theme.text, box.width() - 20);
    }
    text.draw_text(scene, "This cannot be undone by the database client.", x0 + 24, y0 + 162, 11.5, theme.error);
    // Both buttons are placed from the dialog's bottom-right corner and recorded in `hits` for
    // clicks.
    const Rect cancel{d.x1 - 194, d.y1 - 48, d.x1 - 106, d.y1 - 16};
    const Rect run{d.x1 - 96, d.y1 - 48, d.x1 - 20, d.y1 - 16};
    hits.confirm_cancel = cancel;
    hits.confirm_run = run;
    Button::paint(scene, text, theme, cancel, "Cancel", ButtonVariant::Secondary, cancel.contains(pointer), 6, 12);
    Button::paint(scene, text, theme, run, "Run", ButtonVariant::Primary, run.contains(pointer), 6, 12);
}

}  // namespace dbc
