// Keeps one ATK object per node across frames. Children are matched by id (by
// role and position among their id-less siblings), so a node keeps its object, and
// a client's reference to it stays good, for as long as the node exists.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "atspi/mirror.hpp"

namespace vorn::ui::atspi {

std::string id_attribute(std::string_view id) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t nul = id.find('\0'); nul != std::string_view::npos; nul = id.find('\0', from)) {
        out += valid_utf8(id.substr(from, nul - from));
        out += "\\u0000";  // as the JSON dump spells it
        from = nul + 1;
    }
    out += valid_utf8(id.substr(from));
    return out;
}

// The explicit length bounds the count; the input must already be valid UTF-8.
long char_count(std::string_view valid) { return static_cast<long>(g_utf8_strlen(valid.data(), static_cast<gssize>(valid.size()))); }

long char_offset(std::string_view raw, std::size_t byte) {
    // The byte is clamped to the string's size, and a prefix ending inside a character is repaired
    // before counting, so its partial bytes still count; callers clamp the result to text_chars.
    return char_count(valid_utf8(raw.substr(0, std::min(byte, raw.size()))));
}

// Window is tested first; protected text in a text field gives Password, and a protected non-text
// node with a value falls to Plain, so its value is never exposed.
Kind kind_of(const AccessNode& n) {
    if (n.role == Role::Window) return Kind::Window;
    if (n.role == Role::TextInput || n.role == Role::TextEditor) {
        return n.states.protected_text ? Kind::Password : Kind::Text;
    }
    if (!n.value.empty() && !n.states.protected_text) return Kind::Value;
    return Kind::Plain;
}

namespace {

// Kind is part of identity: a node whose value becomes non-empty turns Plain into Value and so
// needs a new object.
bool same_node(const Rec& r, const AccessNode& n) { return r.node.role == n.role && r.node.id == n.id && r.kind == kind_of(n); }

// Focus is left out because focus changes are queued and announced only after the whole update.
bool same_states_except_focus(const AccessStates& a, const AccessStates& b) {
    return a.focusable == b.focusable && a.selected == b.selected && a.disabled == b.disabled && a.busy == b.busy &&
           a.expanded == b.expanded && a.collapsed == b.collapsed && a.checked == b.checked;
}

void notify_state(AtkObject* obj, AtkStateType s, bool on) { atk_object_notify_state_change(obj, s, on ? TRUE : FALSE); }

// A zero or negative size counts as not showing.
bool is_showing(const Rect& r) { return r.width() > 0 && r.height() > 0; }

// Matching key among siblings: the id, or role and rank among id-less siblings of that role.
std::vector<std::string> sibling_keys(std::size_t count, auto&& node_at) {
    std::vector<std::string> keys;
    keys.reserve(count);
    std::unordered_map<std::string, int> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const AccessNode& n = node_at(i);
        // The i and r prefixes keep an id such as "3" apart from role number 3.
        std::string base = n.id.empty() ? fmt::format("r{}", static_cast<int>(n.role)) : "i" + n.id;
        const int rank = seen[base]++;
        // Two id-less siblings of one role and kind get ranks 0 and 1; the kind suffix means a
        // kind change never matches the old record.
        keys.push_back(fmt::format("{}#{}#{}", base, rank, static_cast<int>(kind_of(n))));
    }
    return keys;
}

}  // namespace

Mirror::Mirror(AtkObject* app, AccessActionHandler perform) : app_(app), perform_(std::move(perform)) {}

Mirror::~Mirror() {
    // forget walks the whole tree, bringing count_ back to zero.
    if (root_) forget(*root_);
}

bool Mirror::perform(std::string_view id, const SemanticAction& action) const {
    return perform_ ? perform_(id, action) : false;
}

// Children go first; each object is detached so references clients still hold fail cleanly, then
// the mirror's own reference is dropped.
void Mirror::forget(Rec& r) {
    for (auto& k : r.kids) forget(*k);
    detach_accessible(r.obj);
    g_object_unref(r.obj);
    r.obj = nullptr;
    --count_;
}

