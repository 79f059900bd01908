// The pipeline commands of the meeting workstream as the command bridge calls them: the
// workstream event emitter handed to them as the events they publish while they run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/event_bridge.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "tools/tool_registry.h"
#include "workstream/audio_file_pipeline.h"
#include "workstream/submit_transcript.h"

namespace quorvil::app {

// Progress and transcript lines as bridge events.
workstream::PipelineEvents pipeline_events(const EventEmitterState& state);

core::Task<host::CommandEnvelope<core::Json>> submit_transcript(workstream::SubmitTranscriptParams params,
                                                                    EventEmitterState& emitter,
                                                                    tools::McpServerState& tools, host::AppHandle app);

core::Task<host::CommandEnvelope<core::Json>> pipeline_process_audio_for_session(
    workstream::PipelineProcessAudioForSessionParams params, EventEmitterState& emitter,
    tools::McpServerState& tools, host::AppHandle app);

// `autoApply`, `enableBackup`, `parallelExecution` and `maxConcurrentTasks` are read (a
// negative or fractional number is refused) and change nothing.
core::Task<host::CommandEnvelope<core::Json>> pipeline_process_audio(
    std::string audio_path, std::optional<bool> auto_apply, std::optional<bool> enable_backup,
    std::optional<bool> parallel_execution, std::optional<std::uint64_t> max_concurrent_tasks,
    EventEmitterState& emitter, tools::McpServerState& tools);

}  // namespace quorvil::app
