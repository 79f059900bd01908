/*
 * Turns submitted text into a stored meeting and runs it through to-do extraction, the summary job
 * and vocabulary learning, in that order. Storage work is handed to blocking threads, and the
 * lambdas borrow locals of the coroutine, which stay alive because it awaits each one. Failures up
 * to the extraction end the run early with a message; from the summary job on, its result decides
 * the envelope.
 */
#include "workstream/submit_transcript.h"

#include "core/ids.h"
#include "core/log.h"
#include "meeting_vocabulary/learn_meeting_vocabulary.h"
#include "memory/account_memory.h"
#include "sessions/session_creation.h"
#include "sessions/session_state_publication.h"
#include "sessions/session_updates.h"
#include "sessions/speaker_state_commit.h"
#include "storage/account_switch_lock.h"
#include "storage/session_folder_removal.h"
#include "todos/todo_events.h"
#include "todos/todo_store.h"
#include "workstream/meeting_tasks.h"
#include "workstream/workstream_summary.h"

namespace quorvil::workstream {

using Envelope = host::CommandEnvelope<core::Json>;

core::Task<Envelope> submit_transcript(SubmitTranscriptParams params, PipelineEvents events, host::AppHandle app) {
  // Taken before the sessions root is resolved and kept until the coroutine ends, so the steps
  // below share one hold; the summary job receives it too.
  auto held = co_await storage::acquire_account_switch_read_guard();
  auto& runtime = core::Runtime::global();
  const auto root = storage::resolve_sessions_root();
  // The default replaces an absent name, not an empty one: a given empty string is passed on as it
  // is.
  const std::string name = params.session_name.value_or(std::string(kManualTranscriptName));
  auto create = [&root, &name] {
    return sessions::create_session_storage(root, name, false, storage::SessionState::Idle);
  };
  auto created = co_await runtime.run_blocking(std::move(create));
  if (!created) co_return Envelope::failure("Failed to create session: " + created.error().message());
  const std::string id = created->id;

  storage::TranscriptLine line;
  line.id = core::new_uuid();
  line.text = params.text;
  line.timestamp = 0;
  auto store = [&root, &id, &line] { return sessions::commit_session_speaker_state(root, id, {line}); };
  auto stored = co_await runtime.run_blocking(std::move(store));
  if (!stored) {
    // A meeting without its transcript is nothing the user made: it goes again. Later
    // failures keep the meeting with its transcript.
    auto remove = [&root, &id] { return storage::remove_session_folder(root, id); };
    // A failed removal is just logged. The caller still gets the storing error, which is the
    // cause.
    if (auto removed = co_await runtime.run_blocking(std::move(remove)); !removed) {
      core::log::warn("quorvil::workstream::submit", "the meeting of an unsaved transcript stays",
                      {{"session", id}, {"error", removed.error().message()}});
    }
    co_return Envelope::failure("Failed to save transcript: " + stored.error().message());
  }
  // Announced after the line is stored, so a listener is not shown a transcript that failed to
  // save.
  if (events.transcript_line) events.transcript_line(id, line);

  auto extract = extract_transcript_todos(params.text);
  auto todos = co_await std::move(extract);
  if (!todos) co_return Envelope::failure(todos.error().message);
  auto keep = [&root, &id, &todos] {
    (void)todos::save_todos(root, id, *todos);
    (void)sessions::update_session_state(root, id, storage::SessionState::Ready);
  };
  co_await runtime.run_blocking(std::move(keep));
  sessions::publish_session_state(app, id, storage::SessionState::Ready);
  (void)todos::emit_todo_list(app, *todos);

  WorkstreamSummaryRequest summary{id, std::nullopt, std::nullopt};
  auto run = co_await run_workstream_summary_job(held, std::move(summary));
  // The memory context is captured here, in the coroutine, and carried along by value, so it is
  // not looked up on the blocking thread.
  auto learn = [app, &root, &id, context = memory::current_memory_job_context()] {
    meeting_vocabulary::learn_meeting_vocabulary(app, root, id, std::nullopt, context);
  };
  // Runs whether or not the summary succeeded, since the transcript is stored by then; run is
  // turned into the envelope afterwards.
  co_await runtime.run_blocking(std::move(learn));
  co_return write_pipeline_envelope(run);
}

}  // namespace quorvil::workstream
