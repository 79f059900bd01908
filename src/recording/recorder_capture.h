// The recording lifecycle over the screen recorder, when the settings choose it instead of the
// program's own capture: its start with the meeting's start record and the window state, and
// what the pause, the finish and the discard do with its lines and its process.
#pragma once

#include <string>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "recording/inactivity_meter.h"
#include "sessions/session_manager.h"
#include "settings/settings_types.h"

namespace quorvil::recording {

// The speech settings choose the recorder (own capture off).
bool recorder_path_selected(const host::AppHandle& app);

// Starts the recorder for the current meeting, its inactivity watchdog pausing through `pause`;
// a failure is on screen with its text.
core::Task<core::Status> start_recorder_capture(host::AppHandle app, const std::string& session_id,
                                                InactivityPause pause);

// Stops the recorder and keeps its lines in the meeting's live transcript (the lines it gave
// before are kept too); nothing happens when no recorder recording was made.
core::Task<void> drain_recorder_lines(host::AppHandle app, sessions::SessionManager& manager);

// The recorder's lines were stored with the meeting's transcript or the meeting is gone.
void forget_recorder_lines();

// The discard: the recorder stopped, its lines dropped.
core::Task<void> discard_recorder(host::AppHandle app);

}  // namespace quorvil::recording
