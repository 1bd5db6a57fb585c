// The bus-side objects in process, without a bus: what ATK answers for a node,
// which object a node keeps across frames, and which signals a change raises.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "atspi/mirror.hpp"

using namespace vorn::ui;
using namespace vorn::ui::atspi;

namespace {

// One call to the mirror's action handler, kept so tests can check which node id and action kind
// reached the application.
struct Performed {
    std::string id;
    ActionKind kind;
};

// A focusable list item with a non-empty rect; `id` is what the mirror reports back when the item
// is acted on.
AccessNode item(const std::string& id, const std::string& label) {
    AccessNode n(Role::ListItem, label, id);
    n.rect = {0, 0, 10, 10};
    n.states.focusable = true;
    return n;
}

// The usual root: a 100×100 window named "Win" holding `kids`. The root-replacement test expects
// that name in its removal signal.
AccessNode window_with(std::vector<AccessNode> kids) {
    AccessNode w(Role::Window, "Win", "win");
    w.rect = {0, 0, 100, 100};
    return std::move(w).with_children(std::move(kids));
}

// Each test gets a fresh application object whose single child is the mirror's root, with a
// handler that logs every action and always succeeds.
class MirrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = new_application("Test");
        // Because the handler always returns true, any false from an ATK action call in these
        // tests comes from the mirror itself.
        mirror_ = std::make_unique<Mirror>(app_, [this](std::string_view id, const SemanticAction& a) {
            performed_.push_back({std::string(id), a.kind});
            return true;
        });
        set_application_child(app_, mirror_.get());
    }
    // The mirror goes first, while the application object it was given still exists; refs in
    // `held_` are dropped later, in the destructor.
    void TearDown() override {
        mirror_.reset();
        g_object_unref(app_);
    }
    // `at` throws rather than reading past the root's children when a test expects more of them
    // than exist.
    AtkObject* child(std::size_t i) const { return mirror_->root()->kids.at(i)->obj; }
    // A reference the test owns, as a client's would be.
    AtkObject* hold(AtkObject* o) { return held_.emplace_back(ATK_OBJECT(g_object_ref(o))); }
    // The state set comes back referenced, so it is released before the answer is returned.
    static bool has_state(AtkObject* o, AtkStateType s) {
        AtkStateSet* set = atk_object_ref_state_set(o);
        const bool on = atk_state_set_contains_state(set, s);
        g_object_unref(set);
        return on;
    }
    // Reads the whole text, from offset 0 to -1; "<null>" keeps a null result distinct from an
    // empty string.
    static std::string text(AtkObject* o) {
        gchar* t = atk_text_get_text(ATK_TEXT(o), 0, -1);
        std::string out = t ? t : "<null>";
        g_free(t);
        return out;
    }
    // gtest runs this after TearDown, so held objects outlive the mirror, as a client's references
    // would, which lets tests query defunct objects.
    ~MirrorTest() override {
        for (AtkObject* o : held_) g_object_unref(o);
    }

    AtkObject* app_ = nullptr;
    std::unique_ptr<Mirror> mirror_;
    std::vector<Performed> performed_;
    std::vector<AtkObject*> held_;
};

TEST(AtspiText, MakesTextsSafeForTheBus) {
    struct Case {
        std::string in, valid, id;
    };
    const std::vector<Case> cases{
        {"plain", "plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("db.table:s\0t", 12), "db.table:s\xEF\xBF\xBDt", "db.table:s\\u0000t"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(id_attribute(c.in), c.id) << c.in;
    }
    // Byte 3 of "héllo" lies after the two-byte é, so it is character 2. An invalid byte counts as
    // one character, so byte 2 of "a\xFFb" is also character 2.
    EXPECT_EQ(char_offset("h\xC3\xA9llo", 3), 2);
    EXPECT_EQ(char_offset("a\xFF" "b", 2), 2);
}

// Three items and the window make 4 objects. The next frame keeps b and c, adds d and drops a, so
// the count stays 4 and b's object moves to index 0 with its new name.
TEST_F(MirrorTest, NodesKeepTheirObjectsAcrossFrames) {
    mirror_->update(window_with({item("a", "A"), item("b", "B"), item("c", "C")}), {});
    AtkObject* b = hold(child(1));
    AtkObject* a = hold(child(0));
    EXPECT_EQ(mirror_->object_count(), 4u);

    mirror_->update(window_with({item("b", "B two"), item("c", "C"), item("d", "D")}), {});
    EXPECT_EQ(child(0), b);
    EXPECT_STREQ(atk_object_get_name(b), "B two");
    EXPECT_EQ(atk_object_get_index_in_parent(b), 0);
    EXPECT_EQ(mirror_->object_count(), 4u);

    // The vanished node answers nothing and says so.
    EXPECT_TRUE(has_state(a, ATK_STATE_DEFUNCT));
    // A defunct object gives empty answers to name, children, parent and attribute queries instead
    // of reaching the node that has gone.
    EXPECT_EQ(atk_object_get_name(a), nullptr);
    EXPECT_EQ(atk_object_get_n_accessible_children(a), 0);
    EXPECT_EQ(atk_object_get_parent(a), nullptr);
    EXPECT_EQ(atk_object_get_attributes(a), nullptr);
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(a)), 0);
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(a), 0));
    EXPECT_FALSE(atk_component_grab_focus(ATK_COMPONENT(a)));
    // Neither the action nor the focus request on the defunct object reached the handler.
    EXPECT_TRUE(performed_.empty());
}

