/*
 * Issues leases for capturing the case's monitor and decides later whether a lease still holds. A
 * lease is a snapshot of the case state taken under the record's mutex, together with the live
 * epoch counter and the value it had then. Checking it compares that snapshot with the current
 * account, epoch, fixture manifest and case state. Without a case record no lease is issued and no
 * capture is allowed.
 */
#include "sealed_case/monitor_lease.h"

#include <mutex>

#include "core/path_components.h"
#include "desktop/incognito.h"
#include "sealed_case/sealed_case_guard.h"
#include "sealed_case/whole_monitor_case.h"
#include "storage/account_scope.h"

namespace quorvil::sealed_case {
namespace {

constexpr std::uint64_t kIncognitoStep = kIncognitoCaseStep;

}  // namespace

core::Result<OrdinaryMonitorLease> sealed_ordinary_monitor_lease(std::string_view session,
                                                                 const core::CaptureMonitor& monitor) {
  WholeMonitorCase* record = whole_monitor_case();
  if (!record) return core::fail(std::string(kMonitorCaseUnavailable));
  std::lock_guard lock(record->mutex);
  const auto& state = record->state;
  // The comparisons also reject an empty session id or monitor, since an empty optional equals no
  // value; that is what makes the dereferences below valid.
  if (!state.mounted_ready || !state.sealed_case_open || state.failure_code || !is_isolated_ui_check_storage(state) ||
      state.session_id != session || state.monitor != monitor) {
    return core::fail(std::string(kOrdinaryCaptureNotReady));
  }
  if (!state.foreign) return core::fail(std::string(kForeignFixtureMissing));
  // The lease keeps both the counter and its present value, so a later move is noticed: a lease
  // taken at epoch 7 no longer holds once the counter reads 8.
  return OrdinaryMonitorLease{.root = state.root,
                              .session = *state.session_id,
                              .monitor = *state.monitor,
                              .epoch = state.epoch,
                              .expected_epoch = state.epoch->load(),
                              .account = state.account,
                              .foreign = *state.foreign};
}

// Offers the case's monitor only in a first run that is open, mounted and without failure. Unlike
// the lease it does not ask for the foreign fixture, and the result is also empty while the case
// has no monitor.
std::optional<core::CaptureMonitor> whole_monitor_automatic_source(std::string_view session) {
  WholeMonitorCase* record = whole_monitor_case();
  if (!record) return std::nullopt;
  std::lock_guard lock(record->mutex);
  const auto& state = record->state;
  if (state.readback || !state.mounted_ready || !state.sealed_case_open || state.failure_code ||
      state.session_id != session) {
    return std::nullopt;
  }
  return state.monitor;
}

std::optional<std::shared_lock<std::shared_timed_mutex>> share_whole_monitor_capture() {
  WholeMonitorCase* record = whole_monitor_case();
  if (!record) return std::nullopt;
  // Never waits: while another holder has the lock exclusively the caller gets nothing, the same
  // answer as without a case. A returned lock keeps exclusive holders out until it is destroyed.
  std::shared_lock hold(record->capture_lock, std::try_to_lock);
  if (!hold.owns_lock()) return std::nullopt;
  return hold;
}

bool incognito_on(const host::AppHandle& app) {
  // A missing state registry or incognito state counts as incognito being off.
  auto state = app.states ? app.states->try_state<desktop::IncognitoState>() : nullptr;
  return state && state->active.load();
}

// Unknown means that there is no case record at all; a record whose state does not fit gives
// Refused. The lease's monitor, epoch and fixture are not looked at here but in
// check_ordinary_monitor_lease.
CaptureGate sealed_monitor_capture_allowed(std::string_view session, const OrdinaryMonitorLease& lease,
                                           const host::AppHandle& app) {
  WholeMonitorCase* record = whole_monitor_case();
  if (!record) return CaptureGate::Unknown;
  std::lock_guard lock(record->mutex);
  const auto& state = record->state;
  if (state.readback || !state.mounted_ready || !state.sealed_case_open || state.failure_code || !state.session_id ||
      *state.session_id != session || state.account != lease.account ||
      !core::same_components(state.root, lease.root) || !is_isolated_ui_check_storage(state)) {
    return CaptureGate::Refused;
  }
  // Incognito must be on at its own step and off at the two steps after it; at other steps it has
  // no influence.
  if (state.case_step == kIncognitoStep && !incognito_on(app)) return CaptureGate::Refused;
  if ((state.case_step == kIncognitoStep + 1 || state.case_step == kIncognitoStep + 2) && incognito_on(app)) {
    return CaptureGate::Refused;
  }
  return CaptureGate::Allowed;
}

core::Status check_ordinary_monitor_lease(const OrdinaryMonitorLease& lease, std::string_view session,
                                          const core::CaptureMonitor& monitor, const host::AppHandle& app) {
  const auto account = storage::active_account_scope();
  // The account and epoch are tested for presence before they are read, so a lease without a
  // counter fails instead of being dereferenced.
  const bool holds = whole_monitor_check_active() && session == lease.session && monitor == lease.monitor &&
                     account && *account == lease.account && lease.epoch &&
                     lease.epoch->load() == lease.expected_epoch;
  if (!holds) return core::fail(std::string(kLeaseChanged));
  // The manifest is read from disk again and must equal the leased one in every field, so a
  // fixture that restarted under another pid ends the lease.
  auto foreign = read_foreign_fixture(lease.root, monitor);
  if (!foreign || *foreign != lease.foreign) return core::fail(std::string(kLeaseChanged));
  // Asked last, so a failure recorded during the file read is still seen. Anything but Allowed,
  // Unknown included, ends the lease.
  if (sealed_monitor_capture_allowed(session, lease, app) != CaptureGate::Allowed) {
    return core::fail(std::string(kLeaseChanged));
  }
  return core::ok();
}

}  // namespace quorvil::sealed_case
