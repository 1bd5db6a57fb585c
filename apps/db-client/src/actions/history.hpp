#pragma once
// The local query history: looked up by connection and generation.
#include <cstdint>
#include <deque>

#include "engines/uuid.hpp"
#include "session/session_state.hpp"

namespace dbc {

// The entry with this connection id and generation, or null.
const HistoryEntry* find_history_entry(const std::deque<HistoryEntry>& history, const Uuid& connection_id,
                                       std::uint64_t generation);

}  // namespace dbc
