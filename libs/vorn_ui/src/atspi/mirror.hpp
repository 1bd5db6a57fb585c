#pragma once
// The bus-side copy of the accessibility tree: one ATK object per node, kept in
// step with each new tree by comparing it with the last one, node by node.
#include <atk/atk.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utf8_repair.hpp"
#include "vorn_ui/atspi_bridge.hpp"

namespace vorn::ui::atspi {

// Which ATK interfaces a node's object carries; a node whose kind changes gets a new object.
enum class Kind : std::uint8_t { Plain, Text, Password, Value, Window };

class Mirror;

// One entry of a node's action interface.
struct ActionSlot {
    std::string name;         // "activate", "focus", …
    std::string target;       // the id the action is performed on
    std::string description;  // the target as valid UTF-8
    ActionKind kind = ActionKind::Activate;
};

// What the action interface offers for a node.
std::vector<ActionSlot> actions_for(const AccessNode& n);

struct Rec {
    AtkObject* obj = nullptr;  // holds one reference
    Mirror* mirror = nullptr;
    Rec* parent = nullptr;
    std::size_t index = 0;  // among the parent's children
    Kind kind = Kind::Plain;
    AccessNode node;  // the fields as last published; children left empty
    // Valid UTF-8 forms of the node's texts, as handed to ATK.
    std::string name, description, text, id_attr;
    long text_chars = 0;
    long caret = 0, anchor = 0;  // character offsets into `text`
    std::vector<ActionSlot> actions;  // refreshed when the node's actions or states change
    std::vector<std::unique_ptr<Rec>> kids;
};

class Mirror {
public:
    Mirror(AtkObject* app, AccessActionHandler perform);
    ~Mirror();
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;

    void update(const AccessNode& tree, const ScreenPlacement& placement);
    void place(const ScreenPlacement& placement);
    Rec* root() const { return root_.get(); }
    AtkObject* app() const { return app_; }
    const ScreenPlacement& placement() const { return placement_; }
    std::size_t object_count() const { return count_; }
    bool perform(std::string_view id, const SemanticAction& action) const;

private:
    std::unique_ptr<Rec> create(const AccessNode& n, Rec* parent, std::size_t index, bool emit);
    void sync(Rec& r, const AccessNode& n, bool emit);
    void sync_children(Rec& r, const AccessNode& n, bool emit);
    void retire(std::unique_ptr<Rec> r);
    void publish_fields(Rec& r, const AccessNode& n, bool emit);
    void forget(Rec& r);
    void announce_activation(bool was_active);

    AtkObject* app_;
    AccessActionHandler perform_;
    ScreenPlacement placement_;
    std::unique_ptr<Rec> root_;
    std::size_t count_ = 0;
    std::vector<Rec*> focus_lost_, focus_gained_;
};

// Kind of object a node needs.
Kind kind_of(const AccessNode& n);
// A new object for a node of this kind (one reference, owned by the caller).
AtkObject* new_accessible(Kind kind, Rec* rec);
// The application object at the top of the tree.
AtkObject* new_application(std::string_view name);
void set_application_child(AtkObject* app, Mirror* mirror);
// The object no longer stands for any node: every question about it fails.
void detach_accessible(AtkObject* obj);

// Text helpers, on UTF-8 that may be invalid.
using ui::valid_utf8;                                 // invalid bytes and NUL → U+FFFD
std::string id_attribute(std::string_view id);       // NUL → the six characters \u0000
long char_count(std::string_view valid);
long char_offset(std::string_view raw, std::size_t byte);  // characters before `byte` once made valid

}  // namespace vorn::ui::atspi