void Mirror::place(const ScreenPlacement& placement) {
    const bool was_active = placement_.active;
    placement_ = placement;
    announce_activation(was_active);
}

void Mirror::announce_activation(bool was_active) {
    // Only a Window root carries the active state, and it is announced only when it changes.
    if (root_ && root_->kind == Kind::Window && was_active != placement_.active) {
        notify_state(root_->obj, ATK_STATE_ACTIVE, placement_.active);
        g_signal_emit_by_name(root_->obj, placement_.active ? "activate" : "deactivate");
    }
}

void Mirror::update(const AccessNode& tree, const ScreenPlacement& placement) {
    const bool was_active = placement_.active;
    placement_ = placement;  // before the nodes: clients asking during the update see the new place
    // Focus changes are collected during sync and create and emitted at the end, losses before
    // gains, once the tree is complete.
    focus_lost_.clear();
    focus_gained_.clear();
    // A root with the same role, id and kind is updated in place; any other root is replaced
    // whole.
    if (root_ && same_node(*root_, tree)) {
        sync(*root_, tree, true);
    } else {
        if (root_) {
            // A different kind of root (a form's own tree, say): the old window goes away whole.
            g_signal_emit_by_name(app_, "children-changed::remove", 0u, root_->obj);
            if (root_->kind == Kind::Window) g_signal_emit_by_name(root_->obj, "destroy");
            retire(std::move(root_));
        }
        root_ = create(tree, nullptr, 0, true);
        g_signal_emit_by_name(app_, "children-changed::add", 0u, root_->obj);
        if (root_->kind == Kind::Window) g_signal_emit_by_name(root_->obj, "create");
    }
    announce_activation(was_active);
    for (Rec* r : focus_lost_) notify_state(r->obj, ATK_STATE_FOCUSED, false);
    for (Rec* r : focus_gained_) {
        notify_state(r->obj, ATK_STATE_FOCUSED, true);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        atk_focus_tracker_notify(r->obj);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
}

// Fields are filled by publish_fields with emit off, because no object exists yet; the fresh node
// starts empty, so every field that differs from its default is copied.
std::unique_ptr<Rec> Mirror::create(const AccessNode& n, Rec* parent, std::size_t index, bool emit) {
    auto r = std::make_unique<Rec>();
    r->mirror = this;
    r->parent = parent;
    r->index = index;
    r->kind = kind_of(n);
    r->node.role = n.role;
    r->node.id = n.id;
    r->id_attr = id_attribute(n.id);
    publish_fields(*r, n, false);
    r->actions = actions_for(r->node);
    r->obj = new_accessible(r->kind, r.get());
    ++count_;
    // Only a new node that is already focused is queued, and only when its creation is announced.
    if (emit && n.states.focused) focus_gained_.push_back(r.get());
    r->kids.reserve(n.children.size());
    for (std::size_t i = 0; i < n.children.size(); ++i) r->kids.push_back(create(n.children[i], r.get(), i, emit));
    return r;
}

void Mirror::retire(std::unique_ptr<Rec> r) { forget(*r); }

void Mirror::sync(Rec& r, const AccessNode& n, bool emit) {
    publish_fields(r, n, emit);
    sync_children(r, n, emit);
}

// Each field is compared with the copy last published in r.node, copied when it differs, and
// signalled only when emit is on and the object exists.
void Mirror::publish_fields(Rec& r, const AccessNode& n, bool emit) {
    AccessNode& old = r.node;
    AtkObject* obj = emit ? r.obj : nullptr;
    if (old.label != n.label) {
        old.label = n.label;
        r.name = valid_utf8(n.label);
        if (obj) g_object_notify(G_OBJECT(obj), "accessible-name");
    }
    if (old.description != n.description) {
        old.description = n.description;
        r.description = valid_utf8(n.description);
        if (obj) g_object_notify(G_OBJECT(obj), "accessible-description");
    }
    bool actions_changed = false;
    if (old.actions != n.actions) {
        old.actions = n.actions;
        actions_changed = true;
    }
    if (old.rect != n.rect) {
        const bool was = is_showing(old.rect);
        old.rect = n.rect;
        // SHOWING flips only when the area crosses zero; !was is then the new state.
        if (obj && was != is_showing(n.rect)) notify_state(obj, ATK_STATE_SHOWING, !was);
    }

    // A password field's value is never kept, so nothing can hand it out.
    if (r.kind == Kind::Text) {
        const bool text_changed = old.value != n.value;
        std::string previous;
        if (text_changed) {
            old.value = n.value;
            previous = std::exchange(r.text, valid_utf8(n.value));
            r.text_chars = char_count(r.text);
        }
        // A missing caret sits at the end of the value: for "abc", caret and anchor are both byte
        // 3.
        const auto caret = n.text_caret.value_or(AccessNode::TextCaret{n.value.size(), n.value.size()});
        // A text change forces the caret to be recomputed, since character offsets depend on the
        // text.
        const bool caret_changed = text_changed || !old.text_caret || old.text_caret->caret != caret.caret ||
                                   old.text_caret->anchor != caret.anchor;
        const long old_caret = r.caret, old_anchor = r.anchor;
        if (caret_changed) {
            old.text_caret = caret;
            // A byte offset inside a character would count its bytes: keep within the text.
            r.caret = std::min(char_offset(n.value, caret.caret), r.text_chars);
            // A collapsed selection reuses the caret, so anchor and caret stay equal.
            r.anchor = caret.anchor == caret.caret ? r.caret : std::min(char_offset(n.value, caret.anchor), r.text_chars);
        }
        if (obj && text_changed) {
            // One removal and one insertion covering what lies between the common ends.
            std::size_t pre = 0;
            // The prefix scan stops at lim, and the suffix scan at lim - pre so the two never
            // overlap; both back off continuation bytes so no character is split. For "hello" to
            // "help!": pre 3, suf 0, so "lo" is removed and "p!" inserted at 3; for "aa" to "aaa":
            // pre 2, so only "a" is inserted.
            const std::size_t lim = std::min(previous.size(), r.text.size());
            while (pre < lim && previous[pre] == r.text[pre]) ++pre;
            while (pre > 0 && (static_cast<unsigned char>(r.text[pre]) & 0xC0) == 0x80) --pre;
            std::size_t suf = 0;
            while (suf < lim - pre && previous[previous.size() - 1 - suf] == r.text[r.text.size() - 1 - suf]) ++suf;
            while (suf > 0 && (static_cast<unsigned char>(r.text[r.text.size() - suf]) & 0xC0) == 0x80) --suf;
            // Positions in signals are character offsets, not bytes.
            const auto pos = static_cast<gint>(char_count(std::string_view(r.text).substr(0, pre)));
            const std::string removed = previous.substr(pre, previous.size() - pre - suf);
            const std::string inserted = r.text.substr(pre, r.text.size() - pre - suf);
            if (!removed.empty()) {
                g_signal_emit_by_name(obj, "text-remove", pos, static_cast<gint>(char_count(removed)), removed.c_str());
            }
            if (!inserted.empty()) {
                g_signal_emit_by_name(obj, "text-insert", pos, static_cast<gint>(char_count(inserted)), inserted.c_str());
            }
        }
        if (obj && r.caret != old_caret) g_signal_emit_by_name(obj, "text-caret-moved", static_cast<gint>(r.caret));
        // A selection signal needs a selection now or before; moving a collapsed caret alone does
        // not send one.
        if (obj && (r.caret != old_caret || r.anchor != old_anchor) &&
            (r.caret != r.anchor || old_caret != old_anchor)) {
            g_signal_emit_by_name(obj, "text-selection-changed");
        }
    } else if (r.kind == Kind::Value && old.value != n.value) {
        old.value = n.value;
        r.text = valid_utf8(n.value);
        // Value objects get value-changed with 0.0 and the new text.
        if (obj) g_signal_emit_by_name(obj, "value-changed", 0.0, r.text.c_str());
    }

    const AccessStates& was = old.states;
    const AccessStates& now = n.states;
    // Focus changes are queued only when emitting; update sends them after the tree is synced.
    if (was.focused != now.focused && emit) (now.focused ? focus_gained_ : focus_lost_).push_back(&r);
    if (!same_states_except_focus(was, now) && obj) {
        if (was.focusable != now.focusable) notify_state(obj, ATK_STATE_FOCUSABLE, now.focusable);
        if (was.selected != now.selected) notify_state(obj, ATK_STATE_SELECTED, now.selected);
        if (was.disabled != now.disabled) {
            notify_state(obj, ATK_STATE_ENABLED, !now.disabled);
            notify_state(obj, ATK_STATE_SENSITIVE, !now.disabled);
        }
        if (was.busy != now.busy) notify_state(obj, ATK_STATE_BUSY, now.busy);
        if (was.checked != now.checked) notify_state(obj, ATK_STATE_CHECKED, now.checked);
        // EXPANDABLE follows whether the node is expanded or collapsed.
        if ((was.expanded || was.collapsed) != (now.expanded || now.collapsed)) {
            notify_state(obj, ATK_STATE_EXPANDABLE, now.expanded || now.collapsed);
        }
        if (was.expanded != now.expanded) notify_state(obj, ATK_STATE_EXPANDED, now.expanded);
    }
    // The action list is rebuilt when the node's actions, focusability or expand state change,
    // since the code treats these as inputs to actions_for.
    actions_changed = actions_changed || was.focusable != now.focusable || was.expanded != now.expanded ||
                      was.collapsed != now.collapsed;
    old.states = now;
    if (actions_changed && emit) r.actions = actions_for(old);
}

// When count and each child's role, id and kind match in order, children are synced in place and
// no child signals are sent.
void Mirror::sync_children(Rec& r, const AccessNode& n, bool emit) {
    const std::size_t count = n.children.size();
    bool same = r.kids.size() == count;
    for (std::size_t i = 0; same && i < count; ++i) same = same_node(*r.kids[i], n.children[i]);
    if (same) {
        for (std::size_t i = 0; i < count; ++i) sync(*r.kids[i], n.children[i], emit);
        return;
    }

    // Otherwise old children are matched to new ones by key; ranks make keys unique, so each old
    // record moves at most once.
    const auto old_keys = sibling_keys(r.kids.size(), [&](std::size_t i) -> const AccessNode& { return r.kids[i]->node; });
    const auto new_keys = sibling_keys(count, [&](std::size_t i) -> const AccessNode& { return n.children[i]; });
    std::unordered_map<std::string_view, std::size_t> old_at;
    old_at.reserve(old_keys.size());
    for (std::size_t i = 0; i < old_keys.size(); ++i) old_at.emplace(old_keys[i], i);

    std::vector<std::unique_ptr<Rec>> kids(count);
    std::vector<bool> added(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        if (auto it = old_at.find(new_keys[i]); it != old_at.end() && r.kids[it->second]) {
            kids[i] = std::move(r.kids[it->second]);
        }
    }
    // Gone first, at the places clients last saw them.
    for (std::size_t i = r.kids.size(); i-- > 0;) {
        if (!r.kids[i]) continue;
        if (emit) g_signal_emit_by_name(r.obj, "children-changed::remove", static_cast<guint>(i), r.kids[i]->obj);
        retire(std::move(r.kids[i]));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (kids[i]) {
            // A kept child takes its new position before its fields sync.
            kids[i]->index = i;
            sync(*kids[i], n.children[i], emit);
        } else {
            kids[i] = create(n.children[i], &r, i, emit);
            added[i] = true;
        }
    }
    r.kids = std::move(kids);
    if (!emit) return;
    // Additions are sent in ascending order after r.kids is replaced, so a client asking on the
    // signal finds the child at that index.
    for (std::size_t i = 0; i < count; ++i) {
        if (added[i]) g_signal_emit_by_name(r.obj, "children-changed::add", static_cast<guint>(i), r.kids[i]->obj);
    }
}

}  // namespace vorn::ui::atspi
