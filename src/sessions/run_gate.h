// The run gate: at most one agent run or to-do execution works on a meeting at a time. Each
// (account scope, meeting) pair has one single-permit gate, taken without waiting; while it
// is held, undo and a second run of the meeting are refused at once. The holder also keeps
// the read side of the account-switch lock, so a switch waits until the work has ended.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/account_switch_lock.h"

namespace quorvil::sessions {

inline constexpr std::string_view kRunGateBusy =
    "Task execution for this meeting is still running or stopping. Please wait before retrying.";

// Held for as long as the work runs; dropping the last reference frees the gate and the read
// side of the account-switch lock.
class RunGuard {
 public:
  struct Gate;
  RunGuard(storage::AccountSwitchReadGuard read_guard, std::shared_ptr<Gate> gate);
  ~RunGuard();
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

  // A share of the guard's account-switch hold for the work's agent turns: taking the read
  // side anew would queue behind a waiting switch, which waits for this guard.
  std::shared_ptr<const storage::AccountSwitchReadGuard> account_share() const;

 private:
  storage::AccountSwitchReadGuard m_read_guard;
  std::shared_ptr<Gate> m_gate;
};

// The gate of the meeting in the active account scope with its permit, or kRunGateBusy (the
// read guard is then released before the answer).
core::Result<std::shared_ptr<RunGuard>> check_session_run_idle(std::string_view session_id,
                                                               storage::AccountSwitchReadGuard read_guard);

}  // namespace quorvil::sessions
