#pragma once
// The cancel handle of the statement now running, shared by the worker and the
// user-interface thread. Identity checks under the lock make sure a cancel aimed at an
// earlier statement never stops a later one.
#include <cstdint>
#include <mutex>
#include <optional>

#include "engines/cancel.hpp"
#include "engines/uuid.hpp"

namespace dbc {

struct StatementIdentity {
    Uuid connection_id;
    std::uint64_t query_id = 0;
    bool operator==(const StatementIdentity&) const = default;
};

class CancelSlot {
public:
    // Worker: the statement `id` is about to run; replaces whatever was there.
    void store(StatementIdentity id, CancelHandle handle);
    // Worker: the statement `id` ended; empties the slot only if it still holds that statement.
    void clear(const StatementIdentity& id);
    // User interface: takes the handle out when it belongs to exactly `id`.
    std::optional<CancelHandle> take(const StatementIdentity& id);
    bool empty();

private:
    std::mutex mutex_;
    std::optional<StatementIdentity> id_;
    std::optional<CancelHandle> handle_;
};

}  // namespace dbc
