// The workspace's accessibility tree: what assistive tools and automation see.
#include <algorithm>

#include "app/db_client_app.hpp"
#include "views/structure_view.hpp"

namespace dbc {

using namespace vorn::ui;

namespace {

// Every node goes through here; the id defaults to empty, so nodes built without one (the SQL
// editor, the plain labels, the window itself) carry no id.
AccessNode node(Role role, std::string label, std::string id = {}) { return AccessNode(role, std::move(label), std::move(id)); }

// A focusable Button whose only action is `action`; `description` carries hints such as the
// keyboard shortcut and stays empty when not given.
AccessNode button(std::string label, std::string action, std::string description = {}) {
    AccessNode n(Role::Button, std::move(label));
    n.actions = {std::move(action)};
    n.description = std::move(description);
    n.states.focusable = true;
    return n;
}

}  // namespace

// While the connection form is open its tree is returned in place of the whole workspace, so
// nothing behind the form is exposed. Otherwise the window holds the navigator, the workspace (tab
// list and panel), the status line, and the toggle and confirmation dialog when they are present.
// Rects come from `hits` and `regions` as the last draw left them.
std::optional<AccessNode> DbClientApp::accessibility() const {
    if (connection_form.open) return connection_form.accessibility();

    // Navigator.
    std::vector<AccessNode> items;
    for (std::size_t i = 0; i < session.connections.size(); ++i) {
        const auto& c = session.connections[i];
        // The item's id, "db.connection:" plus the connection id, is also its only action, so
        // activating the item dispatches that same string.
        AccessNode item = node(Role::ListItem, c.name, "db.connection:" + c.id.to_string());
        item.description = connection_target(c);
        item.actions = {item.id};
        // `has_active()` is tested first, so `session.active` is compared with `i` only when there
        // is an active connection.
        const bool active = session.has_active() && session.active == i;
        // Selected means active and live; busy means active while the worker still has pending
        // jobs.
        item.states.selected = active && session.live;
        item.states.busy = active && session.worker.pending() > 0;
        item.states.focusable = true;
        // `hits.rows` is filled only by `draw_navigator`, so when the navigator was not drawn last
        // frame the item keeps no rect.
        for (const auto& r : hits.rows)
            if (r.index == i) item.rect = r.rect;
        // Sample connections get no remove child, matching `draw_navigator`, which never shows the
        // cross for them.
        if (!c.is_sample) {
            AccessNode remove = button("Remove " + c.name, "db.connection.remove:" + c.id.to_string());
            // `button` sets only the action, so the id is set to the same string to make the child
            // addressable.
            remove.id = "db.connection.remove:" + c.id.to_string();
            item.children.push_back(std::move(remove));
        }
        items.push_back(std::move(item));
    }
    AccessNode connections = node(Role::List, "Connections", "db.connections").with_children(std::move(items));
    AccessNode new_connection = button("New connection", "db.new-connection", "Shortcut: Control N");
    if (hits.new_connection) new_connection.rect = *hits.new_connection;
    AccessNode tree = schema_tree.accessibility(session.catalog);
    AccessNode navigator_node = node(Role::Region, "Database navigator", "db.sidebar")
                                    .with_children({std::move(connections), std::move(new_connection), std::move(tree)});
    navigator_node.rect = regions.navigator;

    // Tabs.
    static constexpr std::array<std::pair<std::string_view, WorkspaceTab>, 3> tabs = {
        {{"Query", QueryTab}, {"Data", DataTab}, {"Structure", StructureTab}}};
    std::vector<AccessNode> tab_nodes;
    std::string current_label;
    // Ids come from the lower-cased label, e.g. "Structure" gives "db.tab:structure"; the cast to
    // unsigned char keeps `tolower` defined for bytes above 127.
    for (const auto& [label, tab] : tabs) {
        std::string lower(label);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        AccessNode t = node(Role::Tab, std::string(label), "db.tab:" + lower);
        t.actions = {t.id};
        t.states.selected = session.tab == tab;
        t.states.focusable = true;
        for (const auto& h : hits.tabs)
            if (h.tab == tab) t.rect = h.rect;
        // `current_label` names the tab panel and stays empty if `session.tab` matches none of the
        // three entries.
        if (session.tab == tab) current_label = label;
        tab_nodes.push_back(std::move(t));
    }
    AccessNode tab_list = node(Role::TabList, "Workspace views", "db.tabs").with_children(std::move(tab_nodes));

    std::vector<AccessNode> panel_children;
    // With no connections the panel holds only the empty-state node, if it gives one, whatever tab
    // is current.
    if (!has_connections()) {
        if (auto e = empty_state.accessibility()) panel_children.push_back(std::move(*e));
    } else if (session.tab == QueryTab) {
        AccessNode run = button("Run query", "db.query.run", "Shortcut: Control Enter");
        // Run is reported disabled while not live or while any job is pending.
        run.states.disabled = !session.live || session.worker.pending() > 0;
        if (hits.run) run.rect = *hits.run;
        AccessNode snippets = button("SQL snippets", "db.query.snippets");
        if (hits.snippets) snippets.rect = *hits.snippets;
        panel_children.push_back(
            node(Role::Toolbar, "Query tools", "db.query-toolbar").with_children({std::move(run), std::move(snippets)}));
        AccessNode sql = node(Role::TextEditor, "SQL query");
        sql.actions = {"db.editor.sql"};
        sql.value = editor.editor.text();
        sql.states.focusable = true;
        sql.states.focused = editor.is_focused();
        sql.rect = regions.editor;
        panel_children.push_back(std::move(sql));
        if (auto d = divider.accessibility()) panel_children.push_back(std::move(*d));
        if (resize_menu.is_open())
            if (auto menu = resize_menu.accessibility()) panel_children.push_back(std::move(*menu));
        if (session.query_result) {
            AccessNode results = node(Role::Table, "Query results", "db.query-results");
            // The value is the summary from `result_summary`, not the cells.
            results.value = result_summary(*session.query_result);
            results.rect = query_grid.rect;
            panel_children.push_back(std::move(results));
        }
    } else if (session.tab == DataTab) {
        AccessNode summary = node(Role::Label, data_tab_summary());
        summary.rect = regions.toolbar;
        panel_children.push_back(std::move(summary));
    } else if (const auto* table = selected_catalog_table()) {
        AccessNode title = node(Role::Label, structure_title(*table));
        title.rect = regions.view;
        panel_children.push_back(std::move(title));
    } else {
        panel_children.push_back(node(Role::Label, "Select a table to inspect its structure."));
    }
    AccessNode panel = node(Role::TabPanel, current_label, "db.tab-panel").with_children(std::move(panel_children));
    panel.rect = regions.content;
    AccessNode workspace =
        node(Role::Region, "Database workspace", "db.workspace").with_children({std::move(tab_list), std::move(panel)});
    workspace.rect = regions.content;

    AccessNode status = node(Role::Status, status_line(), "db.status");
    std::vector<AccessNode> root_children{std::move(navigator_node), std::move(workspace), std::move(status)};
    // `hits.toggle` is set only by the draw step that paints the toggle, so the button appears
    // exactly when it was last drawn.
    if (hits.toggle) {
        AccessNode t = button("Toggle database navigator", "db.sidebar.toggle");
        t.rect = *hits.toggle;
        root_children.push_back(std::move(t));
    }
    if (pending_confirmation) {
        AccessNode dialog = node(Role::Dialog, "Run destructive statement?", "db.confirm");
        // The dialog's value is the whole pending statement, while `draw_confirmation` shows only
        // its first 220 characters.
        dialog.value = *pending_confirmation;
        root_children.push_back(std::move(dialog));
    }
    AccessNode root = node(Role::Window, "Database Client").with_children(std::move(root_children));
    root.description = "Collaborative database connections and SQL workspace";
    root.rect = bounds_;
    return root;
}

}  // namespace dbc
