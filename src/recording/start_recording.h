// Preparing a recording before capture is switched on: the credit pre-check, the meeting
// (the prepared one reused, else a new one) in state "recording", its meeting language, the
// power assertion and the transcript autosave.
#pragma once

#include <optional>
#include <string>

#include "core/runtime.h"
#include "host/app_handle.h"
#include "live_transcription/transcript_autosave_state.h"
#include "sessions/session.h"
#include "sessions/session_manager.h"

namespace quorvil::recording {

struct StartRecordingOutcome {
  std::optional<sessions::Session> session;
  std::optional<std::string> error;
  bool started = false;
};

core::Task<StartRecordingOutcome> start_recording(host::AppHandle app, std::optional<std::string> name, bool provisional);

// Undoes a start whose capture could not be switched on, as far as it went: nothing keeps the
// display awake or saves a transcript for it, the windows show no recording, and the meeting
// is a prepared, idle one again for the next start. False when the meeting could not be put
// back (the failure is logged).
core::Task<bool> roll_back_recording_start(host::AppHandle app, sessions::SessionManager& manager, std::string session_id,
                                           live_transcription::TranscriptAutosaveState& autosave);

// Starts the autosave task of the running capture (replacing an earlier one).
void restart_transcript_autosave(const host::AppHandle& app);

}  // namespace quorvil::recording
