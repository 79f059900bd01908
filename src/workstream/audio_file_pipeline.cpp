/*
 * Takes one media file through conversion, transcription, to-do extraction and summary as a chain
 * of coroutines. Both commands share two helpers: the first stores the transcript and hands on its
 * text, the second turns that text into the saved to-do list and sets the meeting's state.
 * Blocking work goes through run_blocking and is awaited before the next step starts. The
 * account-switch guard taken first is held to the end and also passed to the summary job.
 */
#include "workstream/audio_file_pipeline.h"

#include <filesystem>
#include <system_error>

#include "core/text.h"
#include "sessions/session_creation.h"
#include "sessions/session_state_publication.h"
#include "sessions/session_updates.h"
#include "sessions/speaker_state_commit.h"
#include "storage/account_switch_lock.h"
#include "todos/todo_events.h"
#include "storage/session_record.h"
#include "todos/todo_store.h"
#include "vocabulary/file_name_correction.h"
#include "workstream/asr_output.h"
#include "workstream/meeting_tasks.h"
#include "workstream/wav_conversion.h"
#include "workstream/workstream_summary.h"

namespace quorvil::workstream {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;
using storage::SessionState;

// The callback is optional; without one the report is dropped and the run goes on. Percentages
// rise with the steps: 10, 30 and 50, then 100 in the command that makes its own meeting.
void progress(const PipelineEvents& events, std::string stage, std::string message, float percent) {
  if (events.progress) events.progress(std::move(stage), std::move(message), percent);
}

// The file converted, transcribed and stored as the meeting's transcript, each line published;
// answers the tool's transcript text.
core::Task<core::Result<std::string>> transcribe_into_meeting(const storage::StorageRoot& root,
                                                              const std::string& id,
                                                              const std::filesystem::path& folder,
                                                              const std::string& audio_path,
                                                              const PipelineEvents& events,
                                                              tools::McpServerState& tools) {
  // The reference parameters point into the calling command's coroutine frame. That holds because
  // the command awaits this helper directly; started and left to run alone, it could outlive them.
  auto& runtime = core::Runtime::global();
  progress(events, "transcription", "started", 10.0f);
  auto convert = [&audio_path, &folder] { return convert_audio_to_wav(audio_path, folder); };
  auto converted = co_await runtime.run_blocking(std::move(convert));
  const auto wav = QV_CO_TRY(std::move(converted));
  // The path travels as a JSON string, which has to be valid UTF-8.
  auto transcribe = run_asr_transcribe_tool(tools, core::sanitize_utf8(wav.string()));
  auto output = co_await std::move(transcribe);
  if (!output) co_return core::fail("ASR failed: " + output.error().message);

  auto transcript = asr_output_to_transcript_lines(*output);
  // The lambda borrows local variables, so it must be awaited before they go out of scope, as the
  // next line does.
  auto store = [&root, &id, &transcript] { return sessions::commit_session_speaker_state(root, id, transcript.lines); };
  auto stored = co_await runtime.run_blocking(std::move(store));
  if (!stored) co_return core::fail("Failed to save transcript: " + stored.error().message());
  // Lines are published only once the commit has succeeded, so a listener is not shown a line
  // whose storing failed.
  if (events.transcript_line) {
    for (const auto& line : transcript.lines) events.transcript_line(id, line);
  }
  progress(events, "task_extraction", "started", 30.0f);
  co_return std::move(transcript.text);
}

// The transcript's to-dos saved as the meeting's list, and the meeting marked ready.
core::Task<core::Result<std::vector<todos::IpcTodoItem>>> save_transcript_todos(const storage::StorageRoot& root,
                                                                                const std::string& id,
                                                                                std::string transcript) {
  auto extract = extract_transcript_todos(std::move(transcript));
  auto extracted = co_await std::move(extract);
  auto todos = QV_CO_TRY(std::move(extracted));
  // The lambda changes the to-dos in place, so the list returned to the command, and from there
  // emitted or answered, has the same corrected descriptions as the saved one.
  auto save = [&root, &id, &todos]() -> storage::StorageStatus {
    // The attached files' names give the spellings of the terms they name.
    auto record = storage::load_session_metadata(root, id);
    // A record that cannot be loaded is no failure: the descriptions are then saved as extracted.
    if (record && !record->context_files.empty()) {
      for (auto& todo : todos) {
        todo.description = vocabulary::correct_file_name_spellings(todo.description, record->context_files);
      }
    }
    // The list is saved before the state changes, so a failed save returns early and the meeting
    // is not marked ready.
    auto saved = todos::save_todos(root, id, todos);
    if (!saved) return saved;
    (void)sessions::update_session_state(root, id, SessionState::Ready);
    return {};
  };
  auto saved = co_await core::Runtime::global().run_blocking(std::move(save));
  if (!saved) co_return core::fail("Failed to save todos: " + saved.error().message());
  co_return std::move(todos);
}

}  // namespace

