// One turn at a time per agent session: a process-wide table maps (server address,
// directory, agent session id) to the mutex of that session's turns. The table only finds a
// mutex again while someone holds or waits for it; entries whose mutex died are dropped at
// every lookup, so the table stays as small as the number of sessions with a turn in flight.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async_lock.h"

namespace quorvil::agent {

// Held for a whole turn: keeps the session's mutex alive and locked.
class TurnLock {
 public:
  // Holds nothing (a task's result must be default-constructible).
  TurnLock() = default;
  TurnLock(std::shared_ptr<core::AsyncMutex> mutex, core::AsyncMutex::Guard guard)
      : m_mutex(std::move(mutex)), m_guard(std::move(guard)) {}

 private:
  std::shared_ptr<core::AsyncMutex> m_mutex;  // declared first: the guard is released before it
  std::optional<core::AsyncMutex::Guard> m_guard;
};

// Waits until no other turn of the session runs.
core::Task<TurnLock> lock_agent_turn(std::string base_url, std::string directory, std::string session_id);

}  // namespace quorvil::agent
