#pragma once
// Interactive controls: push button, checkbox, tab strip and splitter. Each
// takes focus (Tab), shows a focus ring after keyboard use, works from the
// keyboard and reports what happened for its owner to take.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vorn_ui/button.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn::ui {

class PushButton final : public Widget {
public:
    PushButton(std::string id, std::string label, ButtonVariant variant = ButtonVariant::Secondary);
    void set_enabled(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }
    // True once after each activation (click, Enter or Space).
    bool take_activated();

    Size measure(const MeasureRequest& req) override;
    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::string_view type_label() const override { return "PushButton"; }
    std::optional<CursorShape> cursor_shape(Point p) const override;
    std::optional<AccessNode> accessibility() const override;
    bool perform_action(const SemanticAction& action) override;
    bool accepts_focus() const override { return enabled_; }
    bool is_focused() const override { return focused_; }
    void set_focused(bool focused) override { focused_ = focused; }
    bool has_pointer_capture() const override { return pressed_; }

private:
    std::string id_;
    std::string label_;
    ButtonVariant variant_;
    bool enabled_ = true;
    bool focused_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    bool activated_ = false;
};

class Checkbox final : public Widget {
public:
    Checkbox(std::string id, std::string label, bool checked = false);
    bool checked() const { return checked_; }
    void set_checked(bool checked) { checked_ = checked; }
    // True once after each change by the user.
    bool take_toggled();

    Size measure(const MeasureRequest& req) override;
    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::string_view type_label() const override { return "Checkbox"; }
    std::optional<CursorShape> cursor_shape(Point p) const override;
    std::optional<AccessNode> accessibility() const override;
    bool perform_action(const SemanticAction& action) override;
    bool accepts_focus() const override { return true; }
    bool is_focused() const override { return focused_; }
    void set_focused(bool focused) override { focused_ = focused; }

private:
    void toggle(EventContext* cx);
    std::string id_;
    std::string label_;
    bool checked_;
    bool focused_ = false;
    bool toggled_ = false;
};

class TabStrip final : public Widget {
public:
    TabStrip(std::string id, std::vector<std::string> labels);
    std::size_t selected() const { return selected_; }
    void select(std::size_t index);
    // The newly chosen tab, once after each change by the user.
    std::optional<std::size_t> take_changed();
    // Tab rectangles measured by the last draw.
    const std::vector<Rect>& tab_rects() const { return rects_; }

    Size measure(const MeasureRequest& req) override;
    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::string_view type_label() const override { return "TabStrip"; }
    std::optional<AccessNode> accessibility() const override;
    bool perform_semantic_action(std::string_view id, const SemanticAction& action) override;
    bool accepts_focus() const override { return !labels_.empty(); }
    bool is_focused() const override { return focused_; }
    void set_focused(bool focused) override { focused_ = focused; }

private:
    void choose(std::size_t index, EventContext& cx);
    std::string id_;
    std::vector<std::string> labels_;
    std::vector<Rect> rects_;
    std::size_t selected_ = 0;
    std::optional<std::size_t> changed_;
    bool focused_ = false;
};

// Divides its rectangle into two panes at a movable position. The handle is
// dragged (past the drag threshold) or moved with the arrow keys when focused.
class Splitter final : public Widget {
public:
    enum class Axis : std::uint8_t { Horizontal, Vertical };  // panes side by side / stacked
    Splitter(std::string id, Axis axis, double fraction = 0.5, double min_pane = 40);

    double fraction() const { return fraction_; }
    void set_fraction(double f);
    Rect first_pane() const;
    Rect second_pane() const;
    Rect handle_rect() const;

    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::string_view type_label() const override { return "Splitter"; }
    std::optional<CursorShape> cursor_shape(Point p) const override;
    std::optional<AccessNode> accessibility() const override;
    bool accepts_focus() const override { return true; }
    bool is_focused() const override { return focused_; }
    void set_focused(bool focused) override { focused_ = focused; }
    bool has_pointer_capture() const override { return press_.has_value(); }

    static constexpr double kHandle = 6;

private:
    double along(Point p) const;
    double length() const;
    std::string id_;
    Axis axis_;
    double fraction_;
    double min_pane_;
    bool focused_ = false;
    std::optional<Point> press_;  // while the primary button is down on the handle
    bool dragging_ = false;
    double grab_offset_ = 0;
};

}  // namespace vorn::ui
