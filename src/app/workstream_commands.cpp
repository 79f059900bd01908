/*
 * Adapts the pipeline commands to the workstream functions of the same names. Each command turns
 * the event emitter into callbacks, starts the workstream task with them and returns its envelope
 * unchanged. The emitter and registry come in as references, so they must outlive the command's
 * task.
 */
#include "app/workstream_commands.h"

namespace quorvil::app {

// The callbacks capture their own copy of `state.emitter` and hold no reference to `state`. With a
// null emitter they drop the events, and the pipeline runs on without them.
workstream::PipelineEvents pipeline_events(const EventEmitterState& state) {
  auto emitter = state.emitter;
  workstream::PipelineEvents events;
  events.progress = [emitter](std::string stage, std::string message, float percent) {
    if (emitter) emitter->emit(bridge::Progress{std::move(stage), std::move(message), percent});
  };
  events.transcript_line = [emitter](std::string session_id, storage::TranscriptLine line) {
    // The bridge event takes the line before the session id, the reverse of the callback's
    // parameters.
    if (emitter) emitter->emit(bridge::TranscriptLineAdded{std::move(line), std::move(session_id)});
  };
  return events;
}

// The registry is the command's state as for the audio commands; the to-dos are found by the
// extractor that its task_extract tool runs.
core::Task<host::CommandEnvelope<core::Json>> submit_transcript(workstream::SubmitTranscriptParams params,
                                                                    EventEmitterState& emitter,
                                                                    tools::McpServerState&, host::AppHandle app) {
  // The parameters are moved on because this coroutine does not use them again; the registry
  // parameter is unnamed since it is not passed down.
  auto run = workstream::submit_transcript(std::move(params), pipeline_events(emitter), std::move(app));
  co_return co_await std::move(run);
}

core::Task<host::CommandEnvelope<core::Json>> pipeline_process_audio_for_session(
    workstream::PipelineProcessAudioForSessionParams params, EventEmitterState& emitter,
    tools::McpServerState& tools, host::AppHandle app) {
  auto run = workstream::pipeline_process_audio_for_session(std::move(params), pipeline_events(emitter), tools,
                                                            std::move(app));
  co_return co_await std::move(run);
}

// Only the path, the emitter and the registry reach the pipeline; the four unnamed options end
// here.
core::Task<host::CommandEnvelope<core::Json>> pipeline_process_audio(std::string audio_path, std::optional<bool>,
                                                                         std::optional<bool>, std::optional<bool>,
                                                                         std::optional<std::uint64_t>,
                                                                         EventEmitterState& emitter,
                                                                         tools::McpServerState& tools) {
  auto run = workstream::pipeline_process_audio(std::move(audio_path), pipeline_events(emitter), tools);
  co_return co_await std::move(run);
}

}  // namespace quorvil::app
