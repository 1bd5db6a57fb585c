#pragma once
// A small root widget for the toolkit's tests: it records what the host calls,
// consumes what it is told to, and draws known shapes and text.
#include <atomic>
#include <string>
#include <vector>

#include "vorn_ui/text_input.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn::ui::testing {

inline constexpr Rect kRedBox{20, 20, 120, 80};
inline constexpr Color kRed = Color::rgb(220, 30, 30);
inline constexpr Color kGreen = Color::rgb(30, 200, 60);

class ProbeWidget final : public Widget {
public:
    std::vector<std::string> log;   // "sync", "build", "measure", "apply", "draw"
    std::vector<Event> events;      // every event received
    std::vector<Modifiers> event_modifiers;
    bool layout_dirty = false;
    int builds = 0;
    int red_presses = 0;
    int frames_wanted = 0;
    std::atomic<bool> work_pending{false};  // set and cleared by the test's own threads
    std::string status = "Ready";
    std::string title = "Probe";
    bool draw_text_label = true;
    TextInput input{"probe.input"};
    Rect input_rect;  // as laid out by the flex column

    void sync_document(vorn::doc::Document* doc) override;
    std::optional<NodeId> build_layout(LayoutTree& tree) override;
    Size measure(const MeasureRequest& req) override;
    void apply_layout(const Rect& rect) override;
    bool take_layout_dirty() override;
    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::vector<Widget*> children_mut() override { return {&input}; }
    std::vector<const Widget*> children() const override { return {&input}; }
    std::string_view type_label() const override { return "ProbeWidget"; }
    std::optional<CursorShape> cursor_shape(Point p) const override;
    std::optional<AccessNode> accessibility() const override;
    bool perform_semantic_action(std::string_view id, const SemanticAction& action) override;
    bool wants_frame() const override { return frames_wanted > 0; }
    bool has_pending_work() const override { return work_pending; }
};

}  // namespace vorn::ui::testing
