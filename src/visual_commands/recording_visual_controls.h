// What the recording bar shows of a recording's screen context: whether AI screenshots are
// on, the source captured, whether its window is gone and the manual screenshots taken; the
// options a meeting was started with; and the change of source on a running runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/decision_options.h"
#include "core/error.h"
#include "core/json.h"
#include "host/app_handle.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::visual_commands {

struct RecordingVisualControls {
  bool ai_enabled = false;
  std::optional<std::string> monitor_id;
  core::Json source = nullptr;  // {"id", "label"[, "icon"]} of a display or window, else null
  bool automatic_source = false;
  bool window_unavailable = false;
  std::uint32_t manual_count = 0;
};

// {"aiEnabled", "monitorId", "source", "automaticSource", "windowUnavailable", "manualCount"}.
core::Json recording_visual_controls_json(const RecordingVisualControls& controls);

// The options the recording of `session_id` started with; the defaults for another meeting,
// before any start, or when the slot's lock is poisoned.
commands::DecisionOptions recording_options_for_session(VisualContextState& state, std::string_view session_id);

// The controls of the meeting's runtime; the empty record when the runtime is another
// meeting's or there is none. Fails with the meeting folder's text or "Screen-context state
// unavailable".
core::Result<RecordingVisualControls> read_recording_visual_controls(const host::AppHandle& app,
                                                                     std::string_view session_id);

// Puts `source` in the runtime (its window no longer marked gone), first throwing away what
// waits for a decision when the tasks run; true when they must be started again. The caller
// holds the state's lock.
bool set_runtime_source(ScreenContextRuntime& runtime, ScreenshotSource source);

// The text a command answers for a failed screen-context preparation; a refused permission is
// also reported to the windows under its code, with the audio going on.
std::string screen_context_failure_text(const host::AppHandle& app, const std::string& session_id,
                                        const core::Error& failure);

}  // namespace quorvil::visual_commands
