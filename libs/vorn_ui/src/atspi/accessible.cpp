// The ATK object types behind the published nodes. Every answer reads the node's
// record; once a node is gone its object has no record and every answer fails.
#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "atspi/mirror.hpp"

namespace vorn::ui::atspi {
namespace {

// Several roles share an ATK role: Generic and TabPanel both become a panel, Group and RadioGroup
// both become a grouping. A text input flagged as protected becomes password text. Values outside
// the enum reach the final return and also become a panel.
AtkRole atk_role(const AccessNode& n) {
    switch (n.role) {
        case Role::Generic: return ATK_ROLE_PANEL;
        case Role::Window: return ATK_ROLE_FRAME;
        case Role::Region: return ATK_ROLE_LANDMARK;
        case Role::Group: return ATK_ROLE_GROUPING;
        case Role::Dialog: return ATK_ROLE_DIALOG;
        case Role::List: return ATK_ROLE_LIST;
        case Role::ListItem: return ATK_ROLE_LIST_ITEM;
        case Role::Tree: return ATK_ROLE_TREE;
        case Role::TreeItem: return ATK_ROLE_TREE_ITEM;
        case Role::TabList: return ATK_ROLE_PAGE_TAB_LIST;
        case Role::Tab: return ATK_ROLE_PAGE_TAB;
        case Role::TabPanel: return ATK_ROLE_PANEL;
        case Role::Toolbar: return ATK_ROLE_TOOL_BAR;
        case Role::Button: return ATK_ROLE_PUSH_BUTTON;
        case Role::TextInput: return n.states.protected_text ? ATK_ROLE_PASSWORD_TEXT : ATK_ROLE_ENTRY;
        case Role::TextEditor: return ATK_ROLE_TEXT;
        case Role::Separator: return ATK_ROLE_SEPARATOR;
        case Role::Table: return ATK_ROLE_TABLE;
        case Role::Status: return ATK_ROLE_STATUSBAR;
        case Role::Menu: return ATK_ROLE_MENU;
        case Role::MenuItem: return ATK_ROLE_MENU_ITEM;
        case Role::RadioGroup: return ATK_ROLE_GROUPING;
        case Role::RadioButton: return ATK_ROLE_RADIO_BUTTON;
        case Role::Label: return ATK_ROLE_LABEL;
        case Role::CheckBox: return ATK_ROLE_CHECK_BOX;
        case Role::Tooltip: return ATK_ROLE_TOOL_TIP;
    }
    return ATK_ROLE_PANEL;
}

// Roles whose node id is itself something to activate when no action id is given.
bool activates_by_id(Role r) {
    switch (r) {
        case Role::Tab: case Role::ListItem: case Role::TreeItem: case Role::MenuItem: case Role::Button:
        case Role::RadioButton: case Role::CheckBox: return true;
        default: return false;
    }
}

}  // namespace

// Builds the node's ATK action slots. Each slot holds a name, its target, a valid-UTF-8 copy of
// the target, and a kind. The first explicit action is always named "activate" and later ones are
// named by their own ids, so ATK clients find the main action under the usual name.
std::vector<ActionSlot> actions_for(const AccessNode& n) {
    std::vector<ActionSlot> out;
    auto add = [&](std::string name, const std::string& target, ActionKind kind) {
        out.push_back({std::move(name), target, valid_utf8(target), kind});
    };
    for (std::size_t i = 0; i < n.actions.size(); ++i) {
        add(i == 0 ? std::string("activate") : valid_utf8(n.actions[i]), n.actions[i], ActionKind::Activate);
    }
    // The node's own target is its id, else its first action id. With neither, no focus, expand or
    // collapse slot can be added. Example: a focusable, collapsed tree item with id "t1" and no
    // actions gets activate, focus and expand, all aimed at "t1".
    const std::string* own = !n.id.empty() ? &n.id : !n.actions.empty() ? &n.actions.front() : nullptr;
    if (!own) return out;
    // Only added when there are no explicit actions, so "activate" never appears twice.
    if (n.actions.empty() && activates_by_id(n.role)) add("activate", *own, ActionKind::Activate);
    if (n.states.focusable) add("focus", *own, ActionKind::Focus);
    if (n.states.collapsed) add("expand", *own, ActionKind::Expand);
    if (n.states.expanded) add("collapse", *own, ActionKind::Collapse);
    return out;
}

}  // namespace vorn::ui::atspi

