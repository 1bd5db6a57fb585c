/*
 * Holds at most one statement's cancel handle under a mutex. store always overwrites, while clear
 * and take act only when the stored identity matches exactly.
 */
#include "worker/cancel_slot.hpp"

namespace dbc {

void CancelSlot::store(StatementIdentity id, CancelHandle handle) {
    std::lock_guard lock(mutex_);
    id_ = id;
    handle_ = std::move(handle);
}

void CancelSlot::clear(const StatementIdentity& id) {
    std::lock_guard lock(mutex_);
    if (handle_ && id_ == id) {
        handle_.reset();
        id_.reset();
    }
}

std::optional<CancelHandle> CancelSlot::take(const StatementIdentity& id) {
    std::lock_guard lock(mutex_);
    if (!handle_ || id_ != id) return std::nullopt;
    // Moving the handle out and resetting both fields means one stored handle is handed out at
    // most once.
    std::optional<CancelHandle> taken = std::move(handle_);
    handle_.reset();
    id_.reset();
    return taken;
}

bool CancelSlot::empty() {
    std::lock_guard lock(mutex_);
    return !handle_.has_value();
}

}  // namespace dbc
