// Input routing, shortcuts, presses and named actions of the workspace.
#include <cmath>
#include <limits>

#include "app/db_client_app.hpp"
#include "engines/sqlite/sample.hpp"

namespace dbc {

using namespace vorn::ui;

namespace {

// Turns a wheel delta into a whole number of rows with the sign flipped and scaled by 3. For
// example, dy = 1 gives -3 and dy = -0.5 gives 1.5, which is truncated to 1. NaN gives 0, and
// values beyond the int64 range clamp to its ends, so the cast never receives a value it cannot
// represent.
std::int64_t saturating_rows(double dy) {
    const double rows = dy * -3;
    if (std::isnan(rows)) return 0;
    if (rows >= double(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
    if (rows <= double(std::numeric_limits<std::int64_t>::min())) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rows);  // truncates toward zero
}

}  // namespace

// In narrow layouts only an explicitly Open flap takes input. In wide layouts the navigator takes
// clicks and wheel events only once it is more than half revealed during its animation.
bool DbClientApp::navigator_interactive() const {
    if (narrow()) return navigator.mode == FlapMode::Open;
    return navigator.reveal() > 0.5;
}

// Routing goes in a fixed order: the modal connection form, the empty state, the resize menu, then
// shortcuts and pointer handling, and finally the SQL editor. Each stage consumes the event and
// returns, so later stages never see an event that an earlier one took.
void DbClientApp::handle_event(EventContext& cx, const Event& event) {
    // 1. The connection form takes everything while open.
    if (connection_form.open) {
        // The form's outcome is applied on every event, so a Saved outcome creates the connection
        // at once. Consuming the event keeps it from reaching anything behind the modal.
        apply_form_outcome(connection_form.handle_event(cx, event));
        cx.consume();
        return;
    }
    // 2. The empty state first when there is nothing to show.
    if (!has_connections()) {
        // The empty state sees the event but only consumes it when its activation fired, so the
        // shortcuts below still work when there are no connections.
        empty_state.handle_event(cx, event);
        if (empty_state.take_activation()) {
            open_connection_form();
            cx.consume();
            return;
        }
    }
    const auto* key = std::get_if<KeyPress>(&event);
    // 3. The resize menu.
    if (resize_menu.is_open() && session.tab == QueryTab) {
        // Cmd+Enter and Cmd+N bypass the open menu so running and opening the form still work.
        // Every other event goes to the menu first, and any divider or menu request it produced is
        // applied at once.
        bool shortcut = false;
        if (key && cx.modifiers().command()) {
            shortcut = key->key.is(NamedKey::Enter) || key->key.is("n") || key->key.is("N");
        }
        if (!shortcut) {
            resize_menu.handle_event(cx, event);
            apply_divider_requests();
            if (cx.consumed()) return;
        }
    }
    if (!cx.consumed()) {
        if (key) {
            const Modifiers& m = cx.modifiers();
            // When a statement is held for confirmation, Cmd+Enter runs that statement instead of
            // the editor text.
            if (m.command() && key->key.is(NamedKey::Enter)) {
                if (pending_confirmation) confirm_pending();
                else run_query();
                cx.consume();
                return;
            }
            if (m.command() && (key->key.is("n") || key->key.is("N"))) {
                open_connection_form();
                cx.consume();
                return;
            }
            // The divider only gets keys on the query tab with connections. When it takes one, its
            // resize request is applied before returning.
            if (session.tab == QueryTab && has_connections()) {
                divider.handle_event(cx, event);
                if (cx.consumed()) {
                    apply_divider_requests();
                    return;
                }
            }
            // Escape removes one layer at a time: the pending confirmation, then the snippet list,
            // then an open narrow navigator. When none of these applies, it jumps to the editor
            // without consuming the event.
            if (key->key.is(NamedKey::Escape)) {
                if (pending_confirmation) pending_confirmation.reset();
                else if (snippets_open) snippets_open = false;
                else if (narrow() && navigator_target(navigator, true) > 0.5)
                    navigator.mode = FlapMode::Closed;
                else goto to_editor;
                cx.consume();
                return;
            }
        } else if (const auto* move = std::get_if<PointerMove>(&event)) {
            // Hover state is rebuilt from scratch on each move: the run button, the first
            // navigator row under the pointer, and the grid of the current tab.
            pointer = move->position;
            run_hovered = hits.run && hits.run->contains(pointer);
            hovered_row.reset();
            for (const auto& r : hits.rows)
                if (r.rect.contains(pointer)) {
                    hovered_row = r.index;
                    break;
                }
            if (session.tab == QueryTab) query_grid.update_hover(pointer);
            else if (session.tab == DataTab) data_grid.update_hover(pointer);
            // The new height is the height at press plus the vertical distance moved. For example,
            // height 200 pressed at y 300 with the pointer now at y 340 gives 240;
            // set_query_height clamps below at 0.
            if (drag.active) {
                set_query_height(true, drag.start_height + (pointer.y - drag.start_y));
                cx.consume();
                return;
            }
        } else if (const auto* wheel = std::get_if<Wheel>(&event)) {
            // Line-based wheels keep dy in lines and scale dx by 40. Pixel wheels divide dy by 24
            // and keep dx as it is. For example, a pixel dy of -48 becomes -2 lines, which is 6
            // rows after saturating_rows.
            double dy = 0, dx = 0;
            if (wheel->unit == WheelUnit::Lines) {
                dy = wheel->dy;
                dx = 40 * wheel->dx;
            } else {
                dy = wheel->dy / 24;
                dx = wheel->dx;
            }
            const std::int64_t rows = saturating_rows(dy);
            ResultGrid* grid = nullptr;
            const QueryResult* result = nullptr;
            // The grid is picked by the active tab and by whether the wheel position lies inside
            // it. The row count of the matching result bounds the scroll, with 0 when there is no
            // result.
            if (session.tab == QueryTab && query_grid.rect.contains(wheel->position)) {
                grid = &query_grid;
                result = session.query_result ? &*session.query_result : nullptr;
            } else if (session.tab == DataTab && data_grid.rect.contains(wheel->position)) {
                grid = &data_grid;
                result = session.browse_result ? &*session.browse_result : nullptr;
            }
            if (grid && has_connections()) {
                // With Shift held, vertical motion scrolls sideways by -40 per line; otherwise
                // rows scroll and any horizontal delta is applied as well.
                if (cx.modifiers().shift) {
                    grid->scroll_horizontal(-40 * dy);
                } else {
                    grid->scroll_rows(rows, result ? result->rows.size() : 0);
                    if (dx != 0) grid->scroll_horizontal(dx);
                }
                cx.consume();
                return;
            }
            // The schema tree reuses the same row count, and only while the navigator is
            // interactive.
            if (navigator_interactive() && regions.schema_tree.contains(wheel->position)) {
                schema_tree.scroll_rows(rows);
                cx.consume();
                return;
            }
        } else if (const auto* press = std::get_if<PointerPress>(&event)) {
            pointer = press->position;
            if (press->button == PointerButton::Primary) {
                press_primary(cx, press->position);
                if (cx.consumed()) return;
            } else if (press->button == PointerButton::Secondary && session.tab == QueryTab && has_connections() &&
                       divider.rect.contains(press->position)) {
                // A secondary press on the divider moves focus from the editor to the divider and
                // opens the resize menu anchored to it.
                focus_editor(false);
                divider.focused = true;
                cx.request_focus(&divider);
                open_resize_menu();
                cx.consume();
                return;
            }
        } else if (const auto* release = std::get_if<PointerRelease>(&event)) {
            // Only a primary release ends a divider drag; FocusLost below clears the flag without
            // any release.
            if (drag.active && release->button == PointerButton::Primary) {
                drag.active = false;
                cx.consume();
                return;
            }
        } else if (std::holds_alternative<FocusLost>(event)) {
            drag.active = false;
        }
    }
// Events arrive here either unconsumed or through the Escape jump. The editor only handles them on
// the query tab with connections, and its dirty flag is drained and discarded afterwards.
to_editor:
    if (!cx.consumed() && has_connections() && session.tab == QueryTab) {
        editor.handle_event(cx, event);
        (void)editor.editor.take_dirty();
    }
}

// Hit tests run in priority order: divider, navigator toggle, scrim, navigator content, tabs,
// query-tab controls, data headers, schema tree, and finally editor focus. The first target hit
// consumes the press and returns.
void DbClientApp::press_primary(EventContext& cx, Point p) {
    const bool query = session.tab == QueryTab && has_connections();
    // 1. Divider drag.
    if (query && divider.rect.contains(p)) {
        // Records the press y and the current editor height as the base that pointer moves add
        // their offset to.
        drag = {true, p.y, regions.editor.height()};
        focus_editor(false);
        divider.focused = true;
        cx.request_focus(&divider);
        cx.consume();
        return;
    }
    // 2. Toggle.
    if (hits.toggle && hits.toggle->contains(p)) {
        toggle_navigator();
        cx.consume();
        return;
    }
    // 3. Scrim.
    if (!regions.scrim.is_empty() && !regions.navigator.contains(p)) {
        navigator.mode = FlapMode::Closed;
        cx.consume();
        return;
    }
    // 4. Navigator buttons and rows.
    const bool nav = navigator_interactive();
    if (nav && regions.navigator.contains(p)) {
        if (hits.new_connection && hits.new_connection->contains(p)) {
            open_connection_form();
            cx.consume();
            return;
        }
        for (const auto& r : hits.remove_buttons)
            if (r.rect.contains(p)) {
                remove_connection(r.index);
                cx.consume();
                return;
            }
        for (const auto& r : hits.rows)
            if (r.rect.contains(p) && r.index < session.connections.size()) {
                if (auto failure = connect_to(session.connections[r.index].id))
                    session.status = status::Failed{*failure};
                cx.consume();
                return;
            }
    }
    // 5. Tabs.
    for (const auto& t : hits.tabs)
        if (t.rect.contains(p)) {
            // Switching tabs drops divider focus and closes the resize menu, which only belongs to
            // the query tab.
            divider.focused = false;
            resize_menu.close();
            select_tab(t.tab);
            cx.consume();
            return;
        }
    // 6. Query tab.
    if (query) {
        // The confirm bar's buttons are tested only while a statement is pending.
        if (pending_confirmation) {
            if (hits.confirm_cancel && hits.confirm_cancel->contains(p)) {
                pending_confirmation.reset();
                cx.consume();
                return;
            }
            if (hits.confirm_run && hits.confirm_run->contains(p)) {
                confirm_pending();
                cx.consume();
                return;
            }
        }
        if (hits.run && hits.run->contains(p)) {
            run_query();
            cx.consume();
            return;
        }
        if (hits.snippets && hits.snippets->contains(p)) {
            snippets_open = !snippets_open;
            cx.consume();
            return;
        }
        if (snippets_open) {
            // Snippet rows match SAMPLE_QUERIES by position, up to the shorter of the two lists. A
            // press elsewhere closes the list but is not consumed, so later targets still get it.
            for (std::size_t i = 0; i < hits.snippet_rows.size() && i < sqlite::SAMPLE_QUERIES.size(); ++i)
                if (hits.snippet_rows[i].contains(p)) {
                    write_editor(sqlite::SAMPLE_QUERIES[i].sql);
                    snippets_open = false;
                    cx.consume();
                    return;
                }
            snippets_open = false;
        }
        if (session.query_result)
            if (auto col = query_grid.header_column_at(p)) {
                query_grid.toggle_sort(*col, *session.query_result);
                cx.consume();
                return;
            }
    }
    // 7. Data tab.
    if (session.tab == DataTab && has_connections() && session.browse_result)
        if (auto col = data_grid.header_column_at(p)) {
            data_grid.toggle_sort(*col, *session.browse_result);
            cx.consume();
            return;
        }
    // 8. Schema tree.
    if (nav && regions.schema_tree.contains(p)) {
        // Each row action either toggles expansion or opens a table. Regions are recomputed
        // afterwards because the tree or the selection has changed.
        if (auto action = schema_tree.row_action_at(p)) {
            if (auto* s = std::get_if<ToggleSchema>(&*action)) schema_tree.toggle_schema(s->schema);
            else if (auto* t = std::get_if<ToggleTable>(&*action)) schema_tree.toggle_table(t->schema, t->table);
            else if (auto* o = std::get_if<OpenTable>(&*action)) select_table(o->schema, o->table);
            recompute_regions();
            cx.consume();
            return;
        }
    }
    // 9. Editor focus.
    if (query) {
        // Any query-tab press that reaches this point focuses the editor only if it landed inside
        // it, so pressing elsewhere unfocuses it.
        const bool inside = regions.editor.contains(p);
        focus_editor(inside);
        if (inside) cx.request_focus(&editor);
    }
}

// While the form is open, only ids with the modal or connection-form prefixes are passed to it.
// Every other id returns false, and so does an Ignored outcome.
bool DbClientApp::perform_semantic_action(std::string_view id, const SemanticAction& action) {
    if (connection_form.open) {
        if (!id.starts_with("db.modal.") && !id.starts_with("db_connection_")) return false;
        auto outcome = connection_form.perform_semantic_action(id, action);
        if (std::holds_alternative<form_outcome::Ignored>(outcome)) return false;
        apply_form_outcome(std::move(outcome));
        return true;
    }
    const auto kind = action.kind;
    const bool activate = kind == ActionKind::Activate;
    const bool focus = kind == ActionKind::Focus;
    // Linear search for the index of the connection with this uuid, or nullopt when none matches.
    auto find = [&](const Uuid& uuid) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < session.connections.size(); ++i)
            if (session.connections[i].id == uuid) return i;
        return std::nullopt;
    };
    // These ids carry a connection uuid after the prefix. A malformed or unknown uuid returns
    // false rather than acting.
    if (id.starts_with("db.connection.remove:")) {
        if (!activate) return false;
        auto uuid = Uuid::parse(id.substr(std::string_view("db.connection.remove:").size()));
        if (!uuid) return false;
        auto i = find(*uuid);
        if (!i) return false;
        remove_connection(*i);
        return true;
    }
    if (id.starts_with("db.connection:")) {
        if (!activate && !focus) return false;
        auto uuid = Uuid::parse(id.substr(std::string_view("db.connection:").size()));
        if (!uuid || !find(*uuid)) return false;
        // True only when connect_to found the connection and returned no error text.
        return !connect_to(*uuid).has_value();
    }
    if (id.starts_with("db.schema:")) {
        if (!activate) return false;
        auto schema = parse_schema_node_id(id);
        if (!schema) return false;
        schema_tree.toggle_schema(*schema);
        return true;
    }
    if (id.starts_with("db.table:")) {
        if (!activate && !focus) return false;
        auto key = parse_table_node_id(id);
        if (!key) return false;
        select_table(key->first, key->second);
        return true;
    }
    if (id == "db.new-connection" && (activate || focus)) {
        open_connection_form();
        return true;
    }
    if (id == "db.sidebar.toggle" && (activate || kind == ActionKind::Toggle)) {
        toggle_navigator();
        return true;
    }
    if (id == "db.query.run" && activate) {
        run_query();
        return true;
    }
    if (id == "db.query.snippets" && activate) {
        snippets_open = !snippets_open;
        return true;
    }
    if (id == "db.editor.sql") {
        if (activate || focus) {
            focus_editor(true);
            return true;
        }
        // SetValue replaces the whole editor text; a missing value writes an empty string.
        if (kind == ActionKind::SetValue) {
            write_editor(action.value.value_or(""));
            return true;
        }
        return false;
    }
    if (activate) {
        // The comma expression calls select_tab and then returns true.
        if (id == "db.tab:query") return select_tab(QueryTab), true;
        if (id == "db.tab:data") return select_tab(DataTab), true;
        if (id == "db.tab:structure") return select_tab(StructureTab), true;
    }
    // Divider and resize-menu actions only count on the query tab, and any resize request they
    // raise is applied right after.
    if (id == DIVIDER_ID && session.tab == QueryTab) {
        const bool handled = divider.perform_action(action);
        apply_divider_requests();
        return handled;
    }
    if (session.tab == QueryTab && resize_menu.is_open() && resize_menu.perform_semantic_action(id, action)) {
        apply_divider_requests();
        return true;
    }
    return false;
}

}  // namespace dbc
