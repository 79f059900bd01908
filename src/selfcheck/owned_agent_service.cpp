#include "selfcheck/owned_agent_service.h"

#include <atomic>
#include <memory>

#include "agent/agent_health.h"
#include "agent/sidecar_start.h"
#include "core/one_shot.h"
#include "selfcheck/installed_slot.h"

namespace quorvil::selfcheck {
namespace {

InstalledSlot<agent::OpencodeAgentService>& owned_slot() {
  static InstalledSlot<agent::OpencodeAgentService> slot;
  return slot;
}

core::Task<bool> stopped_and_silent(agent::OpencodeAgentService service) {
  auto stopped = co_await agent::stop(service);
  if (!stopped) co_return false;
  const bool healthy = co_await agent::health_check(std::move(service));
  co_return !healthy;
}

}  // namespace

void hold_owned_agent_service(std::optional<agent::OpencodeAgentService> service) {
  owned_slot().install(std::move(service));
}

std::optional<agent::OpencodeAgentService> owned_agent_service() { return owned_slot().get(); }

core::Task<bool> stop_owned_agent_service(std::chrono::steady_clock::duration limit) {
  auto service = owned_agent_service();
  if (!service) co_return true;
  // A task of its own, left to itself when the limit comes first.
  auto [sender, done] = core::one_shot();
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  core::Runtime::global().spawn([](agent::OpencodeAgentService service, std::shared_ptr<std::atomic<bool>> stopped,
                                   core::OneShotSender sender) -> core::Task<void> {
    stopped->store(co_await stopped_and_silent(std::move(service)));
    sender.send();
  }(std::move(*service), stopped, std::move(sender)));
  const bool in_time = co_await done.wait_for(limit);
  co_return in_time && stopped->load();
}

}  // namespace quorvil::selfcheck
