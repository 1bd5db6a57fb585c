#pragma once
// A centred placeholder: title, body and one action button. Activation is
// recorded for the owner to take, never called back.
#include <optional>
#include <string>

#include "vorn_ui/widget.hpp"

namespace vorn::ui {

class EmptyState final : public Widget {
public:
    EmptyState(std::string title, std::string body, std::string action_label, std::string action_id);

    const std::string& title() const { return title_; }
    const std::string& body() const { return body_; }
    const std::string& action_label() const { return action_label_; }
    const std::string& action_id() const { return action_id_; }

    bool activated() const { return activated_; }
    void clear_activation() { activated_ = false; }
    // Returns the report and clears it.
    bool take_activation();
    // The button's rectangle as last drawn.
    Rect button_rect() const { return button_rect_; }

    Size measure(const MeasureRequest& req) override;
    void apply_layout(const Rect& rect) override;
    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::string_view type_label() const override { return "EmptyState"; }
    std::vector<std::string> exposed_action_ids() const override { return {action_id_}; }
    std::optional<CursorShape> cursor_shape(Point p) const override;
    std::optional<AccessNode> accessibility() const override;
    bool perform_action(const SemanticAction& action) override;
    bool perform_semantic_action(std::string_view id, const SemanticAction& action) override;

private:
    std::string title_, body_, action_label_, action_id_;
    bool activated_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    Rect button_rect_;
};

}  // namespace vorn::ui
