#include "vorn_ui/host.hpp"

#include <algorithm>
#include <cmath>

#include "vorn_ui/widget.hpp"

namespace vorn::ui {
namespace {
int device_px(double logical, double scale) { return std::max(1, static_cast<int>(std::lround(logical * scale))); }
double sane_scale(double s) { return std::isfinite(s) && s > 0 ? std::clamp(s, 0.25, 8.0) : 1.0; }
Size sane_size(Size s) {
    auto dim = [](double v) { return std::isfinite(v) ? std::clamp(v, 1.0, 16384.0) : 1.0; };
    return {dim(s.width), dim(s.height)};
}
}  // namespace

FrameHost::FrameHost(Widget& root, HostOptions options)
    : root_(root),
      size_(sane_size(options.size)),
      scale_(sane_scale(options.scale)),
      theme_(options.theme ? *options.theme : Theme::from_environment()),
      canvas_(device_px(size_.width, scale_), device_px(size_.height, scale_)),
      clock_([] { return Clock::now(); }) {}

FrameHost::~FrameHost() = default;

void FrameHost::frame() {
    const TimePoint now = clock_();
    frame_requested_ = false;
    if (before_frame_) before_frame_(root_);
    if (doc_) doc_->sync();
    root_.sync_document(doc_ ? doc_->document() : nullptr);

    // Asked every frame: the root compares its structure each time.
    const bool dirty = root_.take_layout_dirty();
    if (!layout_built_ || dirty) {
        layout_.clear();
        root_node_ = root_.build_layout(layout_);
        layout_built_ = true;
    }
    MeasureRequest req;
    req.known_width = size_.width;
    req.known_height = size_.height;
    req.available_width = size_.width;
    req.available_height = size_.height;
    Size wanted = root_.measure(req);
    if (!(wanted.width > 0) || !std::isfinite(wanted.width)) wanted.width = size_.width;
    if (!(wanted.height > 0) || !std::isfinite(wanted.height)) wanted.height = size_.height;
    const Rect area{0, 0, wanted.width, wanted.height};
    if (root_node_) layout_.compute(*root_node_, area);
    else root_.apply_layout(area);

    canvas_.resize(device_px(size_.width, scale_), device_px(size_.height, scale_));
    Scene& scene = canvas_.begin_frame(scale_, theme_.surface);
    PaintContext cx{scene, text_, theme_, now, scale_};
    root_.draw(cx);
    canvas_.end_frame();
    ++frames_;
}

bool FrameHost::dispatch(const Event& event) {
    if (auto* r = std::get_if<Resize>(&event)) resize(r->size, r->scale);
    if (const Point* p = event_position(event)) pointer_ = *p;
    EventContext cx(*clipboard_, modifiers_, clock_(), scale_);
    root_.handle_event(cx, event);
    if (cx.has_focus_request()) set_focus(cx.focus_request());
    if (cx.frame_requested()) frame_requested_ = true;
    cursor_ = root_.cursor_shape(pointer_).value_or(CursorShape::Default);
    return cx.consumed();
}

bool FrameHost::perform(std::string_view id, const SemanticAction& action) {
    const bool handled = root_.perform_semantic_action(id, action);
    if (handled) frame_requested_ = true;  // what it changed must be drawn
    return handled;
}

void FrameHost::resize(Size logical, double scale) {
    size_ = sane_size(logical);
    scale_ = sane_scale(scale);
}

bool FrameHost::wants_frame() const { return frame_requested_ || root_.wants_frame(); }

void FrameHost::set_focus(Widget* w) {
    if (w == focused_) return;
    if (focused_) focused_->set_focused(false);
    focused_ = w;
    if (focused_) focused_->set_focused(true);
}

AccessNode FrameHost::accessibility() const {
    if (auto node = root_.accessibility()) return *node;
    AccessNode window(Role::Window, std::string(root_.type_label()));
    window.rect = {0, 0, size_.width, size_.height};
    return window;
}

}  // namespace vorn::ui
