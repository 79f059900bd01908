// An audio (or video) file made into a processed meeting without a live recording: converted
// to WAV, transcribed by the "asr_transcribe" tool, stored as the transcript, its to-dos
// extracted and saved, the meeting marked ready, then its summary and artifacts written.
// `pipeline_process_audio` makes a new meeting for the file; the other command fills an
// existing one. No step is undone when a later one fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/record.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "tools/tool_registry.h"
#include "workstream/pipeline_answers.h"

namespace quorvil::workstream {

inline constexpr std::string_view kAudioPipelineName = "Audio Pipeline";

struct PipelineProcessAudioForSessionParams {
  std::string session_id;
  std::string audio_path;

  static constexpr auto fields() {
    return core::record<PipelineProcessAudioForSessionParams>(
               "PipelineProcessAudioForSessionParams",
               core::field("sessionId", &PipelineProcessAudioForSessionParams::session_id),
               core::field("audioPath", &PipelineProcessAudioForSessionParams::audio_path))
        .or_sequence();
  }
};

// The meeting id is checked and its folder must exist before anything runs. Fails inside the
// envelope with the store's message, the conversion's, "ASR failed: ", "Failed to save
// transcript: ", "Task extraction failed: " or "Failed to save todos: " and the cause, or the
// summary run's message; its data is the run's result.
core::Task<host::CommandEnvelope<core::Json>> pipeline_process_audio_for_session(
    PipelineProcessAudioForSessionParams params, PipelineEvents events, tools::McpServerState& tools,
    host::AppHandle app);

// A new meeting "Audio Pipeline" for the file; the data of a success is its to-do list. It
// announces neither the ready state nor the to-do list.
core::Task<host::CommandEnvelope<core::Json>> pipeline_process_audio(std::string audio_path,
                                                                         PipelineEvents events,
                                                                         tools::McpServerState& tools);

}  // namespace quorvil::workstream
