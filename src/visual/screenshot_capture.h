// One screenshot of the source chosen for AI screenshots, a display or a window: the entry
// point of the capture loop and of the manual screenshot, called on a worker.
#pragma once

#include <string_view>

#include "visual/captured_frame.h"
#include "visual/source_resolution.h"

namespace quorvil::visual {

inline constexpr std::string_view kSealedRecordingSourceNotReady = "Sealed recording UI source is not ready";

// A display's frame, unless a UI self-check runs: the whole-monitor cases serve it only as their
// sealed monitor case once their start installed its attempt (sealed_monitor_capture.h); the
// recording UI cases take only their fixture window, for their meeting on their monitor while
// leased (sealed_case/recording_ui_capture.h), and answer as with nothing sealed otherwise. The
// pixels are written into `spare` (the buffer of a frame no longer wanted) when it has room.
core::Result<CapturedScreenFrame> capture_screenshot_frame(const CaptureContext& context,
                                                           const CaptureMonitor& monitor, std::string_view session_id,
                                                           std::vector<std::uint8_t> spare = {});
core::Result<CapturedScreenFrame> capture_source_frame(const CaptureContext& context, const CaptureTarget& source,
                                                       std::string_view session_id,
                                                       std::vector<std::uint8_t> spare = {});

}  // namespace quorvil::visual
