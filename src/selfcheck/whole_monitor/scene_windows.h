// The two windows a fixture capture expects, computed from the foreign scene's manifest, the
// capture target and the display's bounds: the background over the whole display at level 25
// and the foreground over its centre at level 26, at the display's one scale.
#pragma once

#include <sys/types.h>

#include <optional>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "platform/screen/screen_source.h"
#include "sealed_case/foreign_fixture.h"
#include "selfcheck/whole_monitor/whitelist_records.h"

namespace quorvil::selfcheck {

struct SceneWindows {
  SceneWindow background;
  SceneWindow foreground;
  bool operator==(const SceneWindows&) const = default;
};

// `display_bounds`: the bounds in points the window server gives for the manifest's display,
// none when it gives none. Codes: "whole_monitor_scene_owner_invalid" (no fixture process, or
// this one), "whole_monitor_scene_geometry_invalid", "whole_monitor_scene_scale_invalid".
core::Result<SceneWindows> expected_scene_windows(const sealed_case::Foreign& foreign,
                                                  const core::CaptureMonitor& target,
                                                  const std::optional<platform::ScreenRect>& display_bounds,
                                                  pid_t own_pid);

}  // namespace quorvil::selfcheck
