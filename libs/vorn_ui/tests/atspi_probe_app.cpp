// A small window for the desktop-accessibility tests: a tree with every kind of node
// the bridge maps, and actions that change it, so a client sees the changes as events.
// Prints "ready" once the first frame is drawn.
#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "vorn_ui/launch.hpp"
#include "vorn_ui/text_input.hpp"
#include "vorn_ui/widget.hpp"

using namespace vorn::ui;

namespace {

// A node with a role, label, id and corner rect; an empty id leaves the node idless.
AccessNode node(Role role, std::string label, std::string id, Rect rect) {
    AccessNode n(role, std::move(label), std::move(id));
    n.rect = rect;
    return n;
}

// An idless button whose single action id is what a click reports to `perform_semantic_action`.
AccessNode button(std::string label, std::string action, Rect rect) {
    AccessNode n = node(Role::Button, std::move(label), {}, rect);
    n.actions = {std::move(action)};
    return n;
}

// The probe rebuilds its whole tree from its fields on every `accessibility` call.
// `perform_semantic_action` changes those fields, so the next frame's tree differs and the bridge
// has changes to signal.
class A11yProbe final : public Widget {
public:
    A11yProbe() {
        name_.set_label("Name");
        name_.set_caret(3);
        name_.set_caret(8, true);  // "Love" selected, caret after it
        secret_.set_label("Password");
        secret_.set_password(true);
    }

    std::string_view type_label() const override { return "A11yProbe"; }

    std::optional<AccessNode> accessibility() const override {
        // Item i spans y from 40+30i to 66+30i, so item 1 covers 70–96 and item 3 covers 130–156
        // inside the list.
        const double w = bounds_.width(), h = bounds_.height();
        AccessNode win = node(Role::Window, "A11y Probe", "probe.window", {0, 0, w, h});
        win.description = "Accessibility test window";

        std::vector<AccessNode> items;
        for (int i = 1; i <= items_; ++i) {
            const std::string id = fmt::format("probe.item:{}", i);
            AccessNode item = node(Role::ListItem, fmt::format("Item {}", i), id, {8, 40.0 + 30 * i, 192, 66.0 + 30 * i});
            item.states.focusable = true;
            item.states.selected = i == selected_;
            item.states.focused = focused_ == id;
            items.push_back(std::move(item));
        }
        AccessNode list = node(Role::List, "Items", "probe.list", {0, 40, 200, 400}).with_children(std::move(items));
        AccessNode nav = node(Role::Region, "Navigator", "probe.nav", {0, 0, 200, h})
                             .with_children({std::move(list), button("Remove last item", "probe.remove", {8, 410, 192, 430}),
                                             button("Add item", "probe.add", {8, 440, 192, 460})});

        // It carries the real "probe.add" action but is disabled, so a working bridge must refuse
        // to activate it and the item count stays unchanged.
        AccessNode disabled = button("Disabled thing", "probe.add", {220, 10, 320, 30});
        disabled.id = "probe.disabled";
        disabled.states.disabled = true;

        // The text inputs supply their own nodes, with id, value, caret and password state; only
        // the rect is set here.
        AccessNode name = *name_.accessibility();
        name.rect = {220, 40, 420, 64};
        AccessNode secret = *secret_.accessibility();
        secret.rect = {220, 70, 420, 94};

        AccessNode editor = node(Role::TextEditor, "SQL query", {}, {220, 100, 620, 200});
        editor.actions = {"probe.editor"};
        editor.value = editor_;
        // Caret and anchor are equal, so the editor never has a selection.
        editor.text_caret = AccessNode::TextCaret{editor_caret_, editor_caret_};
        editor.states.focusable = true;
        editor.states.focused = focused_ == "probe.editor";

        AccessNode divider = node(Role::Separator, "Query editor height", "probe.divider", {220, 200, 620, 210});
        divider.value = divider_;
        divider.actions = {"probe.divider"};

        std::vector<AccessNode> rows;
        // When grown, the grid holds 1000 one-pixel rows of 9 labelled cells: 10,000 nodes in
        // total with the rows.
        if (big_) {
            for (int r = 0; r < 1000; ++r) {
                std::vector<AccessNode> cells;
                for (int c = 0; c < 9; ++c) {
                    cells.push_back(node(Role::Label, fmt::format("cell {},{}", r, c), fmt::format("probe.cell:{}:{}", r, c),
                                         {220.0 + 40 * c, 300.0 + r, 258.0 + 40 * c, 301.0 + r}));
                }
                rows.push_back(node(Role::Group, fmt::format("row {}", r), {}, {220, 300.0 + r, 620, 301.0 + r})
                                   .with_children(std::move(cells)));
            }
        }
        AccessNode grid = node(Role::Table, "Big grid", "probe.grid", {220, 300, 620, 440}).with_children(std::move(rows));

        // The two Label nodes carry invalid UTF-8 in a label and a NUL inside an id. The explicit
        // length 22 keeps the NUL and the text after it in the string.
        win.children = {std::move(nav),
                        std::move(disabled),
                        std::move(name),
                        std::move(secret),
                        std::move(editor),
                        button("Type into the editor", "probe.type", {220, 215, 420, 235}),
                        std::move(divider),
                        node(Role::Label, "bad \xff\xfe label", "probe.bad-utf8", {220, 240, 420, 256}),
                        node(Role::Label, "Named with a NUL", std::string("probe.table:main\0items", 22), {220, 260, 420, 276}),
                        button("Grow", "probe.grow", {440, 240, 520, 260}),
                        std::move(grid),
                        node(Role::Status, status_, "probe.status", {0, h - 20, w, h})};
        return win;
    }

