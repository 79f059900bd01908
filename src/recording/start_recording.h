// Preparing a recording before capture is switched on: the credit pre-check, the meeting
// (the prepared one reused, else a new one) in state "recording", its meeting language, the
// power assertion and the transcript autosave.
#pragma once

#include <optional>
#include <string>

#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session.h"

namespace quorvil::recording {

struct StartRecordingOutcome {
  std::optional<sessions::Session> session;
  std::optional<std::string> error;
  bool started = false;
};

core::Task<StartRecordingOutcome> start_recording(host::AppHandle app, std::optional<std::string> name, bool provisional);

// Starts the autosave task of the running capture (replacing an earlier one).
void restart_transcript_autosave(const host::AppHandle& app);

}  // namespace quorvil::recording
