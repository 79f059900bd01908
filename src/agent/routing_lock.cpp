/*
 * Keeps a mutex-guarded table keyed by the exact address text; entries are not removed, so a
 * returned reference stays valid as it grows.
 */
#include "agent/routing_lock.h"

#include <map>
#include <memory>
#include <mutex>

namespace quorvil::agent {

core::AsyncRwLock& sidecar_routing_lock(const std::string& base_url) {
  static std::mutex table_mutex;
  static std::map<std::string, std::unique_ptr<core::AsyncRwLock>, std::less<>> table;
  std::lock_guard guard(table_mutex);
  auto& slot = table[base_url];
  if (!slot) slot = std::make_unique<core::AsyncRwLock>();
  return *slot;
}

}  // namespace quorvil::agent
