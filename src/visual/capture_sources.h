// The capture sources a person chooses from: the displays and the capturable windows with
// their identifiers, labels and frontmost mark, and the test that a window seen now is the
// one that was chosen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "core/json.h"
#include "platform/screen/screen_source.h"
#include "visual/capture_preconditions.h"

namespace quorvil::visual {

inline constexpr std::string_view kAutoWindow = "auto-window";

using CaptureMonitor = core::CaptureMonitor;

struct CaptureWindow {
  std::string bundle_id;
  std::string app_name;
  std::string title;
  std::optional<std::string> icon;
  std::uint64_t window_id = 0;
  std::uint64_t launch_stamp = 0;
  std::int32_t pid = 0;
  bool frontmost = false;
  bool operator==(const CaptureWindow&) const = default;
};

struct CaptureWindowEntry {
  std::string id;
  std::string label;
  std::optional<std::string> icon;
  bool operator==(const CaptureWindowEntry&) const = default;
};

// {"id", "label", "x", "y", "width", "height"}; {"id", "label", "icon"} without an absent icon.
core::Json monitor_json(const CaptureMonitor& monitor);
core::Json window_entry_json(const CaptureWindowEntry& entry);

core::Result<CaptureMonitor> build_monitor_entry(const platform::ScreenDisplay& display);
// At most 64 displays, in the display's order; the first that cannot be described fails all.
core::Result<std::vector<CaptureMonitor>> list_capture_monitors(const CaptureContext& context);
// True when `listing` holds `monitor` unchanged in all six fields.
bool monitor_still_listed(const CaptureMonitor& monitor, const std::vector<CaptureMonitor>& listing);

// The windows another program shows on screen, big enough and titled, with the frontmost
// one marked; icons absent. Refuses the main thread; waits at most 3 s for the display.
core::Result<std::vector<CaptureWindow>> list_shareable_windows(const CaptureContext& context);
CaptureWindowEntry window_source_entry(const CaptureWindow& window);
// The same window of the same program run, normal, on screen and at least 160 × 100.
bool window_identity_matches(const CaptureContext& context, const platform::ScreenWindow& seen,
                             const CaptureWindow& chosen);

}  // namespace quorvil::visual
