// A pasted or typed transcript made into a meeting of its own (`submit_transcript`): the
// meeting created, the text stored as its one transcript line, its to-dos extracted and
// saved, the meeting marked ready, then its summary and artifacts written. No step is undone
// when a later one fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/record.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "workstream/pipeline_answers.h"

namespace quorvil::workstream {

inline constexpr std::string_view kManualTranscriptName = "Manual Transcript";

struct SubmitTranscriptParams {
  std::string text;  // used as it is
  std::optional<std::string> session_name;
  // Accepted; no to-do is executed on this path.
  std::optional<bool> auto_execute;

  static constexpr auto fields() {
    return core::record<SubmitTranscriptParams>("SubmitTranscriptParams",
                                                core::field("text", &SubmitTranscriptParams::text),
                                                core::field("sessionName", &SubmitTranscriptParams::session_name),
                                                core::field("autoExecute", &SubmitTranscriptParams::auto_execute))
        .or_sequence();
  }
};

// Fails inside the envelope with "Failed to create session: ", "Failed to save transcript: "
// or "Task extraction failed: " and the cause, or the summary run's message; its data is the
// run's result.
core::Task<host::CommandEnvelope<core::Json>> submit_transcript(SubmitTranscriptParams params,
                                                                    PipelineEvents events, host::AppHandle app);

}  // namespace quorvil::workstream
