/*
 * Returns the first history entry whose connection id and generation both match, found by a linear
 * search, or null when there is none.
 */
#include "actions/history.hpp"

#include <algorithm>

namespace dbc {

const HistoryEntry* find_history_entry(const std::deque<HistoryEntry>& history, const Uuid& connection_id,
                                       std::uint64_t generation) {
    auto it = std::find_if(history.begin(), history.end(), [&](const HistoryEntry& e) {
        return e.connection_id == connection_id && e.generation == generation;
    });
    return it == history.end() ? nullptr : &*it;
}

}  // namespace dbc
