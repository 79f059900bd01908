// The end of a whole-monitor fixture capture attempt: from what its two passes saw and the
// ordinary screenshot, hand the screenshot out, ask once for a retry when only the pictures
// with the cursor shown disagree, or fail; and how any failure of the attempt is recorded (the
// first-failure and overlay query files, the case's first failure).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "host/app_handle.h"
#include "selfcheck/whole_monitor/cursor_reference.h"
#include "selfcheck/whole_monitor/overlay_query.h"
#include "selfcheck/whole_monitor/scene_windows.h"
#include "selfcheck/whole_monitor/whitelist_records.h"
#include "selfcheck/whole_monitor/fixture_frame_attempt.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kPixelsRejected = "Sealed whole-monitor pixels rejected";
inline constexpr std::string_view kReferenceChanged = kNativeWhitelistReferenceChanged;

// One native whitelist run of a pass and the pass's statistics as they stood at its end.
struct PassRun {
  WhitelistCapture capture;
  OverlayQueryStats stats;
};

struct PassEvidence {
  // The pass's statistics record at the end of the pass.
  OverlayQueryStats stats;
  // Taken with the cursor hidden, and with it shown.
  PassRun off_reference;
  PassRun reference;
  CursorCandidate candidate;
  OverlayProjection projection;
  SceneWindows windows;
  // The cursor in display pixels, where the frame statistics let pixels differ from the scene.
  CursorPixels cursor;
};

// The attempt as the decision and the failure recording see it.
struct AttemptRecord {
  std::filesystem::path fixture_dir;
  host::AppHandle app;
  std::uint64_t attempt = 1;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // The capture path's gate for the attempt's lease, session, target and deadline.
  std::function<core::Status()> gate;
};

// The stage a failure is recorded with.
enum class AttemptStage { BeforeWhitelist, AfterWhitelist };

// Sets `code` in `stats`, writes the first-failure and overlay query files (best effort),
// records `code` as the case's failure and answers it.
std::string finish_failed_attempt(const AttemptRecord& attempt, AttemptStage stage, std::string_view code,
                                  OverlayQueryStats stats);

// `ordinary`: the screenshot the capture path would hand out.
FixtureAttemptAnswer decide_fixture_capture(const AttemptRecord& attempt, PassEvidence& before,
                                                    PassEvidence& after, visual::CapturedScreenFrame ordinary);

}  // namespace quorvil::selfcheck
