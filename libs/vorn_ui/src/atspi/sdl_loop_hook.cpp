/*
 * Drives an accessibility bridge from an SDL event loop. The constructor keeps the bridge only if
 * it is active, and registers a private SDL event type. When registration works, it starts a waker
 * that pushes that event and installs an event watch that counts every other event. Each loop pass
 * calls before_wait, after_wait, skip_frame and, once a frame is drawn, after_frame. Tree
 * publishing is held back while frames run back to back and is flushed by the next before_wait
 * that is not busy.
 */
#include "atspi/sdl_loop_hook.hpp"

#include <SDL.h>

#include <algorithm>

namespace vorn::ui::atspi {

using namespace std::chrono;

SdlLoopHook::SdlLoopHook(AtspiBridge* bridge, std::function<AccessNode()> tree,
                         std::function<ScreenPlacement()> placement)
    : bridge_(bridge && bridge->active() ? bridge : nullptr), tree_(std::move(tree)), placement_(std::move(placement)) {
    if (!bridge_) return;
    wake_type_ = SDL_RegisterEvents(1);
    // SDL_RegisterEvents returns (Uint32)-1 when no event numbers are left. In that case no waker
    // or watch is set up, and before_wait caps every wait at 50 ms instead.
    if (wake_type_ == static_cast<std::uint32_t>(-1)) return;
    waker_.emplace([type = wake_type_] {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
    });
    SDL_AddEventWatch(&SdlLoopHook::count_event, this);
}

SdlLoopHook::~SdlLoopHook() {
    // The watch was added only when the waker was created, so only then is there one to remove.
    if (waker_) SDL_DelEventWatch(&SdlLoopHook::count_event, this);
}

int SdlLoopHook::count_event(void* self, SDL_Event* e) {
    auto* hook = static_cast<SdlLoopHook*>(self);
    // SDL's own poll markers are no news either.
    if (e->type != hook->wake_type_ && e->type != SDL_POLLSENTINEL) ++hook->other_events_;
    return 1;
}

void SdlLoopHook::publish() {
    last_publish_ = steady_clock::now();
    publish_pending_ = false;
    bridge_->update(tree_(), placement_());
}

double SdlLoopHook::before_wait(double wait, bool busy) {
    for_bridge_ = false;
    if (!bridge_) return wait;
    if (publish_pending_ && !busy) publish();
    const BridgeWait w = bridge_->prepare();
    if (waker_ && waker_->ok()) waker_->arm(w.fds);
    else wait = std::min(wait, 0.05);  // no helper thread: look again soon
    if (w.timeout_ms >= 0 && w.timeout_ms / 1000.0 < wait) {
        wait = w.timeout_ms / 1000.0;
        for_bridge_ = true;
    }
    // Snapshot that skip_frame compares against: any other SDL event seen during the wait makes
    // the two differ, and that forces a frame.
    others_before_wait_ = other_events_;
    return wait;
}

void SdlLoopHook::after_wait() {
    if (!bridge_) return;
    if (waker_) waker_->disarm();
    bridge_->dispatch();
}

bool SdlLoopHook::skip_frame(bool busy, bool wants_frame) {
    if (!bridge_) return false;
    const bool fired = waker_ && waker_->take_fired();
    // Still a frame now and then, so other writers' changes show as without the bridge.
    return (fired || for_bridge_) && !busy && !wants_frame && other_events_ == others_before_wait_ &&
           steady_clock::now() - last_frame_ < milliseconds(500);
}

void SdlLoopHook::after_frame(bool busy) {
    last_frame_ = steady_clock::now();
    if (!bridge_) return;
    // While busy, publishing waits until 100 ms have passed since the last one; a frame at 40 ms
    // only sets publish_pending_.
    if (busy && last_frame_ - last_publish_ < milliseconds(100)) publish_pending_ = true;
    else publish();
}

}  // namespace vorn::ui::atspi
