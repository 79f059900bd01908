// The switch between the active meeting and its capture. On: starts the own capture pipeline
// with live transcription, records the meeting's start and turns the UI to recording. Off:
// pauses the held pipeline in place and turns the UI off. A stop that overtakes a start
// always wins: the start then backs out and leaves no pipeline behind.
#pragma once

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::recording {

inline constexpr std::string_view kNoActiveRecordingSession = "No active recording session";

core::Task<core::Status> set_recording(host::AppHandle app, bool is_recording);

}  // namespace quorvil::recording
