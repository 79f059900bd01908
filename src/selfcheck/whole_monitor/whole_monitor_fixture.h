// Whether the whole-monitor self-check's fixture window, a window of another process, lies
// exactly where it must: over the whole display, or over its centre (the middle half of the
// width and the middle third of the height, on pixel boundaries).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/error.h"
#include "sealed_case/foreign_fixture.h"
#include "sealed_case/monitor_lease.h"
#include "visual/capture_sources.h"

namespace quorvil::selfcheck {

// The frame the fixture must have over a display of `bounds` (points) and `width` × `height`
// pixels; "Whole-monitor fixture display geometry is invalid" for unusable bounds or too few
// pixels for the centre.
core::Result<platform::ScreenRect> expected_fixture_frame(const platform::ScreenRect& bounds, std::uint32_t width,
                                                          std::uint32_t height, bool centred);

core::Status check_whole_monitor_fixture_window(const visual::CaptureContext& context, std::int32_t fixture_pid,
                                                std::uint32_t fixture_window, const core::CaptureMonitor& monitor,
                                                bool centred,
                                                std::optional<std::chrono::steady_clock::time_point> deadline);

// The foreign scene's two windows still belong to its process, the background one over the whole
// display and the foreground one over its centre: "whole_monitor_background_not_owned" or
// "whole_monitor_foreground_not_owned" (the window check's own message dropped), background first.
core::Status check_fixture_windows_owned(const visual::CaptureContext& context, const sealed_case::Foreign& foreign,
                                         const core::CaptureMonitor& monitor);

// The gate before every step of a sealed whole-display capture: the deadline not reached
// ("whole_monitor_capture_deadline"), the lease holding (its own text passed on), the scene's
// two windows still the fixture's within the deadline ("whole_monitor_background_not_owned",
// "whole_monitor_foreground_not_owned"), then the lease and the deadline once more.
core::Status verify_fixture_before_deadline(const visual::CaptureContext& context,
                                            const sealed_case::OrdinaryMonitorLease& lease, std::string_view session,
                                            const core::CaptureMonitor& target,
                                            std::chrono::steady_clock::time_point deadline);

}  // namespace quorvil::selfcheck
