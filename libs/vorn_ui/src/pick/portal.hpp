#pragma once
// The desktop portal's SaveFile, run on the calling thread until it answers.
#include <memory>

#include "vorn_ui/pick.hpp"

namespace vorn::ui::detail {

struct PickChannel;
void deliver(const std::shared_ptr<PickChannel>& ch, PickAnswer answer);
void close(const std::shared_ptr<PickChannel>& ch);

enum class PortalOutcome {
    Answered,     // the channel got its answer, or was closed because the portal went away
    Unavailable,  // no session bus or no portal service: nothing was sent
};

PortalOutcome run_portal_save(const PickRequest& request, const std::shared_ptr<PickChannel>& channel);

}  // namespace vorn::ui::detail