using vorn::ui::Point;
using vorn::ui::Rect;
using vorn::ui::SemanticAction;
using vorn::ui::atspi::Kind;
using vorn::ui::atspi::Mirror;
using vorn::ui::atspi::Rec;

// ---- object types ---------------------------------------------------------------

extern "C" {

// Instance layout for every node object. The ATK parent comes first, so a pointer to any of the
// subclasses below can be read as a VornAccessible. rec is null once the node is detached.
struct VornAccessible {
    AtkObject parent;
    Rec* rec;
};
struct VornAccessibleClass {
    AtkObjectClass parent_class;
};
struct VornTextAccessible {
    VornAccessible parent;
};
struct VornTextAccessibleClass {
    VornAccessibleClass parent_class;
};
struct VornValueAccessible {
    VornAccessible parent;
};
struct VornValueAccessibleClass {
    VornAccessibleClass parent_class;
};
struct VornWindowAccessible {
    VornAccessible parent;
};
struct VornWindowAccessibleClass {
    VornAccessibleClass parent_class;
};
// The application object at the top of the tree. It holds the mirror rather than a record, and it
// reaches the root node through it.
struct VornApplication {
    AtkObject parent;
    Mirror* mirror;
};
struct VornApplicationClass {
    AtkObjectClass parent_class;
};

}  // extern "C"

namespace {

// Declared before the type macros below, which name them when registering the interfaces.
void component_init(AtkComponentIface* iface);
void action_init(AtkActionIface* iface);
void text_init(AtkTextIface* iface);
void value_init(AtkValueIface* iface);
// The window type implements no methods of its own; registering the interface is enough for the
// object to be presented as a window.
void window_init(AtkWindowIface*) {}

}  // namespace

// The base type implements component and action. The text, value and window subtypes each add one
// interface, and inherit everything else from the base. The application derives straight from
// AtkObject and implements none of these interfaces.
G_DEFINE_TYPE_WITH_CODE(VornAccessible, vorn_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, action_init))
G_DEFINE_TYPE_WITH_CODE(VornTextAccessible, vorn_text_accessible, vorn_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, text_init))
G_DEFINE_TYPE_WITH_CODE(VornValueAccessible, vorn_value_accessible, vorn_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, value_init))
G_DEFINE_TYPE_WITH_CODE(VornWindowAccessible, vorn_window_accessible, vorn_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, window_init))
G_DEFINE_TYPE(VornApplication, vorn_application, ATK_TYPE_OBJECT)

