// What every screenshot path checks first, the translation of a failure of the screen into
// one of its two sentences, and the display id inside a monitor's identifier.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "host/app_handle.h"
#include "platform/screen/screen_source.h"

namespace quorvil::visual {

// What a capture needs of the running program: its shell (the main thread), the screen and
// its own process (whose windows are never captured).
struct CaptureContext {
  host::AppHandle app;
  platform::ScreenSource* screen = nullptr;
  std::int32_t own_pid = 0;
};

// Refuses the main thread and a screen that may not be read now, in that order.
core::Status check_screenshot_preconditions(const CaptureContext& context);
// Every supported system is recent enough.
core::Status ensure_screenshot_os_supported();
// Nothing is prompted for on this desktop: the same check the captures make.
core::Status ensure_screen_capture_permission(const CaptureContext& context);

// "invalid_configuration", "shareable_content_unavailable", "permission_denied",
// "native_timeout" or "native_capture_failed".
std::string_view native_capture_category(const platform::ScreenFailure& failure);
// Logs the phase and category and answers the permission sentence or the general one.
core::Error map_native_capture_error(const CaptureContext& context, std::string_view phase,
                                     const platform::ScreenFailure& failure);

// The number after "macos-display:" up to the next ':' (a '+' may lead); never 0.
core::Result<std::uint32_t> parse_display_id(std::string_view monitor_id);

}  // namespace quorvil::visual