// Two items share the id "dup" and two labels have no id. An identical second frame must hand back
// the same object at each position.
TEST_F(MirrorTest, SameIdsAndIdlessSiblingsEachKeepAnObject) {
    AccessNode plain(Role::Label, "x");
    mirror_->update(window_with({item("dup", "one"), item("dup", "two"), plain, plain}), {});
    ASSERT_EQ(mirror_->root()->kids.size(), 4u);
    AtkObject* second = hold(child(1));
    AtkObject* third = hold(child(2));
    mirror_->update(window_with({item("dup", "one"), item("dup", "two"), plain, plain}), {});
    EXPECT_EQ(child(1), second);
    EXPECT_EQ(child(2), third);
}

// Giving the separator a value changes which interfaces it needs, so the node gets a new object
// and the old one turns defunct.
TEST_F(MirrorTest, AValueAppearingGivesTheNodeANewObject) {
    AccessNode sep(Role::Separator, "Height", "div");
    mirror_->update(window_with({sep}), {});
    AtkObject* before = hold(child(0));
    EXPECT_FALSE(ATK_IS_VALUE(before));
    sep.value = "Automatic, 240 pixels";
    mirror_->update(window_with({sep}), {});
    ASSERT_TRUE(ATK_IS_VALUE(child(0)));
    EXPECT_TRUE(has_state(before, ATK_STATE_DEFUNCT));
    GValue v = G_VALUE_INIT;
    // `atk_value_get_current_value` is deprecated in ATK; the warning is silenced so the old call
    // path stays covered.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    atk_value_get_current_value(ATK_VALUE(child(0)), &v);
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_EQ(g_value_get_double(&v), 240.0);
    g_value_unset(&v);
    AtkAttributeSet* attrs = atk_object_get_attributes(child(0));
    std::string valuetext;
    for (GSList* l = attrs; l; l = l->next) {
        auto* a = static_cast<AtkAttribute*>(l->data);
        if (std::string(a->name) == "valuetext") valuetext = a->value;
    }
    atk_attribute_set_free(attrs);
    EXPECT_EQ(valuetext, "Automatic, 240 pixels");
}

// A button without an id activates its action id. A focusable tab with an id offers "activate" and
// then "focus", and index 2 is out of range.
TEST_F(MirrorTest, ActionsReachTheHandlerUnlessDisabled) {
    AccessNode run(Role::Button, "Run query");
    run.actions = {"db.query.run"};
    AccessNode tab(Role::Tab, "Data", "db.tab:data");
    tab.states.focusable = true;
    mirror_->update(window_with({run, tab}), {});
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(child(0)), 0));
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(child(1)), 0), "activate");
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(child(1)), 1), "focus");
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(child(1)), 1));
    EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(child(1))));
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(child(1)), 2));
    // Three calls reached the handler: the button's activate, the tab's focus action, and the
    // tab's grab_focus, which also arrives as Focus.
    ASSERT_EQ(performed_.size(), 3u);
    EXPECT_EQ(performed_[0].id, "db.query.run");
    EXPECT_EQ(performed_[0].kind, ActionKind::Activate);
    EXPECT_EQ(performed_[1].id, "db.tab:data");
    EXPECT_EQ(performed_[1].kind, ActionKind::Focus);

    // Once the button is disabled, activating it fails before the handler is called, and it loses
    // the ENABLED state.
    run.states.disabled = true;
    mirror_->update(window_with({run, tab}), {});
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(child(0)), 0));
    EXPECT_FALSE(has_state(child(0), ATK_STATE_ENABLED));
    EXPECT_EQ(performed_.size(), 3u);
}

