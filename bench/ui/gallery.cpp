// Every stock widget in one window, for looking at them: run it under Xvfb
// with VORN_UI_SCRIPT driving it and screenshot steps, in both themes
// (VORN_UI_THEME) and scales (VORN_UI_SCALE). A secondary click opens a menu
// on the overlay layer; hovering the Run button shows a tooltip.
#include <string>

#include <fmt/format.h>

#include "vorn_ui/context_menu.hpp"
#include "vorn_ui/controls.hpp"
#include "vorn_ui/launch.hpp"
#include "vorn_ui/overlay.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/scroll.hpp"
#include "vorn_ui/surface.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/text_input.hpp"
#include "vorn_ui/text_layout.hpp"
#include "vorn_ui/theme.hpp"

using namespace vorn::ui;

namespace {

// Lays out the stock widgets at fixed coordinates, with the list in the splitter's first pane and
// a styled paragraph in its second. The context menu and tooltip are not children; they are shown
// through the overlay calls in handle_event.
class Gallery final : public Widget {
public:
    Gallery() {
        input.set_label("Name");
        password.set_password(true);
        password.set_placeholder("Password");
        menu.push("Cut", "g.cut", "Ctrl+X");
        menu.push("Copy", "g.copy", "Ctrl+C");
        menu.push("Paste", "g.paste", "Ctrl+V", false);
        menu.push_separator();
        menu.push("Select all", "g.all", "Ctrl+A");
        // Thirty extra entries, "More 0" to "More 29", make the menu taller than short windows.
        for (int i = 0; i < 30; ++i) menu.push(fmt::format("More {}", i), fmt::format("g.more{}", i));
        // The virtual list only paints visible rows, so 100 000 rows exercise scrolling without
        // building 100 000 widgets.
        list.set_row_count(100000);
        paragraph.set_font(Font{14});
        paragraph.set_line_spacing(1.4);
        paragraph.set_text(
            "Styled text: red, bold, highlighted and misspeled words.\n"
            "Mixed: abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D def, \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E, "
            "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA \xF0\x9F\x98\x80\n"
            "A long line that wraps inside the right pane of the splitter to show line metrics.");
        // Spans are half-open offsets into the first line, "Styled text: red, bold, highlighted
        // and misspeled words.": 13–16 is "red", 18–22 "bold", 24–35 "highlighted" and 40–49
        // "misspeled".
        TextSpan red{13, 16, {}};
        red.style.colour = Color::rgb(230, 80, 70);
        TextSpan bold{18, 22, {}};
        bold.style.weight = FontWeight::Bold;
        TextSpan mark{24, 35, {}};
        mark.style.background = Color::rgba(240, 200, 60, 90);
        TextSpan squiggle{40, 49, {}};
        squiggle.style.underline = Underline::Squiggle;
        squiggle.style.underline_colour = Color::rgb(230, 80, 70);
        paragraph.set_spans({red, bold, mark, squiggle});
    }

    TabStrip tabs{"g.tabs", {"Query", "Data", "Structure"}};
    TextInput input{"g.input", "Grüße 👍🏽 مرحبا 日本語 text"};
    TextInput password{"g.password"};
    PushButton run{"g.run", "Run", ButtonVariant::Primary};
    PushButton remove{"g.delete", "Delete", ButtonVariant::Danger};
    PushButton cancel{"g.cancel", "Cancel"};
    Checkbox remember{"g.remember", "Remember password", true};
    Checkbox wrap{"g.wrap", "Wrap lines"};
    Splitter split{"g.split", Splitter::Axis::Horizontal, 0.35};
    // The row painter draws a right-aligned row number and a derived value, capped at the row
    // width less 16 px. For example, row 5 shows value 185 (5 × 37 % 1000).
    VirtualList list{"g.list", 24, [](PaintContext& cx, std::size_t row, const Rect& r, bool) {
                         cx.text.draw_text(cx.scene, fmt::format("Row {:>6}  value {}", row, row * 37 % 1000), r.x0 + 8,
                                           r.y0 + 4, 13, cx.theme.text, r.width() - 16);
                     }};
    ContextMenu menu{"g.menu"};
    Tooltip tip{"Runs the statement under the caret"};
    TextLayout paragraph;

