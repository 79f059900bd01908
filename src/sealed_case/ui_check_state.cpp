/*
 * Keeps the UI check's state and its run record in two process-wide slots, each with its own
 * mutex. Readers take a copy or run a callback under the lock, and writers change the state in
 * place through update_ui_check_state or replace it whole. The mutexes are not recursive, so a
 * callback must not call back into functions that use the same slot.
 */
#include "sealed_case/ui_check_state.h"

#include <unistd.h>

#include <mutex>

namespace quorvil::sealed_case {
namespace {

template <class T>
struct GuardedRecord {
  std::mutex mutex;
  std::optional<T> value;
};

GuardedRecord<UiCheckState>& state_record() {
  static GuardedRecord<UiCheckState> record;
  return record;
}

GuardedRecord<UiCheckRunRecord>& run_record() {
  static GuardedRecord<UiCheckRunRecord> record;
  return record;
}

}  // namespace

// The copy holds the descriptor's number, not ownership of it, so that number goes stale once the
// port is released.
std::optional<UiCheckState> ui_check_state() {
  std::lock_guard lock(state_record().mutex);
  return state_record().value;
}

bool inspect_ui_check_state(const std::function<void(const UiCheckState&)>& inspect) {
  std::lock_guard lock(state_record().mutex);
  if (!state_record().value) return false;
  inspect(*state_record().value);
  return true;
}

bool update_ui_check_state(const std::function<void(UiCheckState&)>& change) {
  std::lock_guard lock(state_record().mutex);
  if (!state_record().value) return false;
  change(*state_record().value);
  return true;
}

std::optional<UiCheckRunRecord> ui_check_run_record() {
  std::lock_guard lock(run_record().mutex);
  return run_record().value;
}

void release_ui_check_descriptor() {
  std::lock_guard lock(state_record().mutex);
  auto& state = state_record().value;
  if (!state || state->port_descriptor < 0) return;
  ::close(state->port_descriptor);
  // Marking it released makes a second call do nothing; otherwise it could close an unrelated file
  // that had since been given the same number.
  state->port_descriptor = -1;
}

void install_ui_check_state(std::optional<UiCheckState> state) {
  std::lock_guard lock(state_record().mutex);
  state_record().value = std::move(state);
}

// The test and the fill share one lock, so of two competing callers only one gets true.
bool install_ui_check_state_once(UiCheckState state) {
  std::lock_guard lock(state_record().mutex);
  if (state_record().value) return false;
  state_record().value = std::move(state);
  return true;
}

void install_ui_check_run_record(std::optional<UiCheckRunRecord> record) {
  std::lock_guard lock(run_record().mutex);
  run_record().value = std::move(record);
}

}  // namespace quorvil::sealed_case
