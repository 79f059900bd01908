// A display's screenshot while the whole-monitor check runs, served only as the check's sealed
// monitor case: under a lease formed from the case record and a shared hold of its capture
// lock, through the check's fixture capture attempt (at most twice, the second only when the
// first found the reference frames changed), each attempt and the frame it hands out guarded
// by the lease and the scene's windows, and the frame's pixels noted in the case's raster
// ledger before they leave.
#pragma once

#include <chrono>
#include <string_view>

#include "core/error.h"
#include "visual/capture_sources.h"
#include "visual/captured_frame.h"
#include "selfcheck/whole_monitor/fixture_frame_attempt.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kWindowSourceSealed = "Whole-monitor capture cannot substitute a window source";
inline constexpr std::string_view kSealedCaptureDeadline = "whole_monitor_capture_deadline";
inline constexpr std::chrono::seconds kSealedCaptureLimit{12};

// Besides the lease's own texts: "Close the Quorvil dialog before taking a screenshot" while a
// step of the case holds its capture lock; "Whole-monitor capture cannot substitute a window
// source" while the recording UI case confines this capture to its window;
// "whole_monitor_capture_deadline" `limit` after the start; the guard's and the attempt's
// failures as they are. "Sealed native whitelist reference changed" also records
// "whole_monitor_native_whitelist_unstable" as the case's failure when it has none.
core::Result<visual::CapturedScreenFrame> capture_sealed_monitor_frame(const visual::CaptureContext& context,
                                                                       const core::CaptureMonitor& monitor,
                                                                       std::string_view session_id,
                                                                       const FixtureAttemptHook& attempt,
                                                                       std::chrono::steady_clock::duration limit =
                                                                           kSealedCaptureLimit);

}  // namespace quorvil::selfcheck