    // Returns false for unknown ids, for removing when no items remain, for item ids out of range,
    // and for activating the text fields, which only accept Focus.
    bool perform_semantic_action(std::string_view id, const SemanticAction& action) override {
        const bool focus = action.kind == ActionKind::Focus;
        if (id == "probe.remove" && items_ > 0) {
            status_ = fmt::format("Removed item {}", items_--);
        } else if (id == "probe.add") {
            status_ = fmt::format("Added item {}", ++items_);
        } else if (id.starts_with("probe.item:")) {
            // substr(11) skips the "probe.item:" prefix. atoi gives 0 for a non-number, which the
            // range check rejects.
            const int i = std::atoi(std::string(id.substr(11)).c_str());
            if (i < 1 || i > items_) return false;
            if (focus) move_focus(std::string(id));
            else selected_ = i;
            status_ = fmt::format("{} item {}", focus ? "Focused" : "Selected", i);
        } else if ((id == "probe.name" || id == "probe.secret" || id == "probe.editor") && focus) {
            move_focus(std::string(id));
        } else if (id == "probe.type") {
            editor_ += " LIMIT 5";
            // The caret is a byte offset at the end of the appended text, which the bridge
            // converts to characters.
            editor_caret_ = editor_.size();
        } else if (id == "probe.divider") {
            divider_ = "Manual, 300 pixels";
        } else if (id == "probe.grow") {
            big_ = !big_;
        } else {
            return false;
        }
        return true;
    }

private:
    // Keeps the text inputs' own focus flags in line with `focused_`, since their nodes report
    // focus themselves.
    void move_focus(std::string id) {
        focused_ = std::move(id);
        name_.set_focused(focused_ == "probe.name");
        secret_.set_focused(focused_ == "probe.secret");
    }

    // Each input is built with its node id and its starting text.
    TextInput name_{"probe.name", "Ada Lovelace"};
    TextInput secret_{"probe.secret", "hunter2"};
    int items_ = 3;
    int selected_ = 1;
    std::string focused_;
    std::string status_ = "Ready";
    std::string editor_ = "SELECT name\nFROM tracks;";
    std::size_t editor_caret_ = 7;
    std::string divider_ = "Automatic, 240 pixels";
    bool big_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    AppDescription d;
    d.id = "A11y Probe";
    d.root_factory = [] { return std::make_unique<A11yProbe>(); };
    d.default_size = [] { return WindowSize{640, 480}; };
    // Prints "ready" before the first frame only; the flush makes sure a test reading through a
    // pipe sees it without waiting for the buffer to fill.
    d.before_frame = [announced = false](Widget&) mutable {
        if (announced) return;
        announced = true;
        std::printf("ready\n");
        std::fflush(stdout);
    };
    run_or_exit(std::move(d), argc, argv);
}
