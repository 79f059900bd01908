// One attempt of the whole-monitor fixture capture, the capture path's screenshot while the
// whole-monitor check runs. Before it hands out the ordinary screenshot it proves, in two
// passes of two native whitelist runs each (cursor hidden then shown, then shown then hidden),
// that the display shows only the fixture scene and the cursor reference, that the scene's
// owner and the window server are who they were, and that the whitelisted pictures agree with
// each other and with the ordinary screenshot (fixture_decision.h).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "host/app_handle.h"
#include "sealed_case/monitor_lease.h"
#include "selfcheck/whole_monitor/scene_proof.h"
#include "selfcheck/whole_monitor/stream_control.h"
#include "selfcheck/whole_monitor/whitelist_desktop.h"
#include "selfcheck/whole_monitor/fixture_frame_attempt.h"

namespace quorvil::selfcheck {

// What the attempt asks of the capture path besides the whitelist runs; tests script them.
struct FixtureCaptureDesktop {
  WhitelistDesktop whitelist;
  // The capture path's gate for the attempt's lease, session, target and deadline.
  std::function<core::Status()> gate;
  // The sealed lease checked again (the whitelist runs' seal).
  std::function<core::Status()> seal;
  std::function<core::Result<std::vector<core::CaptureMonitor>>()> monitors;
  // The ordinary screenshot of the target, bounded by the attempt's deadline.
  std::function<core::Result<visual::CapturedScreenFrame>()> ordinary_frame;
  std::function<core::Result<SceneOwner>(const std::filesystem::path&, pid_t)> establish_owner = establish_scene_owner;
  pid_t own_pid = 0;
};

struct FixtureAttempt {
  // The fixture directory, where the failure files go.
  std::filesystem::path fixture_dir;
  sealed_case::Foreign foreign;
  core::CaptureMonitor target;
  std::uint64_t number = 1;
  std::chrono::steady_clock::time_point deadline;
  host::AppHandle app;
};

// Blocks its thread, a worker of the capture path, until the attempt has its answer.
FixtureAttemptAnswer capture_fixture_frame_attempt(const FixtureCaptureDesktop& desktop,
                                                           const FixtureAttempt& attempt,
                                                           StreamControlRegistry& registry =
                                                               StreamControlRegistry::process());

// The attempt on this program's X display with the capture path's own gate, monitor listing
// and screenshot: what the whole-monitor check installs for the capture path.
FixtureAttemptAnswer capture_fixture_frame_attempt(const visual::CaptureContext& context,
                                                           const FixtureAttemptRequest& request);

// Hands the capture path the attempt above: from then on, while the whole-monitor check runs,
// a display's screenshot is taken only as its sealed monitor case.
void install_whole_monitor_capture();

}  // namespace quorvil::selfcheck
