// One screenshot of the source chosen for AI screenshots, a display or a window: the entry
// point of the capture loop and of the manual screenshot, called on a worker.
#pragma once

#include <string_view>

#include "visual/captured_frame.h"
#include "visual/source_resolution.h"

namespace quorvil::visual {

// A display's frame, unless the product's seam answers it in the display's place
// (host/check_seam.h). The pixels are written into `spare` (the buffer of a frame no longer
// wanted) when it has room.
core::Result<CapturedScreenFrame> capture_screenshot_frame(const CaptureContext& context,
                                                           const CaptureMonitor& monitor, std::string_view session_id,
                                                           std::vector<std::uint8_t> spare = {});
core::Result<CapturedScreenFrame> capture_source_frame(const CaptureContext& context, const CaptureTarget& source,
                                                       std::string_view session_id,
                                                       std::vector<std::uint8_t> spare = {});

}  // namespace quorvil::visual
