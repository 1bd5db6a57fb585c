#pragma once
// The thin bar between the SQL editor and the results: dragged, or operated by keys,
// it resizes the editor. It records a request; the root widget performs it.
#include <optional>
#include <string>
#include <variant>

#include <vorn_ui/widget.hpp>

namespace dbc {

namespace divider_request {
struct Adjust {
    double delta = 0;
    bool operator==(const Adjust&) const = default;
};
struct Reset {
    bool operator==(const Reset&) const = default;
};
struct OpenMenu {
    bool operator==(const OpenMenu&) const = default;
};
}  // namespace divider_request
using DividerRequest = std::variant<divider_request::Adjust, divider_request::Reset, divider_request::OpenMenu>;

inline constexpr double QUERY_HEIGHT_STEP = 24;
inline constexpr double DIVIDER_HEIGHT = 10;
inline constexpr std::string_view DIVIDER_ID = "db.query-divider";

// "Automatic, 120 pixels" / "Manual, 96 pixels".
std::string divider_value(bool automatic, double height);

class QueryDivider final : public vorn::ui::Widget {
public:
    std::optional<DividerRequest> request;
    vorn::ui::Rect rect;
    double height = 0;
    bool focused = false;
    bool automatic = true;

    std::optional<DividerRequest> take_request() {
        auto r = request;
        request.reset();
        return r;
    }

    std::optional<vorn::ui::NodeId> build_layout(vorn::ui::LayoutTree& tree) override;
    void apply_layout(const vorn::ui::Rect& /*rect*/) override {}
    void handle_event(vorn::ui::EventContext& cx, const vorn::ui::Event& event) override;
    bool perform_action(const vorn::ui::SemanticAction& action) override;
    std::optional<vorn::ui::CursorShape> cursor_shape(vorn::ui::Point p) const override;
    std::optional<vorn::ui::AccessNode> accessibility() const override;
    void draw(vorn::ui::PaintContext& cx) override;
    bool is_focused() const override { return focused; }
    void set_focused(bool f) override { focused = f; }
    std::string_view type_label() const override { return "QueryDivider"; }
    vorn::ui::Rect bounds() const override { return rect; }
};

}  // namespace dbc