// Protected text maps to the password role and hides everything: empty text, no selection, caret 0
// and no value interface, whatever value and caret the node carries.
TEST_F(MirrorTest, APasswordFieldNeverHandsOutItsText) {
    // Even a producer that leaves the value in place exposes nothing.
    AccessNode secret(Role::TextInput, "Password", "pw");
    secret.value = "hunter2";
    secret.states.protected_text = true;
    secret.text_caret = AccessNode::TextCaret{3, 1};
    mirror_->update(window_with({secret}), {});
    AtkObject* o = child(0);
    EXPECT_EQ(atk_object_get_role(o), ATK_ROLE_PASSWORD_TEXT);
    EXPECT_EQ(text(o), "");
    EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(o)), 0);
    EXPECT_EQ(atk_text_get_n_selections(ATK_TEXT(o)), 0);
    EXPECT_EQ(atk_text_get_caret_offset(ATK_TEXT(o)), 0);
    EXPECT_FALSE(ATK_IS_VALUE(o));
    gint s = 0, e = 0;
    EXPECT_EQ(atk_text_get_string_at_offset(ATK_TEXT(o), 0, ATK_TEXT_GRANULARITY_LINE, &s, &e), nullptr);
}

// The node gives caret and anchor as byte offsets, while ATK expects character offsets. In "€1 €2"
// each € takes 3 bytes, so byte 4 is character 2. An empty selection reads as 0,0, and an offset
// past the end is clamped: 99 in "abc" becomes 3.
TEST_F(MirrorTest, CaretAndSelectionCountCharacters) {
    struct Case {
        std::string text;
        std::size_t caret, anchor;  // bytes
        gint want_caret, want_start, want_end;
    };
    const std::vector<Case> cases{
        {"Ada Lovelace", 8, 3, 8, 3, 8},
        {"\xE2\x82\xAC" "1 \xE2\x82\xAC" "2", 4, 0, 2, 0, 2},
        {"\xE2\x82\xAC", 2, 2, 1, 0, 0},  // inside a character: kept within the text
        {"abc", 99, 99, 3, 0, 0},
    };
    for (const auto& c : cases) {
        AccessNode in(Role::TextInput, "Field", "f");
        in.value = c.text;
        in.text_caret = AccessNode::TextCaret{c.caret, c.anchor};
        mirror_->update(window_with({in}), {});
        AtkText* t = ATK_TEXT(child(0));
        EXPECT_EQ(atk_text_get_caret_offset(t), c.want_caret) << c.text;
        gint start = -1, end = -1;
        g_free(atk_text_get_selection(t, 0, &start, &end));
        EXPECT_EQ(std::pair(start, end), std::pair(c.want_start, c.want_end)) << c.text;
    }
}

// One text signal as received; `len` and `pos` are in characters while `text` holds the UTF-8
// bytes.
struct TextEvent {
    std::string what;
    int pos, len;
    std::string text;
};

// Each handler appends to the vector passed as the signal's user data.
void on_insert(AtkText*, gint pos, gint len, gchar* t, gpointer log) {
    static_cast<std::vector<TextEvent>*>(log)->push_back({"insert", pos, len, t});
}
void on_remove(AtkText*, gint pos, gint len, gchar* t, gpointer log) {
    static_cast<std::vector<TextEvent>*>(log)->push_back({"remove", pos, len, t});
}
void on_caret(AtkText*, gint pos, gpointer log) { static_cast<std::vector<TextEvent>*>(log)->push_back({"caret", pos, 0, ""}); }

// A value change is sent as at most one removal and then one insertion, covering the part that
// differs, followed by a caret move. With no caret set, the caret lands at the end of the new
// text: "abXc" ends the caret at 4. Replacing é with "èb" removes 1 character and inserts 2 at
// position 1.
TEST_F(MirrorTest, TextChangesBecomeOneRemovalAndOneInsertion) {
    struct Case {
        std::string before, after;
        std::vector<TextEvent> events;
    };
    const std::vector<Case> cases{
        {"abc", "abXc", {{"insert", 2, 1, "X"}, {"caret", 4, 0, ""}}},
        {"abXc", "abc", {{"remove", 2, 1, "X"}, {"caret", 3, 0, ""}}},
        {"a\xC3\xA9", "a\xC3\xA8" "b", {{"remove", 1, 1, "\xC3\xA9"}, {"insert", 1, 2, "\xC3\xA8" "b"}, {"caret", 3, 0, ""}}},
        {"same", "same", {}},
        {"x", "", {{"remove", 0, 1, "x"}, {"caret", 0, 0, ""}}},
    };
    for (const auto& c : cases) {
        AccessNode ed(Role::TextEditor, "SQL query");
        ed.value = c.before;
        mirror_->update(window_with({ed}), {});
        AtkObject* o = child(0);
        std::vector<TextEvent> log;
        g_signal_connect(o, "text-insert", G_CALLBACK(on_insert), &log);
        g_signal_connect(o, "text-remove", G_CALLBACK(on_remove), &log);
        g_signal_connect(o, "text-caret-moved", G_CALLBACK(on_caret), &log);
        ed.value = c.after;
        mirror_->update(window_with({ed}), {});
        // Disconnected before `log` goes out of scope, since the object lives on into later cases.
        g_signal_handlers_disconnect_by_data(o, &log);
        ASSERT_EQ(log.size(), c.events.size()) << c.before << " → " << c.after;
        for (std::size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].what, c.events[i].what);
            EXPECT_EQ(log[i].pos, c.events[i].pos);
            EXPECT_EQ(log[i].len, c.events[i].len);
            EXPECT_EQ(log[i].text, c.events[i].text);
        }
        // The object's text afterwards matches the cleaned new value.
        EXPECT_EQ(text(o), valid_utf8(c.after));
    }
}

