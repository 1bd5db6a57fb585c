#pragma once
// Scrolling: a container that scrolls one content widget, and a virtualised
// list that draws only the rows in view (so a hundred thousand rows cost what
// a screenful does). Wheel and touchpad deltas scroll by the pixel; scroll bars
// show and drag; scroll_into_view brings a rectangle or row into view.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "vorn_ui/widget.hpp"

namespace vorn::ui {

// Pixels one wheel line scrolls.
inline constexpr double kWheelLine = 40;

// The scroll-bar thumb of a track showing `view` of `content` at `offset`.
Rect scroll_thumb(const Rect& track, double content, double view, double offset);

class ScrollView final : public Widget {
public:
    ScrollView(std::string id, Widget& content);
    // Height of the content (it is laid out at the view's width and this height).
    void set_content_height(double h);
    double offset() const { return offset_; }
    void scroll_to(double offset);
    // Scrolls the least so that `r` (content coordinates, relative to the content's top) is in view.
    void scroll_into_view(const Rect& r);
    double max_offset() const;

    void apply_layout(const Rect& rect) override;
    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::vector<Widget*> children_mut() override { return {content_}; }
    std::vector<const Widget*> children() const override { return {content_}; }
    std::string_view type_label() const override { return "ScrollView"; }
    bool has_pointer_capture() const override { return thumb_grab_.has_value() || content_->has_pointer_capture(); }
    std::optional<AccessNode> accessibility() const override;

private:
    Rect track() const;
    std::string id_;
    Widget* content_;
    double content_h_ = 0;
    double offset_ = 0;
    std::optional<double> thumb_grab_;  // pointer y minus thumb top while dragging
};

class VirtualList final : public Widget {
public:
    using RowPainter = std::function<void(PaintContext& cx, std::size_t row, const Rect& rect, bool selected)>;
    VirtualList(std::string id, double row_height, RowPainter painter);

    void set_row_count(std::size_t n);
    std::size_t row_count() const { return rows_; }
    std::optional<std::size_t> selected() const { return selected_; }
    void select(std::optional<std::size_t> row);
    // The newly selected row, once after each change by the user.
    std::optional<std::size_t> take_selection_changed();
    // The newly activated row (double click, Enter), once.
    std::optional<std::size_t> take_activated();
    double offset() const { return offset_; }
    void scroll_to(double offset);
    void scroll_into_view(std::size_t row);
    // Rows [first, last) that the last draw painted.
    std::pair<std::size_t, std::size_t> drawn_rows() const { return drawn_; }
    std::optional<std::size_t> row_at(Point p) const;

    void apply_layout(const Rect& rect) override;
    void draw(PaintContext& cx) override;
    void handle_event(EventContext& cx, const Event& event) override;
    std::string_view type_label() const override { return "VirtualList"; }
    std::optional<AccessNode> accessibility() const override;
    bool accepts_focus() const override { return rows_ > 0; }
    bool is_focused() const override { return focused_; }
    void set_focused(bool focused) override { focused_ = focused; }
    bool has_pointer_capture() const override { return thumb_grab_.has_value(); }

private:
    double max_offset() const;
    Rect track() const;
    void choose(std::size_t row, EventContext& cx);
    std::string id_;
    double row_h_;
    RowPainter painter_;
    std::size_t rows_ = 0;
    double offset_ = 0;
    std::optional<std::size_t> selected_;
    std::optional<std::size_t> changed_;
    std::optional<std::size_t> activated_;
    std::pair<std::size_t, std::size_t> drawn_{0, 0};
    bool focused_ = false;
    std::optional<double> thumb_grab_;
};

}  // namespace vorn::ui
