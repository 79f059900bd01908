/*
 * Finds or creates the session's mutex under the table's own lock, then awaits it with the table
 * unlocked, so a waiting turn holds up no lookup for other sessions.
 */
#include "agent/turn_lock.h"

#include <map>
#include <mutex>
#include <tuple>

namespace quorvil::agent {
namespace {

using TurnKey = std::tuple<std::string, std::string, std::string>;

struct TurnTable {
  std::mutex mutex;
  std::map<TurnKey, std::weak_ptr<core::AsyncMutex>> entries;
};

TurnTable& turn_table() {
  static TurnTable table;
  return table;
}

std::shared_ptr<core::AsyncMutex> session_mutex(TurnKey key) {
  TurnTable& table = turn_table();
  std::lock_guard lock(table.mutex);
  std::erase_if(table.entries, [](const auto& entry) { return entry.second.expired(); });
  // A new key gets an empty weak_ptr, whose lock() gives null, so the mutex is made below and
  // owned by the callers alone.
  std::weak_ptr<core::AsyncMutex>& slot = table.entries[std::move(key)];
  std::shared_ptr<core::AsyncMutex> mutex = slot.lock();
  if (!mutex) {
    mutex = std::make_shared<core::AsyncMutex>();
    slot = mutex;
  }
  return mutex;
}

}  // namespace

core::Task<TurnLock> lock_agent_turn(std::string base_url, std::string directory, std::string session_id) {
  std::shared_ptr<core::AsyncMutex> mutex =
      session_mutex(TurnKey{std::move(base_url), std::move(directory), std::move(session_id)});
  // The local shared_ptr keeps the mutex alive during the wait; the table's weak entry would not.
  core::AsyncMutex::Guard guard = co_await mutex->lock();
  co_return TurnLock(std::move(mutex), std::move(guard));
}

}  // namespace quorvil::agent