// Logs "+name" or "-name" for changes of the focused state only, ignoring other state changes.
void on_state(AtkObject* o, gchar* name, gboolean on, gpointer log) {
    if (std::string(name) == "focused") {
        static_cast<std::vector<std::string>*>(log)->push_back(std::string(on ? "+" : "-") + atk_object_get_name(o));
    }
}

// Moving focus from A to B must clear A before setting B. A repeated identical frame raises no
// further signals.
TEST_F(MirrorTest, FocusLeavesBeforeItArrives) {
    auto tree = [](const char* focused) {
        AccessNode a = item("a", "A"), b = item("b", "B");
        a.states.focused = std::string(focused) == "a";
        b.states.focused = std::string(focused) == "b";
        return window_with({a, b});
    };
    mirror_->update(tree("a"), {});
    std::vector<std::string> log;
    for (std::size_t i = 0; i < 2; ++i) g_signal_connect(child(i), "state-change", G_CALLBACK(on_state), &log);
    mirror_->update(tree("b"), {});
    mirror_->update(tree("b"), {});
    EXPECT_EQ(log, (std::vector<std::string>{"-A", "+B"}));
    for (std::size_t i = 0; i < 2; ++i) g_signal_handlers_disconnect_by_data(child(i), &log);
}

// The rect holds corners, so {10,20,30,60} is 20×40. At scale 2 this becomes 20,40 and 40×80 in
// the window, and the origin (100,50) moves it to 120,90 on screen. `place` applies a new origin
// and scale to the existing objects and clears the root's ACTIVE state.
TEST_F(MirrorTest, ExtentsFollowTheWindowAndItsScale) {
    AccessNode a = item("a", "A");
    a.rect = {10, 20, 30, 60};
    mirror_->update(window_with({a}), {{100, 50}, 2.0, true});
    gint x, y, w, h;
    atk_component_get_extents(ATK_COMPONENT(child(0)), &x, &y, &w, &h, ATK_XY_SCREEN);
    EXPECT_EQ((std::vector<gint>{x, y, w, h}), (std::vector<gint>{120, 90, 40, 80}));
    atk_component_get_extents(ATK_COMPONENT(child(0)), &x, &y, &w, &h, ATK_XY_WINDOW);
    EXPECT_EQ((std::vector<gint>{x, y, w, h}), (std::vector<gint>{20, 40, 40, 80}));
    mirror_->place({{300, 0}, 1.0, false});  // moved without a new frame
    atk_component_get_extents(ATK_COMPONENT(child(0)), &x, &y, &w, &h, ATK_XY_SCREEN);
    EXPECT_EQ((std::vector<gint>{x, y, w, h}), (std::vector<gint>{310, 20, 20, 40}));
    EXPECT_FALSE(has_state(mirror_->root()->obj, ATK_STATE_ACTIVE));
}

}  // namespace

namespace {

// Logs "index:name" of the child added to or removed from the application.
void on_children(AtkObject*, guint index, gpointer child, gpointer log) {
    static_cast<std::vector<std::string>*>(log)->push_back(fmt::format("{}:{}", index, atk_object_get_name(ATK_OBJECT(child))));
}

// A dialog root cannot reuse the window's object. The application reports the old root removed at
// 0 and then the new one added at 0, and only that one object remains.
TEST_F(MirrorTest, ANewKindOfRootReplacesTheWindowWhole) {
    mirror_->update(window_with({item("a", "A")}), {});
    AtkObject* old_root = hold(mirror_->root()->obj);
    std::vector<std::string> log;
    g_signal_connect(app_, "children-changed::remove", G_CALLBACK(on_children), &log);
    g_signal_connect(app_, "children-changed::add", G_CALLBACK(on_children), &log);
    AccessNode form(Role::Dialog, "New connection", "form");
    mirror_->update(form, {});
    g_signal_handlers_disconnect_by_data(app_, &log);
    EXPECT_EQ(log, (std::vector<std::string>{"0:Win", "0:New connection"}));
    EXPECT_TRUE(has_state(old_root, ATK_STATE_DEFUNCT));
    EXPECT_EQ(atk_object_get_role(mirror_->root()->obj), ATK_ROLE_DIALOG);
    EXPECT_EQ(mirror_->object_count(), 1u);
}

}  // namespace
