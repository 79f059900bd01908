/*
 * Keeps one record per state type in a static slot and hands it out only together with the slot's
 * lock. Installing, locking and clearing all take the same mutex, and the returned LockedStage
 * carries the lock plus a reference to the poisoned flag, which its destructor sets when an
 * exception unwinds through the holder. std::mutex is not recursive, so a thread must let go of a
 * stage before it locks or clears that stage again.
 */
#include "sealed_case/check_stages.h"

namespace quorvil::sealed_case {
namespace {

template <class State>
struct StageSlot {
  std::mutex mutex;
  std::optional<State> value;
  bool poisoned = false;
};

// Each State type instantiates its own static slot, so the two stages never share a lock or a
// flag.
template <class State>
StageSlot<State>& stage_slot() {
  static StageSlot<State> slot;
  return slot;
}

template <class State>
bool install_once(State state) {
  auto& slot = stage_slot<State>();
  std::lock_guard lock(slot.mutex);
  // A poisoned record still counts as filled, so installing again cannot replace it.
  if (slot.value) return false;
  slot.value = std::move(state);
  return true;
}

template <class State>
core::Result<LockedStage<State>> lock_stage(std::string_view not_ready, std::string_view invalid) {
  auto& slot = stage_slot<State>();
  std::unique_lock lock(slot.mutex);
  if (!slot.value) return core::fail(std::string(not_ready));
  if (slot.poisoned) return core::fail(std::string(invalid));
  return LockedStage<State>(std::move(lock), *slot.value, slot.poisoned);
}

template <class State>
void clear_stage() {
  auto& slot = stage_slot<State>();
  std::lock_guard lock(slot.mutex);
  slot.value.reset();
  slot.poisoned = false;
}

}  // namespace

void count_workflow_unexpected(SessionWorkflowsState& state, std::string_view code) {
  ++state.progress.unexpected_actions;
  // The record keeps a view, not a copy, so the code must refer to text that outlives it, such as
  // a string literal.
  if (!state.failure) state.failure = code;
}

bool install_session_workflows_state(SessionWorkflowsState state) { return install_once(std::move(state)); }
bool install_settings_recovery_state(SettingsRecoveryState state) { return install_once(std::move(state)); }

core::Result<LockedStage<SessionWorkflowsState>> lock_session_workflows_state() {
  return lock_stage<SessionWorkflowsState>("workflows_not_ready", "workflows_state_invalid");
}

core::Result<LockedStage<SettingsRecoveryState>> lock_settings_recovery_state() {
  return lock_stage<SettingsRecoveryState>("settings_case_not_ready", "settings_case_invalid");
}

// The slots are emptied one after the other, each under its own lock, and each waits for a current
// holder to finish.
void clear_check_stages() {
  clear_stage<SessionWorkflowsState>();
  clear_stage<SettingsRecoveryState>();
}

}  // namespace quorvil::sealed_case
