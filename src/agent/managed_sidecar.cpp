#include "agent/managed_sidecar.h"

#include <mutex>
#include <shared_mutex>

#include "sidecars/sidecar_manager.h"

namespace quorvil::agent {
namespace {

struct ManagedScopeRecord {
  std::shared_mutex mutex;
  std::optional<std::string> scope;
};

ManagedScopeRecord& managed_scope_record() {
  static ManagedScopeRecord record;
  return record;
}

}  // namespace

std::optional<std::string> managed_scope() {
  auto& record = managed_scope_record();
  std::shared_lock lock(record.mutex);
  return record.scope;
}

void set_managed_scope(std::optional<std::string> scope) {
  auto& record = managed_scope_record();
  std::unique_lock lock(record.mutex);
  record.scope = std::move(scope);
}

core::Task<std::optional<std::uint32_t>> managed_pid(std::shared_ptr<sidecars::SidecarManager> manager,
                                                     std::string name) {
  if (!manager) co_return std::nullopt;
  co_return co_await manager->sidecar_pid(std::move(name));
}

}  // namespace quorvil::agent
