// The recording UI case's screenshot of a display: while the case confines the capture, its
// fixture window alone, for its meeting on its monitor while leased
// (sealed_case/recording_ui_capture.h).
#pragma once

#include <string_view>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "visual/capture_preconditions.h"
#include "visual/captured_frame.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kSealedRecordingSourceNotReady = "Sealed recording UI source is not ready";

// "Sealed recording UI source is not ready" when the case allows no window; the fixture
// capture's failure text (fixture_window_capture.h) when the window cannot be taken. A frame
// taken marks the case's frames as its own alone.
core::Result<visual::CapturedScreenFrame> capture_recording_ui_frame(const visual::CaptureContext& context,
                                                                     const core::CaptureMonitor& monitor,
                                                                     std::string_view session_id);

}  // namespace quorvil::selfcheck
