// The ordinary monitor lease of the whole-monitor case: the grant under which the capture path
// takes ordinary screenshots of one monitor while the case is sealed. The capture path checks it
// just before and just after it verifies the fixture windows; it holds only while nothing the
// case depends on has moved since the grant. No check changes any state.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "host/app_handle.h"
#include "sealed_case/foreign_fixture.h"

namespace quorvil::sealed_case {

inline constexpr std::string_view kLeaseChanged = "Sealed ordinary monitor lease changed";
inline constexpr std::string_view kMonitorCaseUnavailable = "Sealed monitor case unavailable";
inline constexpr std::string_view kOrdinaryCaptureNotReady = "Sealed ordinary monitor capture not ready";
inline constexpr std::string_view kForeignFixtureMissing = "Sealed foreign fixture missing";

struct OrdinaryMonitorLease {
  // The check's root, where the manifest lies.
  std::filesystem::path root;
  std::string session;
  core::CaptureMonitor monitor;
  // The case record's epoch counter and its value at the grant.
  std::shared_ptr<const std::atomic<std::uint64_t>> epoch;
  std::uint64_t expected_epoch = 0;
  std::int64_t account = 0;
  Foreign foreign;
};

enum class CaptureGate { Allowed, Refused, Unknown };

// The lease a sealed whole-display capture of `monitor` for `session` runs under, formed from
// the case record: "Sealed monitor case unavailable" while no record is installed; "Sealed
// ordinary monitor capture not ready" unless the case is mounted ready and sealed, has no
// failure, runs on the isolated storage and is bound to `session` and exactly `monitor`;
// "Sealed foreign fixture missing" while it adopted no foreign scene.
core::Result<OrdinaryMonitorLease> sealed_ordinary_monitor_lease(std::string_view session,
                                                                 const core::CaptureMonitor& monitor);

// The case's monitor, which stands for the automatic screenshot source of the case's meeting
// while the first run's case is mounted ready and sealed, has no failure and is bound to
// `session` (the foreign scene covers every window an automatic choice could take); none
// otherwise and while no record is installed.
std::optional<core::CaptureMonitor> whole_monitor_automatic_source(std::string_view session);

// A shared hold of the case's capture lock, taken without waiting; none while no record is
// installed or the lock is held exclusively.
std::optional<std::shared_lock<std::shared_timed_mutex>> share_whole_monitor_capture();

// The application is in incognito mode now.
bool incognito_on(const host::AppHandle& app);

// Unknown while no case record is installed. Allowed only while the first run's case is mounted
// ready and sealed, has no failure and is bound to `session`, for the lease's account and root
// on the isolated storage; at step 6 only while incognito mode is on, at steps 7 and 8 only
// while it is off.
CaptureGate sealed_monitor_capture_allowed(std::string_view session, const OrdinaryMonitorLease& lease,
                                           const host::AppHandle& app);

// The whole-monitor check runs, for the lease's session and exactly its monitor, in its account,
// at its epoch, with the same accepted manifest, and the gate allows it. Every failure is
// "Sealed ordinary monitor lease changed".
core::Status check_ordinary_monitor_lease(const OrdinaryMonitorLease& lease, std::string_view session,
                                          const core::CaptureMonitor& monitor, const host::AppHandle& app);

}  // namespace quorvil::sealed_case