    void apply_layout(const Rect& r) override {
        bounds_ = r;
        // The tab strip and splitter stretch with the window's right and bottom edges; the other
        // controls keep fixed positions.
        tabs.apply_layout({16, 8, r.x1 - 16, 42});
        input.apply_layout({24, 60, 424, 88});
        password.apply_layout({24, 100, 424, 128});
        run.apply_layout({448, 58, 540, 90});
        remove.apply_layout({552, 58, 644, 90});
        cancel.apply_layout({656, 58, 748, 90});
        remember.apply_layout({448, 102, 640, 126});
        wrap.apply_layout({648, 102, 800, 126});
        split.apply_layout({16, 144, r.x1 - 16, r.y1 - 16});
        list.apply_layout(split.first_pane());
    }
    void draw(PaintContext& cx) override {
        const Theme& th = cx.theme;
        cx.scene.fill_rect(bounds_, th.surface);
        tabs.draw(cx);
        for (TextInput* t : {&input, &password}) {
            // Each field sits on a card widened by 6 px on each side, and the focused one gets a
            // primary-coloured outline at that same rectangle.
            surface::card(cx.scene, th, t->bounds().inflate(6, 0), 6, th.code_background);
            if (t->is_focused()) cx.scene.stroke_rounded_rect(t->bounds().inflate(6, 0), 6, th.primary, Stroke{.width = 1.5});
            t->draw(cx);
        }
        run.draw(cx);
        remove.draw(cx);
        cancel.draw(cx);
        remember.draw(cx);
        wrap.draw(cx);
        // The list is laid out again on each draw so that it follows the splitter's first pane,
        // whose bounds can change between layouts.
        list.apply_layout(split.first_pane());
        list.draw(cx);
        split.draw(cx);
        const Rect right = split.second_pane().inset(12, 8);
        // The paragraph wraps to the current right pane, and the clip layer keeps overflowing
        // lines inside that pane.
        paragraph.set_wrap_width(right.width());
        auto clip = ScopedLayer::clip(cx.scene, right);
        paragraph.draw(cx.scene, right.origin(), th.text);
    }
    void handle_event(EventContext& cx, const Event& e) override {
        // A secondary press opens the menu anchored to a 1 × 1 rectangle at the pointer, kept
        // within the gallery's bounds. It is consumed so no child also handles the press.
        if (auto* p = std::get_if<PointerPress>(&e); p && p->button == PointerButton::Secondary) {
            const Rect at{p->position.x, p->position.y, p->position.x + 1, p->position.y + 1};
            menu.open_anchored(at, bounds_);
            cx.open_overlay(menu, OverlayKind::Popup, at);
            cx.consume();
            return;
        }
        if (auto* m = std::get_if<PointerMove>(&e)) {
            // The tooltip opens while the pointer is over Run and closes otherwise. The move is
            // not consumed, so children still see it afterwards.
            if (run.bounds().contains(m->position)) cx.open_overlay(tip, OverlayKind::Tooltip, run.bounds());
            else cx.close_overlay(tip);
        }
        // Children get the event in children_mut order, and the first one that consumes it stops
        // the rest.
        for (Widget* w : children_mut()) {
            w->handle_event(cx, e);
            if (cx.consumed()) return;
        }
        // A press that no child consumed clears focus.
        if (std::holds_alternative<PointerPress>(e)) cx.request_focus(nullptr);
    }
    std::vector<Widget*> children_mut() override {
        return {&tabs, &input, &password, &run, &remove, &cancel, &remember, &wrap, &split, &list};
    }
    // The IME rectangle comes from the name field when it has focus and from the password field in
    // every other case.
    std::optional<Rect> ime_cursor_rect() const override {
        return input.is_focused() ? input.ime_cursor_rect() : password.ime_cursor_rect();
    }
};

}  // namespace

int main(int argc, char** argv) {
    AppDescription d;
    d.id = "so.vorn.ui-gallery";
    d.root_factory = [] { return std::make_unique<Gallery>(); };
    d.default_size = [] { return WindowSize{960, 600}; };
    // The default window size is 960 × 600; run_or_exit takes the command-line arguments.
    run_or_exit(std::move(d), argc, argv);
}
