// The recording UI case's fixture window, "recording-ui-fixture": the fixture page of the
// "quorvil-recording-ui" scheme, whose X window id confines the case's screen capture.
#pragma once

#include <chrono>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/visual_check/fixture_window.h"

namespace quorvil::selfcheck {

inline constexpr FixtureWindowSpec kRecordingUiFixtureWindow{"recording-ui-fixture",
                                                             "Quorvil fixed recording UI fixture",
                                                             "quorvil-recording-ui://localhost/fixture"};

// The fixture window's build codes as the recording UI case names them: "fixture_ui_timeout"
// -> "recording_ui_fixture_timeout", "fixture_ui_closed" -> "recording_ui_fixture_closed",
// "fixture_ui_unavailable" -> "recording_ui_fixture_dispatch_failed", a number that is none
// or not a 32-bit one -> "recording_ui_fixture_window_failed", any other failure to build ->
// "recording_ui_fixture_build_failed".
std::string_view recording_ui_fixture_code(std::string_view build_code);

// The window built on the main thread within `limit` (10 s in the case); its number is stored
// in the case record as `fixture_window`. Codes: recording_ui_fixture_code's, and
// "recording_ui_state_missing" when no case record is installed.
core::Task<core::Result<FixtureWindow>> open_recording_ui_fixture(host::AppHandle app,
                                                                  std::chrono::steady_clock::duration limit);

}  // namespace quorvil::selfcheck
