/*
 * Hands out one shared async mutex per folder from a process-wide map that holds only weak
 * references, so the callers' shared pointers decide how long a mutex lives.
 */
#include "template_commands/report_generation_lock.h"

#include <map>
#include <string>

#include "core/poisonable_mutex.h"

namespace quorvil::template_commands {
namespace {

struct ReportLockRegistry {
  core::PoisonableMutex mutex;
  std::map<std::filesystem::path, std::weak_ptr<core::AsyncMutex>> folders;
};

ReportLockRegistry& report_lock_registry() {
  static ReportLockRegistry registry;
  return registry;
}

}  // namespace

core::Result<std::shared_ptr<core::AsyncMutex>> report_generation_lock(const std::filesystem::path& folder) {
  auto& registry = report_lock_registry();
  core::PoisonableMutex::Guard guard(registry.mutex);
  if (guard.poisoned()) return core::fail(std::string(kReportLocksPoisoned));
  // Pruning must come before the slot lookup: a new slot holds an empty weak_ptr, which counts as
  // expired, so pruning afterwards would erase it and leave the reference dangling.
  std::erase_if(registry.folders, [](const auto& entry) { return entry.second.expired(); });
  auto& slot = registry.folders[folder];
  if (auto live = slot.lock()) return live;
  auto made = std::make_shared<core::AsyncMutex>();
  slot = made;
  return made;
}

}  // namespace quorvil::template_commands