core::Task<Envelope> pipeline_process_audio_for_session(PipelineProcessAudioForSessionParams params,
                                                        PipelineEvents events, tools::McpServerState& tools,
                                                        host::AppHandle app) {
  // Taken before the root is resolved and kept until the coroutine ends, so one hold covers the
  // storage steps and the summary job alike.
  auto held = co_await storage::acquire_account_switch_read_guard();
  const auto root = storage::resolve_sessions_root();
  // The parameters are held by value in the coroutine frame, so this reference stays valid across
  // each co_await below.
  const std::string& id = params.session_id;
  auto folder = storage::checked_session_dir_path(root, id);
  if (!folder) co_return Envelope::failure(folder.error().message());
  std::error_code ec;
  // The overload with an error code does not throw; a folder that cannot be examined is answered
  // as a session that was not found.
  if (!std::filesystem::is_directory(*folder, ec)) {
    co_return Envelope::failure(storage::SessionStorageError::session_not_found(id).message());
  }

  auto transcript = co_await transcribe_into_meeting(root, id, *folder, params.audio_path, events, tools);
  if (!transcript) co_return Envelope::failure(transcript.error().message);
  auto todos = co_await save_transcript_todos(root, id, std::move(*transcript));
  if (!todos) co_return Envelope::failure(todos.error().message);
  progress(events, "task_extraction", "completed", 50.0f);
  // Announced only after the to-dos are saved, so a listener that reloads the meeting on this
  // event finds the list on disk.
  sessions::publish_session_state(app, id, SessionState::Ready);
  (void)todos::emit_todo_list(app, *todos);

  WorkstreamSummaryRequest summary{id, std::nullopt, std::nullopt};
  // The summary job is not given the events, so the 50 percent above is the last progress this
  // command reports.
  auto run = co_await run_workstream_summary_job(held, std::move(summary));
  co_return write_pipeline_envelope(run);
}

core::Task<Envelope> pipeline_process_audio(std::string audio_path, PipelineEvents events,
                                            tools::McpServerState& tools) {
  auto held = co_await storage::acquire_account_switch_read_guard();
  const auto root = storage::resolve_sessions_root();
  auto create = [&root] {
    // The meeting starts as idle and is set to ready by the to-do step. A run that fails before
    // that leaves the new meeting idle, with whatever was already stored.
    return sessions::create_session_storage(root, kAudioPipelineName, false, SessionState::Idle);
  };
  auto created = co_await core::Runtime::global().run_blocking(std::move(create));
  if (!created) co_return Envelope::failure("Failed to create session: " + created.error().message());
  const std::string id = created->id;

  // The id comes from the store that has just created the meeting, so the checked lookup used for
  // a caller's id is not repeated.
  const auto folder = storage::session_dir_path(root, id);
  auto transcript = co_await transcribe_into_meeting(root, id, folder, audio_path, events, tools);
  if (!transcript) co_return Envelope::failure(transcript.error().message);
  auto todos = co_await save_transcript_todos(root, id, std::move(*transcript));
  if (!todos) co_return Envelope::failure(todos.error().message);
  progress(events, "task_extraction", "completed", 50.0f);

  WorkstreamSummaryRequest summary{id, std::nullopt, std::nullopt};
  auto run = co_await run_workstream_summary_job(held, std::move(summary));
  // A failed summary fails the whole command, and the to-do list is then not in the answer
  // although it has been saved.
  if (!run) co_return Envelope::failure(run.error().message);
  progress(events, "artifact_pipeline", "stage=" + run->stage, 100.0f);
  co_return Envelope::ok(todos::todo_items_to_json(*todos));
}

}  // namespace quorvil::workstream
