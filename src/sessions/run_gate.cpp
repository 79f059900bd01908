/*
 * Hands out one non-waiting permit per account scope and meeting. check_session_run_idle finds or
 * creates the shared gate, tries to take it, and on success moves it with the account read guard
 * into a RunGuard whose destructor gives both back.
 */
#include "sessions/run_gate.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "storage/account_scope.h"

namespace quorvil::sessions {

// false means free. The flag is atomic because it is taken and freed outside the registry's mutex.
struct RunGuard::Gate {
  std::atomic<bool> taken{false};
};

namespace {

using GateKey = std::pair<std::optional<storage::UserId>, std::string>;

struct GateRegistry {
  std::mutex mutex;
  // Weak references let a gate die with its last holder. A held gate cannot expire, since its
  // RunGuard owns a share.
  std::map<GateKey, std::weak_ptr<RunGuard::Gate>> gates;
};

GateRegistry& gate_registry() {
  static GateRegistry registry;
  return registry;
}

std::shared_ptr<RunGuard::Gate> gate_for(std::optional<storage::UserId> scope, std::string_view session_id) {
  auto& registry = gate_registry();
  std::lock_guard lock(registry.mutex);
  // Sweeps out dead entries on each lookup, so the map does not grow with every meeting ever run.
  std::erase_if(registry.gates, [](const auto& item) { return item.second.expired(); });
  auto& slot = registry.gates[GateKey{scope, std::string(session_id)}];
  auto gate = slot.lock();
  if (!gate) {
    gate = std::make_shared<RunGuard::Gate>();
    slot = gate;
  }
  return gate;
}

}  // namespace

RunGuard::RunGuard(storage::AccountSwitchReadGuard read_guard, std::shared_ptr<Gate> gate)
    : m_read_guard(std::move(read_guard)), m_gate(std::move(gate)) {}

std::shared_ptr<const storage::AccountSwitchReadGuard> RunGuard::account_share() const {
  return std::make_shared<const storage::AccountSwitchReadGuard>(m_read_guard.share());
}

RunGuard::~RunGuard() {
  // The permit is freed first; m_read_guard is destroyed after this body, so an account switch
  // cannot proceed while the gate is still taken.
  m_gate->taken = false;
  m_gate.reset();
}

core::Result<std::shared_ptr<RunGuard>> check_session_run_idle(std::string_view session_id,
                                                               storage::AccountSwitchReadGuard read_guard) {
  auto gate = gate_for(storage::active_account_scope(), session_id);
  bool expected = false;
  // Test and take are one atomic step: of two simultaneous calls, one changes false to true and
  // the other is refused.
  if (!gate->taken.compare_exchange_strong(expected, true)) {
    gate.reset();
    read_guard = storage::AccountSwitchReadGuard{};
    return core::fail(std::string(kRunGateBusy));
  }
  return std::make_shared<RunGuard>(std::move(read_guard), std::move(gate));
}

}  // namespace quorvil::sessions
