/*
 * Holds the one case record in a mutex-guarded slot; reads hand out copies, and changes run in
 * place under the lock.
 */
#include "sealed_case/ui_check_case.h"

#include <mutex>

namespace quorvil::sealed_case {
namespace {

struct CaseSlot {
  std::mutex mutex;
  std::optional<UiCheckCase> value;
};

CaseSlot& case_slot() {
  static CaseSlot slot;
  return slot;
}

}  // namespace

bool init_capture_check_state(UiCheckCase record) {
  std::lock_guard lock(case_slot().mutex);
  if (case_slot().value) return false;
  case_slot().value = std::move(record);
  return true;
}

std::optional<UiCheckCase> ui_check_case() {
  std::lock_guard lock(case_slot().mutex);
  return case_slot().value;
}

std::optional<int> ui_check_case_number() {
  std::lock_guard lock(case_slot().mutex);
  if (!case_slot().value) return std::nullopt;
  return case_slot().value->which;
}

// The callback must not call this slot's functions: the mutex is not recursive and is held while
// the callback runs.
bool update_ui_check_case(const std::function<void(UiCheckCase&)>& change) {
  std::lock_guard lock(case_slot().mutex);
  if (!case_slot().value) return false;
  change(*case_slot().value);
  return true;
}

void clear_ui_check_case() {
  std::lock_guard lock(case_slot().mutex);
  case_slot().value.reset();
}

}  // namespace quorvil::sealed_case
