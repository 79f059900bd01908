// What the pipeline commands (a submitted transcript, an audio file, a stored meeting) tell
// the front end: progress and each stored transcript line while they run, and their answer
// envelope (the meeting's to-do list goes out through todos/todo_events.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "storage/transcript_line.h"
#include "todos/todo_item.h"
#include "workstream/meeting_artifacts.h"

namespace quorvil::workstream {

// Published through the workstream event emitter; publishing never fails the command.
struct PipelineEvents {
  // "progress" {stage, percent, message}.
  std::function<void(std::string stage, std::string message, float percent)> progress;
  // "transcript:line" for the meeting.
  std::function<void(std::string session_id, storage::TranscriptLine line)> transcript_line;
};

// {"success":true,"data":<the run's result>} or {"success":false,"error":<its message>}.
host::CommandEnvelope<core::Json> write_pipeline_envelope(const core::Result<PipelineRunResult>& run);

}  // namespace quorvil::workstream
