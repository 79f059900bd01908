// The screen context a recording starts beside its audio: prepared with every check, started
// for the meeting with AI screenshots on; a refusal is reported and the audio recording goes on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/decision_options.h"
#include "core/join_handle.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::recording {

// False when no screen context was started (the reason is reported to the windows). `options`
// are the checked options of the start, defaults when none were given.
core::Task<bool> start_screen_context(host::AppHandle app, std::string session_id, std::string source_id,
                                      std::optional<commands::DecisionOptions> options);

// The finish has begun: the screen capture ends and leaves what is being decided to the
// drain. Called before the recording is shown stopped.
void end_screen_capture_for_finish(const host::AppHandle& app);

// Stops the meeting's screen context in order at the end of a finish: answers the handles of
// the drain it started, to be awaited. Empty when no screen context runs, so a second call
// finds nothing.
std::vector<core::JoinHandle<void>> start_finish_drain(const host::AppHandle& app);

}  // namespace quorvil::recording
