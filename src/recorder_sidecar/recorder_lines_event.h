// A recorder transcript line as the front end receives it, with the event "transcript:line";
// and the stop of a recording's polling, which leaves the recorder and its lines for the drain.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::recorder_sidecar {

struct RecorderTranscriptLinePayload {
  std::string session_id;
  std::int64_t seq = 0;
  std::int64_t ts = 0;
  std::string text;
  bool is_final = false;
};

core::Json recorder_line_to_json(const RecorderTranscriptLinePayload& payload);
core::Status emit_recorder_transcript_line(const host::AppHandle& app, const RecorderTranscriptLinePayload& payload);

// Ends the realtime stream and the batch poller and marks the recording stopped; the recorder
// and the lines collected keep for the drain.
core::Task<void> stop_polling_only();

}  // namespace quorvil::recorder_sidecar