namespace {

// The cast holds for the base and its three subtypes, since each starts with a VornAccessible. It
// must not be used on the application object, whose second field is a Mirror pointer.
Rec* rec_of(gpointer obj) { return reinterpret_cast<VornAccessible*>(obj)->rec; }

// ---- AtkObject ---------------------------------------------------------------------

const gchar* acc_get_name(AtkObject* obj) {
    // A detached node reports no name (null), while a live node with an empty name reports "".
    const Rec* r = rec_of(obj);
    return r ? r->name.c_str() : nullptr;
}

const gchar* acc_get_description(AtkObject* obj) {
    const Rec* r = rec_of(obj);
    // An empty description is reported as none rather than as "".
    return r && !r->description.empty() ? r->description.c_str() : nullptr;
}

AtkObject* acc_get_parent(AtkObject* obj) {
    const Rec* r = rec_of(obj);
    if (!r) return nullptr;
    // The top record has no parent record, so its parent is the application object. This links the
    // node tree to the application.
    return r->parent ? r->parent->obj : r->mirror->app();
}

gint acc_get_n_children(AtkObject* obj) {
    const Rec* r = rec_of(obj);
    return r ? static_cast<gint>(r->kids.size()) : 0;
}

// Returns a new reference that the ATK caller releases. An index out of range, or a detached node,
// yields null.
AtkObject* acc_ref_child(AtkObject* obj, gint i) {
    const Rec* r = rec_of(obj);
    if (!r || i < 0 || static_cast<std::size_t>(i) >= r->kids.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(r->kids[static_cast<std::size_t>(i)]->obj));
}

// -1 tells ATK the detached node has no place in a parent.
gint acc_get_index_in_parent(AtkObject* obj) {
    const Rec* r = rec_of(obj);
    return r ? static_cast<gint>(r->index) : -1;
}

// A node with zero width or height is visible but not showing.
bool showing(const Rec& r) { return r.node.rect.width() > 0 && r.node.rect.height() > 0; }

// Builds a fresh set on each call, and ATK owns the set it gets. A detached node reports only
// DEFUNCT, so clients can tell it is gone.
AtkStateSet* acc_ref_state_set(AtkObject* obj) {
    AtkStateSet* set = atk_state_set_new();
    const Rec* r = rec_of(obj);
    if (!r) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    const auto& s = r->node.states;
    if (!s.disabled) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    // Every live node is VISIBLE. Whether it is on screen is expressed through SHOWING alone.
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (showing(*r)) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    if (s.focusable) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (s.focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    switch (r->node.role) {
        case vorn::ui::Role::Tab: case vorn::ui::Role::ListItem: case vorn::ui::Role::TreeItem:
        case vorn::ui::Role::MenuItem: case vorn::ui::Role::RadioButton:
            atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
            break;
        default: break;
    }
    if (s.selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
    if (s.busy) atk_state_set_add_state(set, ATK_STATE_BUSY);
    if (s.checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
    // Either flag marks the node expandable. Only expanded adds EXPANDED, so a collapsed node is
    // expandable but not expanded.
    if (s.expanded || s.collapsed) atk_state_set_add_state(set, ATK_STATE_EXPANDABLE);
    if (s.expanded) atk_state_set_add_state(set, ATK_STATE_EXPANDED);
    // Password fields get the same editable and line states as text fields, even though their text
    // is hidden. Only a TextEditor is multi-line.
    if (r->kind == Kind::Text || r->kind == Kind::Password) {
        if (!s.disabled) atk_state_set_add_state(set, ATK_STATE_EDITABLE);
        atk_state_set_add_state(set, r->node.role == vorn::ui::Role::TextEditor ? ATK_STATE_MULTI_LINE
                                                                                : ATK_STATE_SINGLE_LINE);
    }
    // The window node is ACTIVE only while the mirror's placement reports the window as active.
    if (r->kind == Kind::Window && r->mirror->placement().active) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
    return set;
}

// Allocated with GLib because ATK frees attribute sets with g_free. Appending walks the list,
// which is fine for the one or two attributes used here.
AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, const std::string& value) {
    auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    a->name = g_strdup(name);
    a->value = g_strdup(value.c_str());
    return g_slist_append(set, a);
}

// A node gets an "id" attribute when its id attribute is non-empty. A Value node also carries its
// text as "valuetext", which is the only way its text is exposed.
AtkAttributeSet* acc_get_attributes(AtkObject* obj) {
    const Rec* r = rec_of(obj);
    if (!r) return nullptr;
    AtkAttributeSet* set = nullptr;
    if (!r->id_attr.empty()) set = add_attribute(set, "id", r->id_attr);
    if (r->kind == Kind::Value) set = add_attribute(set, "valuetext", r->text);
    return set;
}

// ---- AtkComponent ------------------------------------------------------------------

// The node's rectangle in the requested coordinates; false when it is gone.
bool extents(const Rec* r, AtkCoordType coords, double& x, double& y, double& w, double& h) {
    if (!r) return false;
    const auto& p = r->mirror->placement();
    const Rect& rc = r->node.rect;
    x = rc.x0 * p.scale;
    y = rc.y0 * p.scale;
    w = rc.width() * p.scale;
    h = rc.height() * p.scale;
    if (coords == ATK_XY_SCREEN) {
        x += p.origin.x;
        y += p.origin.y;
    } else if (coords == ATK_XY_PARENT && r->parent) {
        x -= r->parent->node.rect.x0 * p.scale;
        y -= r->parent->node.rect.y0 * p.scale;
    }
    return true;
}

// Non-finite values become 0. Clamping to ±1e9 keeps the rounded result within gint.
gint to_int(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<gint>(std::lround(std::clamp(v, -1e9, 1e9)));
}

void comp_get_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    // The -1 starting values are what a detached node reports, since extents() leaves them
    // untouched.
    double fx = -1, fy = -1, fw = -1, fh = -1;
    extents(rec_of(c), coords, fx, fy, fw, fh);
    if (x) *x = to_int(fx);
    if (y) *y = to_int(fy);
    if (w) *w = to_int(fw);
    if (h) *h = to_int(fh);
}

// Half-open test: a point on the right or bottom edge is outside.
bool contains(const Rec* r, AtkCoordType coords, gint px, gint py) {
    double x, y, w, h;
    if (!extents(r, coords, x, y, w, h)) return false;
    return px >= x && py >= y && px < x + w && py < y + h;
}

// The deepest node under the point, last child first (drawn on top).
const Rec* hit(const Rec* r, AtkCoordType coords, gint px, gint py) {
    for (auto it = r->kids.rbegin(); it != r->kids.rend(); ++it) {
        const Rec* k = it->get();
        if (const Rec* deeper = hit(k, coords, px, py)) return deeper;
        if (contains(k, coords, px, py)) return k;
    }
    return nullptr;
}

AtkObject* comp_ref_accessible_at_point(AtkComponent* c, gint x, gint y, AtkCoordType coords) {
    const Rec* r = rec_of(c);
    if (!r) return nullptr;
    const Rec* found = hit(r, coords, x, y);
    return found ? ATK_OBJECT(g_object_ref(found->obj)) : nullptr;
}

// The node's own target for moving focus: its id, else its first action id.
const std::string* own_target(const Rec* r) {
    if (!r->node.id.empty()) return &r->node.id;
    if (!r->node.actions.empty()) return &r->node.actions.front();
    return nullptr;
}

// Only focusable nodes accept focus. The request goes to the mirror as a Focus action on the
// node's own target, and the result is whether the mirror performed it.
gboolean comp_grab_focus(AtkComponent* c) {
    const Rec* r = rec_of(c);
    if (!r || !r->node.states.focusable) return FALSE;
    const std::string* target = own_target(r);
    if (!target) return FALSE;
    const std::string id = *target;  // the handler may change what the record points into
    return r->mirror->perform(id, SemanticAction(vorn::ui::ActionKind::Focus)) ? TRUE : FALSE;
}

// Only the window kind sits on the window layer; every other node is a widget.
AtkLayer comp_get_layer(AtkComponent* c) {
    const Rec* r = rec_of(c);
    return r && r->kind == Kind::Window ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void component_init(AtkComponentIface* iface) {
    iface->get_extents = comp_get_extents;
    iface->ref_accessible_at_point = comp_ref_accessible_at_point;
    iface->grab_focus = comp_grab_focus;
    iface->get_layer = comp_get_layer;
}

// ---- AtkAction ---------------------------------------------------------------------

// The slot for action `i`, or null; ATK borrows the slot's strings until the node changes.
const vorn::ui::atspi::ActionSlot* slot(gpointer a, gint i) {
    const Rec* r = rec_of(a);
    if (!r || i < 0 || static_cast<std::size_t>(i) >= r->actions.size()) return nullptr;
    return &r->actions[static_cast<std::size_t>(i)];
}

gint act_get_n_actions(AtkAction* a) {
    const Rec* r = rec_of(a);
    return r ? static_cast<gint>(r->actions.size()) : 0;
}

// A disabled node refuses every action except Focus. The target is copied first because performing
// the action may rebuild the record's slots.
gboolean act_do_action(AtkAction* a, gint i) {
    const auto* s = slot(a, i);
    if (!s) return FALSE;
    const Rec* r = rec_of(a);
    if (r->node.states.disabled && s->kind != vorn::ui::ActionKind::Focus) return FALSE;
    const std::string target = s->target;  // the handler may lead to the slot changing
    return r->mirror->perform(target, SemanticAction(s->kind)) ? TRUE : FALSE;
}

const gchar* act_get_name(AtkAction* a, gint i) {
    const auto* s = slot(a, i);
    return s ? s->name.c_str() : nullptr;
}

const gchar* act_get_description(AtkAction* a, gint i) {
    const auto* s = slot(a, i);
    return s ? s->description.c_str() : nullptr;
}

void action_init(AtkActionIface* iface) {
    iface->get_n_actions = act_get_n_actions;
    iface->do_action = act_do_action;
    iface->get_name = act_get_name;
    iface->get_description = act_get_description;
}

// ---- AtkText -------------------------------------------------------------------------

// The exposed text: nothing at all for a password field or a vanished node.
const std::string* text_of(gpointer obj) {
    const Rec* r = rec_of(obj);
    if (!r || r->kind != Kind::Text) return nullptr;
    return &r->text;
}

// Clamps v into [0, n].
long clamp_offset(long v, long n) { return std::clamp(v, 0L, n); }

// Characters [start, end) of valid UTF-8; end -1 means the end.
gchar* slice(const std::string& s, long n, long start, long end) {
    if (end < 0 || end > n) end = n;
    start = clamp_offset(start, n);
    if (end < start) end = start;
    const gchar* b = g_utf8_offset_to_pointer(s.c_str(), start);
    const gchar* e = g_utf8_offset_to_pointer(b, end - start);
    return g_strndup(b, static_cast<gsize>(e - b));
}

// Password fields and detached nodes give an empty string rather than null, since the caller
// expects an allocated string.
gchar* txt_get_text(AtkText* t, gint start, gint end) {
    const std::string* s = text_of(t);
    if (!s) return g_strdup("");
    return slice(*s, rec_of(t)->text_chars, start, end);
}

gint txt_get_character_count(AtkText* t) {
    return text_of(t) ? static_cast<gint>(rec_of(t)->text_chars) : 0;
}

// A detached node reports -1, and a password field reports caret 0 so its cursor position stays
// hidden.
gint txt_get_caret_offset(AtkText* t) {
    return text_of(t) ? static_cast<gint>(rec_of(t)->caret) : (rec_of(t) ? 0 : -1);
}

gunichar txt_get_character_at_offset(AtkText* t, gint offset) {
    const std::string* s = text_of(t);
    if (!s || offset < 0 || offset >= rec_of(t)->text_chars) return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(s->c_str(), offset));
}

// At most one selection: the range between the anchor and the caret, whenever they differ.
gint txt_get_n_selections(AtkText* t) {
    const Rec* r = rec_of(t);
    return text_of(t) && r->caret != r->anchor ? 1 : 0;
}

gchar* txt_get_selection(AtkText* t, gint i, gint* start, gint* end) {
    const Rec* r = rec_of(t);
    if (!text_of(t) || i != 0 || r->caret == r->anchor) {
        if (start) *start = 0;
        if (end) *end = 0;
        return nullptr;
    }
    // Ordered so a selection made backwards (caret before anchor) still gives start ≤ end.
    const long a = std::min(r->caret, r->anchor), b = std::max(r->caret, r->anchor);
    if (start) *start = static_cast<gint>(a);
    if (end) *end = static_cast<gint>(b);
    return slice(r->text, r->text_chars, a, b);
}

// Start of the unit holding `offset`, by the break attribute `is_start`, and the next start.
template <typename Pred>
std::pair<long, long> unit_around(const std::vector<PangoLogAttr>& attrs, long n, long offset, Pred is_start) {
    long start = 0;
    for (long i = std::min(offset, n); i > 0; --i) {
        if (is_start(attrs[static_cast<std::size_t>(i)])) {
            start = i;
            break;
        }
    }
    long end = n;
    for (long i = start + 1; i < n; ++i) {
        if (is_start(attrs[static_cast<std::size_t>(i)])) {
            end = i;
            break;
        }
    }
    return {start, end};
}

// A line includes its closing newline, and a newline belongs to the line it ends. Example,
// "ab\ncd": offset 2 gives [0, 3) "ab\n", and offset 3 gives [3, 5) "cd".
std::pair<long, long> line_around(const std::string& s, long n, long offset) {
    long start = 0, end = n, i = 0;
    for (const char* p = s.c_str(); *p; p = g_utf8_next_char(p), ++i) {
        if (*p == '\n') {
            if (i < offset) start = i + 1;
            else {
                end = i + 1;
                break;
            }
        }
    }
    return {start, end};
}

// On failure both offsets are -1 and the result is null. Offset n is allowed and, for characters,
// gives the empty range [n, n). Paragraphs are treated as lines.
gchar* string_at(AtkText* t, AtkTextGranularity g, gint offset, gint* start_out, gint* end_out) {
    auto fail = [&]() -> gchar* {
        if (start_out) *start_out = -1;
        if (end_out) *end_out = -1;
        return nullptr;
    };
    const std::string* s = text_of(t);
    if (!s) return fail();
    const long n = rec_of(t)->text_chars;
    if (offset < 0 || offset > n) return fail();
    std::pair<long, long> range{offset, std::min<long>(offset + 1, n)};
    if (g == ATK_TEXT_GRANULARITY_LINE || g == ATK_TEXT_GRANULARITY_PARAGRAPH) {
        range = line_around(*s, n, offset);
    } else if (g == ATK_TEXT_GRANULARITY_WORD || g == ATK_TEXT_GRANULARITY_SENTENCE) {
        // pango_get_log_attrs needs one attribute per character plus one for the end position,
        // hence n + 1.
        std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(n) + 1);
        pango_get_log_attrs(s->c_str(), static_cast<int>(s->size()), -1, pango_language_get_default(), attrs.data(),
                            static_cast<int>(attrs.size()));
        range = g == ATK_TEXT_GRANULARITY_WORD
                    ? unit_around(attrs, n, offset, [](const PangoLogAttr& a) { return a.is_word_start != 0; })
                    : unit_around(attrs, n, offset, [](const PangoLogAttr& a) { return a.is_sentence_start != 0; });
    }
    if (start_out) *start_out = static_cast<gint>(range.first);
    if (end_out) *end_out = static_cast<gint>(range.second);
    return slice(*s, n, range.first, range.second);
}

gchar* txt_get_string_at_offset(AtkText* t, gint offset, AtkTextGranularity g, gint* start, gint* end) {
    return string_at(t, g, offset, start, end);
}

// The start and end variants of a boundary map to the same granularity, so both return the same
// range. A boundary not listed stays at character granularity.
gchar* txt_get_text_at_offset(AtkText* t, gint offset, AtkTextBoundary b, gint* start, gint* end) {
    AtkTextGranularity g = ATK_TEXT_GRANULARITY_CHAR;
    switch (b) {
        case ATK_TEXT_BOUNDARY_CHAR: g = ATK_TEXT_GRANULARITY_CHAR; break;
        case ATK_TEXT_BOUNDARY_WORD_START: case ATK_TEXT_BOUNDARY_WORD_END: g = ATK_TEXT_GRANULARITY_WORD; break;
        case ATK_TEXT_BOUNDARY_SENTENCE_START: case ATK_TEXT_BOUNDARY_SENTENCE_END:
            g = ATK_TEXT_GRANULARITY_SENTENCE;
            break;
        case ATK_TEXT_BOUNDARY_LINE_START: case ATK_TEXT_BOUNDARY_LINE_END: g = ATK_TEXT_GRANULARITY_LINE; break;
    }
    return string_at(t, g, offset, start, end);
}

void text_init(AtkTextIface* iface) {
    iface->get_text = txt_get_text;
    iface->get_character_count = txt_get_character_count;
    iface->get_caret_offset = txt_get_caret_offset;
    iface->get_character_at_offset = txt_get_character_at_offset;
    iface->get_n_selections = txt_get_n_selections;
    iface->get_selection = txt_get_selection;
    iface->get_string_at_offset = txt_get_string_at_offset;
    iface->get_text_at_offset = txt_get_text_at_offset;
}

// ---- AtkValue --------------------------------------------------------------------------

// A separator's value names its position in pixels ("Automatic, 240 pixels"): the
// first number is its numeric value; other nodes' values are text only.
double numeric_value(const Rec* r) {
    // Non-separator nodes are always 0. The scan jumps to the first digit, so a sign before it is
    // skipped and the value is never negative; text without digits gives 0.
    if (r->node.role != vorn::ui::Role::Separator) return 0;
    const char* p = r->text.c_str();
    while (*p && !(*p >= '0' && *p <= '9')) ++p;
    return *p ? std::strtod(p, nullptr) : 0;
}

// The value is always a double. A detached node reports 0.
void val_get_current_value(AtkValue* v, GValue* out) {
    const Rec* r = rec_of(v);
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, r ? numeric_value(r) : 0);
}

