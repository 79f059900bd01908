// What the live consumer needs of the screen-context capture: a session for the meeting that
// takes speech, its diagnostics records and its speech window.
#pragma once

#include <memory>
#include <string_view>

#include "core/json.h"
#include "live_transcription/speech_segments.h"

namespace quorvil::live_transcription {

// Held while alive: the screen-context state's lock.
class ScreenSpeechSession {
 public:
  virtual ~ScreenSpeechSession() = default;
  // Through the session's diagnostics gate (skipped when its lock cannot be taken).
  virtual void record_gated(std::string_view event, const core::Json& details) = 0;
  // Straight into the session's diagnostics file.
  virtual void append_event(std::string_view event, const core::Json& details) = 0;
  virtual void push_speech(const SpeechSegment& chunk) = 0;
  // Picks the frame for the new speech and wakes the session's worker.
  virtual void dispatch_speech() = 0;
};

class ScreenSpeechContext {
 public:
  virtual ~ScreenSpeechContext() = default;
  // The locked session when one runs for this meeting and takes speech now; else null.
  virtual std::unique_ptr<ScreenSpeechSession> open_for(std::string_view session_id) = 0;
};

}  // namespace quorvil::live_transcription
