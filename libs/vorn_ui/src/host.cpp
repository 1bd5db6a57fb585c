#include "vorn_ui/host.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vorn_ui/widget.hpp"

namespace vorn::ui {
namespace {
int device_px(double logical, double scale) { return std::max(1, static_cast<int>(std::lround(logical * scale))); }
double sane_scale(double s) { return std::isfinite(s) && s > 0 ? std::clamp(s, 0.25, 8.0) : 1.0; }
Size sane_size(Size s) {
    auto dim = [](double v) { return std::isfinite(v) ? std::clamp(v, 1.0, 16384.0) : 1.0; };
    return {dim(s.width), dim(s.height)};
}

PixelArea unite(const PixelArea& a, const PixelArea& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Pointer and window events change what immediate-mode views draw (hover) even
// when nobody consumes them; the rest only when someone did.
bool repaints_unless_told(const Event& e, bool consumed) {
    if (consumed) return true;
    return std::holds_alternative<PointerMove>(e) || std::holds_alternative<PointerPress>(e) ||
           std::holds_alternative<PointerRelease>(e) || std::holds_alternative<Wheel>(e) ||
           std::holds_alternative<Resize>(e) || std::holds_alternative<FocusLost>(e) ||
           std::holds_alternative<FocusGained>(e);
}
}  // namespace

FrameHost::FrameHost(Widget& root, HostOptions options)
    : root_(root),
      size_(sane_size(options.size)),
      scale_(sane_scale(options.scale)),
      theme_(options.theme ? *options.theme : Theme::from_environment()),
      canvas_(device_px(size_.width, scale_), device_px(size_.height, scale_)),
      clock_([] { return Clock::now(); }) {
    text_.set_line_spacing(theme_.line_spacing);
}

FrameHost::~FrameHost() = default;

PixelArea FrameHost::full_area() const { return {0, 0, canvas_.width(), canvas_.height()}; }

void FrameHost::damage(const Rect& area) {
    if (area.is_empty() || !std::isfinite(area.x0) || !std::isfinite(area.y0) || !std::isfinite(area.x1) ||
        !std::isfinite(area.y1)) {
        return;
    }
    // One device pixel of margin for antialiased edges.
    auto lo = [this](double v) { return static_cast<int>(std::clamp(std::floor(v * scale_) - 1, -1.0, 1e6)); };
    auto hi = [this](double v) { return static_cast<int>(std::clamp(std::ceil(v * scale_) + 1, -1.0, 1e6)); };
    const PixelArea full = full_area();
    PixelArea a{std::max(lo(area.x0), 0), std::max(lo(area.y0), 0), std::min(hi(area.x1), full.x1),
                std::min(hi(area.y1), full.y1)};
    if (a.empty()) return;
    pending_ = unite(pending_, a);
}

void FrameHost::damage_all() { pending_ = full_area(); }

std::optional<TimePoint> FrameHost::next_wake() const {
    const TimePoint now = clock_();
    if (!pending_.empty() || wants_frame()) return now;
    std::optional<TimePoint> best = loop_.next_timer();
    for (const auto& s : schedule_) {
        if (!best || s.at < *best) best = s.at;
    }
    return best;
}

bool FrameHost::update() {
    const TimePoint now = clock_();
    loop_.dispatch(now);
    // Due repaint requests become damage; the rest wait for their time.
    std::vector<ScheduledRepaint> later;
    for (const auto& s : schedule_) {
        if (s.at > now) later.push_back(s);
        else if (s.area) damage(*s.area);
        else damage_all();
    }
    schedule_ = std::move(later);
    if (wants_frame()) damage_all();
    if (pending_.empty()) return false;
    paint(pending_);
    return true;
}

void FrameHost::frame() { paint(full_area()); }

void FrameHost::paint(const PixelArea& asked) {
    const TimePoint now = clock_();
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

    const int w = device_px(size_.width, scale_), h = device_px(size_.height, scale_);
    PixelArea region = asked;
    if (w != canvas_.width() || h != canvas_.height()) {
        canvas_.resize(w, h);
        region = full_area();
    }
    region = {std::max(region.x0, 0), std::max(region.y0, 0), std::min(region.x1, w), std::min(region.y1, h)};
    pending_ = {};
    // The draw below asks again for every repaint still to come.
    schedule_.clear();
    Scene& scene = canvas_.begin_frame(scale_, theme_.surface, region);
    PaintContext cx{scene, text_, theme_, now, scale_, window_active_, &schedule_};
    root_.draw(cx);
    canvas_.end_frame();
    last_damage_ = region;
    ++frames_;
}

bool FrameHost::dispatch(const Event& event) {
    if (auto* r = std::get_if<Resize>(&event)) resize(r->size, r->scale);
    if (const Point* p = event_position(event)) pointer_ = *p;
    if (std::holds_alternative<FocusLost>(event)) window_active_ = false;
    if (std::holds_alternative<FocusGained>(event)) window_active_ = true;
    EventContext cx(*clipboard_, modifiers_, clock_(), scale_);
    root_.handle_event(cx, event);
    if (cx.has_focus_request()) set_focus(cx.focus_request());
    if (cx.frame_requested() || std::holds_alternative<Resize>(event)) damage_all();
    else if (cx.damage_reported()) {
        if (cx.damaged()) damage(*cx.damaged());
    } else if (repaints_unless_told(event, cx.consumed())) {
        damage_all();
    }
    cursor_ = root_.cursor_shape(pointer_).value_or(CursorShape::Default);
    return cx.consumed();
}

bool FrameHost::perform(std::string_view id, const SemanticAction& action) {
    return root_.perform_semantic_action(id, action);
}

void FrameHost::resize(Size logical, double scale) {
    size_ = sane_size(logical);
    scale_ = sane_scale(scale);
    damage_all();
}

bool FrameHost::wants_frame() const { return root_.wants_frame(); }

void FrameHost::set_focus(Widget* w) {
    if (w == focused_) return;
    // Room for a focus ring around the widget.
    if (focused_) {
        focused_->set_focused(false);
        damage(focused_->bounds().inflate(4, 4));
    }
    focused_ = w;
    if (focused_) {
        focused_->set_focused(true);
        damage(focused_->bounds().inflate(4, 4));
    }
}

AccessNode FrameHost::accessibility() const {
    if (auto node = root_.accessibility()) return *node;
    AccessNode window(Role::Window, std::string(root_.type_label()));
    window.rect = {0, 0, size_.width, size_.height};
    return window;
}

}  // namespace vorn::ui
