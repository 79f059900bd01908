// The process-wide records of the two UI self-check stages during which business actions are
// refused (the session workflows and the settings recovery): each slot is empty until its
// stage fills it, can be filled once in a process, and then lives behind its own mutex. A
// holder that ended by an exception leaves the record invalid for good.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::host {

// What the guards and the verifiers read and write; each stage owns the rest of its record.
struct SessionWorkflowsState {
  std::filesystem::path root;
  std::string session_id;
  std::int64_t account = 0;
  std::uint64_t unexpected_actions = 0;
  // The first failure recorded; later ones are ignored.
  std::optional<std::string_view> failure;
};

struct SettingsRecoveryState {
  std::filesystem::path root;
  std::string session_id;
  std::int64_t account = 0;
  std::uint64_t unexpected_actions = 0;
  // The stage's failure; a business refusal always replaces it.
  std::optional<std::string_view> failure;
};

// A record held under its slot's mutex until this is destroyed.
template <class State>
class LockedStage {
 public:
  LockedStage(std::unique_lock<std::mutex> lock, State& state, bool& poisoned)
      : m_lock(std::move(lock)), m_state(&state), m_poisoned(&poisoned), m_exceptions(std::uncaught_exceptions()) {}
  LockedStage(LockedStage&& other) noexcept = default;
  LockedStage& operator=(LockedStage&&) = delete;
  ~LockedStage() {
    if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions) *m_poisoned = true;
  }

  State& operator*() const { return *m_state; }
  State* operator->() const { return m_state; }

 private:
  std::unique_lock<std::mutex> m_lock;
  State* m_state;
  bool* m_poisoned;
  int m_exceptions;
};

// False, leaving the installed record alone, when the slot was filled before.
bool install_session_workflows_state(SessionWorkflowsState state);
bool install_settings_recovery_state(SettingsRecoveryState state);

// Codes: "workflows_not_ready" (empty slot), "workflows_state_invalid" (a holder failed).
core::Result<LockedStage<SessionWorkflowsState>> lock_session_workflows_state();
// Codes: "settings_case_not_ready", "settings_case_invalid".
core::Result<LockedStage<SettingsRecoveryState>> lock_settings_recovery_state();

// Empties both slots and forgets a failed holder, for a test that installs records of its own.
void clear_check_stages();

}  // namespace quorvil::host
