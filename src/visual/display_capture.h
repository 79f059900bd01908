// The screenshot of one display: its pixels at their own size with the pointer and without
// the program's own windows, taken only while the display is listed unchanged before and
// after and no dialog of the program is shown.
#pragma once

#include <chrono>
#include <optional>

#include "visual/captured_frame.h"
#include "visual/capture_sources.h"

namespace quorvil::visual {

using CaptureDeadline = std::chrono::steady_clock::time_point;

// The image of display `display_id`, written into `spare` when it has room; 12 s at most
// without a deadline.
core::Result<platform::ScreenImage> capture_display_image(const CaptureContext& context, const CaptureMonitor& monitor,
                                                          std::uint32_t display_id,
                                                          std::optional<CaptureDeadline> deadline,
                                                          std::vector<std::uint8_t> spare);
// The self-checks' image of a whole display: nothing left out, within 12 s.
core::Result<platform::ScreenImage> capture_fixture_display(const CaptureContext& context, const CaptureMonitor& monitor);
core::Result<CapturedScreenFrame> capture_display_frame(const CaptureContext& context, const CaptureMonitor& monitor,
                                                        std::optional<CaptureDeadline> deadline = std::nullopt,
                                                        std::vector<std::uint8_t> spare = {});

}  // namespace quorvil::visual