// Only the older getter: the bridge never frees the text that `get_value_and_text`
// hands over, so every value query would leak it. The text is the `valuetext` attribute.
void value_init(AtkValueIface* iface) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    iface->get_current_value = val_get_current_value;
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// ---- application -------------------------------------------------------------------------

gint app_get_n_children(AtkObject* obj) {
    // The application has one child, the root node, while the mirror has one, and none otherwise.
    const Mirror* m = reinterpret_cast<VornApplication*>(obj)->mirror;
    return m && m->root() ? 1 : 0;
}

AtkObject* app_ref_child(AtkObject* obj, gint i) {
    const Mirror* m = reinterpret_cast<VornApplication*>(obj)->mirror;
    if (!m || !m->root() || i != 0) return nullptr;
    return ATK_OBJECT(g_object_ref(m->root()->obj));
}

// The application is the top of the tree: it has no parent and no index.
AtkObject* app_get_parent(AtkObject*) { return nullptr; }
gint app_get_index_in_parent(AtkObject*) { return -1; }

}  // namespace

// ---- class set-up ------------------------------------------------------------------

static void vorn_accessible_class_init(VornAccessibleClass* klass) {
    // These overrides are inherited by the text, value and window subtypes, which set nothing of
    // their own.
    AtkObjectClass* k = ATK_OBJECT_CLASS(klass);
    k->get_name = acc_get_name;
    k->get_description = acc_get_description;
    k->get_parent = acc_get_parent;
    k->get_n_children = acc_get_n_children;
    k->ref_child = acc_ref_child;
    k->get_index_in_parent = acc_get_index_in_parent;
    k->ref_state_set = acc_ref_state_set;
    k->get_attributes = acc_get_attributes;
}
// rec stays null until new_accessible sets it, so a bare object reads as defunct.
static void vorn_accessible_init(VornAccessible* self) { self->rec = nullptr; }
static void vorn_text_accessible_class_init(VornTextAccessibleClass*) {}
static void vorn_text_accessible_init(VornTextAccessible*) {}
static void vorn_value_accessible_class_init(VornValueAccessibleClass*) {}
static void vorn_value_accessible_init(VornValueAccessible*) {}
static void vorn_window_accessible_class_init(VornWindowAccessibleClass*) {}
static void vorn_window_accessible_init(VornWindowAccessible*) {}

