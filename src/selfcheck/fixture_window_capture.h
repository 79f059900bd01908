// The screenshot of the UI self-check's own fixture window, with every way of failing told
// apart by one value; never used for a person's chosen source.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string_view>

#include "visual/window_capture.h"

namespace quorvil::selfcheck {

enum class FixtureCaptureFailure : std::uint8_t {
  WorkerRequired,
  OsUnsupported,
  PermissionRequired,
  OwnedDialog,
  UiUnavailable,
  UiTimeout,
  WindowAbsent,
  WrongOwner,
  WindowOffscreen,
  DimensionsInvalid,
  ContentFailed,
  FilterFailed,
  ConfigurationFailed,
  NativeFailed,
  PixelCopyFailed,
  NativeTimeout,
  Deadline,
};

// "fixture_capture_worker_required" … "fixture_capture_deadline", in the values' order.
std::string_view fixture_capture_failure_text(FixtureCaptureFailure failure);

// The window `window_id` of this program, without the pointer, within `deadline` (and 12 s).
std::expected<visual::WindowImage, FixtureCaptureFailure> capture_fixture_window(
    const visual::CaptureContext& context, std::uint32_t window_id, std::chrono::steady_clock::time_point deadline);

}  // namespace quorvil::selfcheck
