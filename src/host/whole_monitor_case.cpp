/*
 * Keeps the process's single whole-monitor record in a cell that is filled at most once, and
 * closes its case on request.
 */
#include "host/whole_monitor_case.h"

#include "host/ui_check_case.h"

namespace quorvil::host {
namespace {

// The whole-monitor cases by their numbers.
constexpr int kWholeMonitor = 6;
constexpr int kWholeMonitorSystem = 8;

struct OnceCell {
  std::mutex mutex;
  std::unique_ptr<WholeMonitorCase> value;
};

OnceCell& once_cell() {
  static OnceCell cell;
  return cell;
}

}  // namespace

// The pointer outlives the lock because nothing here replaces or empties a filled cell.
WholeMonitorCase* whole_monitor_case() {
  std::lock_guard lock(once_cell().mutex);
  return once_cell().value.get();
}

bool install_whole_monitor_case() {
  std::lock_guard lock(once_cell().mutex);
  if (once_cell().value) return false;
  once_cell().value = std::make_unique<WholeMonitorCase>();
  return true;
}

bool whole_monitor_check_active() {
  const auto record = ui_check_case();
  return record && (record->which == kWholeMonitor || record->which == kWholeMonitorSystem);
}

// The cell's lock is released before the record's is taken, so the two are never held together.
// Moving the epoch from 1 to 2 makes a lease that carries 1 fail its test.
void close_whole_monitor_case() {
  WholeMonitorCase* record = whole_monitor_case();
  if (!record) return;
  std::lock_guard lock(record->mutex);
  record->sealed_case_open = false;
  record->epoch->fetch_add(1);
}

}  // namespace quorvil::host