static void vorn_application_class_init(VornApplicationClass* klass) {
    AtkObjectClass* k = ATK_OBJECT_CLASS(klass);
    k->get_n_children = app_get_n_children;
    k->ref_child = app_ref_child;
    k->get_parent = app_get_parent;
    k->get_index_in_parent = app_get_index_in_parent;
}
// Stays null until set_application_child, so the application reports no children until then.
static void vorn_application_init(VornApplication* self) { self->mirror = nullptr; }


namespace vorn::ui::atspi {

// Text and Password share the text type, but text_of() exposes content only for Text, so a
// password field reports an empty text. The returned object carries one reference for the caller.
AtkObject* new_accessible(Kind kind, Rec* rec) {
    GType type = vorn_accessible_get_type();
    if (kind == Kind::Text || kind == Kind::Password) type = vorn_text_accessible_get_type();
    else if (kind == Kind::Value) type = vorn_value_accessible_get_type();
    else if (kind == Kind::Window) type = vorn_window_accessible_get_type();
    auto* obj = static_cast<AtkObject*>(g_object_new(type, nullptr));
    reinterpret_cast<VornAccessible*>(obj)->rec = rec;
    obj->role = atk_role(rec->node);
    // The accessible id is set only for a node with an id of its own, not one named by its action.
    if (!rec->node.id.empty()) atk_object_set_accessible_id(obj, rec->id_attr.c_str());
    return obj;
}

// After this, every getter on the object answers as for a vanished node, even if clients still
// hold references to it.
void detach_accessible(AtkObject* obj) { reinterpret_cast<VornAccessible*>(obj)->rec = nullptr; }

AtkObject* new_application(std::string_view name) {
    auto* obj = static_cast<AtkObject*>(g_object_new(vorn_application_get_type(), nullptr));
    obj->role = ATK_ROLE_APPLICATION;
    // The name is made valid UTF-8 before ATK stores it.
    atk_object_set_name(obj, valid_utf8(name).c_str());
    return obj;
}

// Pass null to make the application report no children again.
void set_application_child(AtkObject* app, Mirror* mirror) { reinterpret_cast<VornApplication*>(app)->mirror = mirror; }

}  // namespace vorn::ui::atspi
