/*
 * Corrects a stored meeting again in one ordered run and answers with a single envelope. The
 * command takes the account hold and the run gate, then a per-run object carries the work through
 * its steps, which pass results on through its members: files, lines, notes, bound count and last
 * error. Corrected notes decide which later steps do anything, and the to-do steps come before the
 * summary steps because the summary is built from what they stored. Failures up to the transcript
 * correction end the run; most later ones are recorded and answered at the end. File and store
 * access goes mainly to the blocking pool.
 */
#include "workstream/session_recorrection.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "chat/context_files_store.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/utc_stamp.h"
#include "meeting_vocabulary/context_correction.h"
#include "meeting_vocabulary/correction_job.h"
#include "meeting_vocabulary/learn_meeting_vocabulary.h"
#include "memory/account_memory.h"
#include "model_jobs/model_job_scope.h"
#include "model_jobs/model_job_start.h"
#include "sessions/agent_session.h"
#include "sessions/run_gate.h"
#include "sessions/session_state_publication.h"
#include "sessions/summary_announcements.h"
#include "settings/api_keys_config.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "storage/session_record.h"
#include "summary/transcript_prompt.h"
#include "todos/todo_events.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_lock.h"
#include "todos/todo_store.h"
#include "visual_agent/screenshot_glossary.h"
#include "vocabulary/context_correction_state.h"
#include "vocabulary/document_conversion.h"
#include "workstream/action_items_store.h"
#include "workstream/prompt_blocks.h"
#include "workstream/recorrection_notes.h"
#include "workstream/screenshot_review_seam.h"
#include "workstream/summary_recomposition.h"
#include "workstream/summary_recorrection.h"
#include "workstream/todo_file_assignment.h"
#include "workstream/unified_run.h"

namespace quorvil::workstream {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;
using vocabulary::CorrectionNote;

constexpr std::string_view kSessionRecorrectionLog = "recorrect_session";

// A failed read gives an empty list, so the callers go on as if the meeting had no to-dos.
std::vector<todos::IpcTodoItem> todos_or_none(const storage::StorageRoot& root, const std::string& id) {
  auto read = todos::read_session_todos(root, id);
  return read ? std::move(*read) : std::vector<todos::IpcTodoItem>{};
}

// `paths` with each new path appended that it does not hold yet.
std::vector<std::string> with_new_paths(std::vector<std::string> paths, const std::vector<std::string>& new_paths) {
  // The search covers paths appended earlier in this loop, so repeats among the new ones are
  // dropped too: {a, b} with {b, c, c} gives {a, b, c}, existing order first.
  for (const auto& path : new_paths) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }
  return paths;
}

// The meeting's agent section with its relay credentials; the default section when the key
// file cannot be read.
core::Result<settings::OpencodeConfig> meeting_config(const host::AppHandle& app) {
  auto keys = settings::load_api_keys_config();
  auto opencode = keys ? std::move(keys->opencode) : settings::default_app_config().opencode;
  return resolve_meeting_relay_credentials(app, std::move(opencode));
}

// One object serves one run. Its steps depend on members filled by earlier steps, so they must
// keep the order in `run()`, and their lambdas capture `this`, so the object has to outlive each
// awaited piece of work.
class SessionRecorrection {
 public:
  SessionRecorrection(RecorrectionRun run, sessions::SessionManager& manager, host::AppHandle app)
      : m_root(std::move(run.root)), m_manager(manager), m_app(std::move(app)), m_id(std::move(run.session_id)),
        m_new_paths(std::move(run.new_context_paths)), m_account_hold(std::move(run.account_hold)) {}

  core::Task<Envelope> run();

 private:
  // Blocking steps run on the blocking pool.
  template <class F>
  auto blocking(F work) {
    return core::Runtime::global().run_blocking(std::move(work));
  }
  // The previous state shown again, then the answer.
  Envelope finish(Envelope answer) {
    // Valid once `run()` has stored the record's state; before that it would publish the default
    // Idle.
    sessions::publish_session_state(m_app, m_id, m_previous_state);
    return answer;
  }
  // A later error replaces an earlier one, and any error at all keeps step 16 from recording the
  // files as used.
  void record_error(std::string error) { m_error = std::move(error); }

  std::optional<std::string> load_context_files();
  core::Task<void> sync_active_context_files();
  core::Task<core::Result<std::vector<CorrectionNote>>> correct_transcript();
  void publish_notes(std::vector<CorrectionNote> notes);
  core::Task<void> correct_todos();
  void correct_action_items();
  core::Task<void> assign_files();
  core::Task<void> recompose_summary();
  core::Task<std::optional<std::string>> recorrect_summary_text();
  void save_correction_status(const std::shared_ptr<memory::MemoryJobContext>& memory);
  Envelope answer_run();

  const storage::StorageRoot m_root;
  sessions::SessionManager& m_manager;
  const host::AppHandle m_app;
  const std::string m_id;
  const std::vector<std::string> m_new_paths;
  // Held for as long as this object lives and also handed to the model service and the summary
  // rewrite, so they share one hold.
  const std::shared_ptr<const storage::AccountSwitchReadGuard> m_account_hold;

  storage::SessionState m_previous_state = storage::SessionState::Idle;
  std::vector<std::string> m_context_paths;
  std::vector<ParsedFile> m_parsed;
  // Empty until `correct_transcript()` fills it; `assign_files()` dereferences it without a test
  // and must therefore come later.
  std::optional<model_jobs::MeetingModelJobs> m_jobs;
  std::optional<std::string> m_agent_session;
  std::vector<storage::TranscriptLine> m_lines;
  // The notes in force after publication, not the raw answer of the correction job. They stay
  // empty when the job found none or publishing failed, which turns off the to-do, action-item and
  // summary-rewrite steps.
  std::vector<CorrectionNote> m_notes;
  std::size_t m_bound_count = 0;
  bool m_summary_changed = false;
  bool m_context_applied = false;
  std::optional<std::string> m_error;
};

// Steps 3.1 to 3.3: the context files, the new ones stored once; the answer's text on failure.
std::optional<std::string> SessionRecorrection::load_context_files() {
  auto record = storage::load_session_metadata(m_root, m_id);
  if (!record) return std::string(kCouldNotReadContextFiles) + record.error().message();
  // Without new files the stored list is left alone and the run works with what the meeting
  // already has.
  if (!m_new_paths.empty()) {
    auto stored = chat::update_session_context_files(m_root, m_id, with_new_paths(record->context_files, m_new_paths));
    if (!stored) return std::string(kCouldNotSaveContextFiles) + stored.error().message();
  }
  // Read again after the update, so that the paths used and converted from here on are the ones
  // actually stored.
  auto reloaded = storage::load_session_metadata(m_root, m_id);
  if (!reloaded) return std::string(kCouldNotReloadContextFiles) + reloaded.error().message();
  m_context_paths = reloaded->context_files;
  m_parsed = vocabulary::convert_context_files(m_context_paths);
  return std::nullopt;
}

// The active meeting keeps its context files in memory and stores them on its next change:
// they take the new paths too, so that a later attachment does not drop them.
core::Task<void> SessionRecorrection::sync_active_context_files() {
  if (m_new_paths.empty()) co_return;
  // The merge runs on the list the manager passes in, not on `m_context_paths`, so files known
  // only to the active meeting are kept.
  auto append = [this](const std::vector<std::string>& files) { return with_new_paths(files, m_new_paths); };
  (void)co_await m_manager.change_meeting_context_files(m_id, std::move(append));
}

// Steps 4 to 8: the model jobs, the meeting's agent session, the transcript, the screenshot
// review over it and its correction.
core::Task<core::Result<std::vector<CorrectionNote>>> SessionRecorrection::correct_transcript() {
  auto config = QV_CO_TRY(meeting_config(m_app));
  m_jobs = co_await model_jobs::prepare_meeting_model_jobs(std::move(config), m_id);
  // The job's turns share the command's hold: a new one would queue behind a waiting switch.
  m_jobs->transcript_correction.service.account_hold = m_account_hold;
  auto agent_session = co_await sessions::resolve_opencode_session(m_manager, m_id, m_jobs->transcript_correction.service);
  // Without a resolved agent session the run goes on, and `m_agent_session` stays empty for the
  // job, the exchange and the file assignment.
  if (agent_session) m_agent_session = std::move(*agent_session);

  auto read_lines = [this] { return speaker_evidence::load_speaker_state(m_root, m_id); };
  auto speakers = co_await blocking(std::move(read_lines));
  // When the speaker state cannot be read, `m_lines` stays empty and the later steps receive no
  // lines.
  if (speakers) m_lines = std::move(speakers->lines);
  // The review is optional: with no state registry or no registered review the block is skipped.
  // It gets its own copy of the lines, so `m_lines` remains available for the prompt below and for
  // the summary steps.
  if (auto review = m_app.states ? m_app.states->try_state<MeetingScreenshotReview>() : nullptr) {
    co_await review->review_meeting_screenshots(m_id, std::make_shared<const std::vector<storage::TranscriptLine>>(m_lines));
  }

  meeting_vocabulary::CorrectionJobInput job;
  job.session_id = m_id;
  job.transcript_text = summary::render_transcript_for_prompt(m_lines);
  job.parsed_files = m_parsed;
  // Taken from the stored paths rather than from `m_parsed`, so the job is told about attached
  // files independently of what their conversion produced.
  job.has_context_files = !m_context_paths.empty();
  job.agent_session_id = m_agent_session;
  meeting_vocabulary::CorrectionJobSeams seams{
      .root = m_root,
      .exchange = meeting_vocabulary::agent_correction_exchange(m_jobs->transcript_correction.service, m_agent_session),
      .glossary = visual_agent::screenshot_glossary_of(m_jobs->screenshot_terminology.service),
      .glossary_limit = meeting_vocabulary::kScreenshotGlossaryLimit,
      .wait = {}};
  co_return co_await meeting_vocabulary::generate_correction_notes(std::move(job), std::move(seams));
}

// Step 10: the notes published with the meeting; the notes in force afterwards.
void SessionRecorrection::publish_notes(std::vector<CorrectionNote> notes) {
  // No notes is a normal outcome: nothing is published and no error is recorded, so step 16 can
  // still mark the files as used.
  if (notes.empty()) return;
  auto published = meeting_vocabulary::publish_meeting_recorrection(m_root, m_id, notes);
  if (published) {
    // The published result replaces the job's list, because later steps must apply the notes that
    // publication returned.
    m_notes = std::move(*published);
    return;
  }
  core::log::warn(kSessionRecorrectionLog, "Could not publish meeting recorrection", {{"error", published.error().message}});
  record_error(published.error().message);
}

// Step 11.2: the to-dos with the notes applied, stored and announced when any changed, all
// under the to-do lock so that no to-do change between the read and the write is lost.
core::Task<void> SessionRecorrection::correct_todos() {
  // The guard lives until this coroutine ends, so it covers the read, the write and both
  // announcements on every exit path.
  auto todo_lock = co_await todos::acquire_todo_command_lock();
  auto read = [this] { return todos_or_none(m_root, m_id); };
  auto items = co_await blocking(std::move(read));
  bool changed = false;
  // The call stands left of `||` so that each item is corrected; the other way round, the loop
  // would stop correcting after the first changed item.
  for (auto& item : items) changed = apply_notes_to_todo(item, m_notes) || changed;
  if (!changed) co_return;
  // Stored before anything is announced: on failure the function leaves here and no window is
  // shown to-dos that were not saved.
  auto stored = co_await m_manager.update_session_todos(m_id, items);
  if (!stored) {
    const std::string text = stored.error().message();
    std::fprintf(stderr, "[recorrect_session] failed to persist corrected todos: %s\n", text.c_str());
    record_error(std::string(kFailedToPersistCorrectedTodos) + text);
    co_return;
  }
  // `items` is captured by reference, which holds because the work is awaited while this frame
  // still owns the list.
  auto publish = [this, &items] {
    (void)todos::publish_todo_list_artifact(m_id, core::Json{{"todos", todos::todo_items_to_json(items)}}, m_app,
                                            kCorrectionNotesSource);
  };
  co_await blocking(std::move(publish));
  // The artifact is published for whichever meeting was corrected, but the live list event goes
  // out just when this meeting is the current one; otherwise its to-dos would appear while another
  // meeting is current.
  const auto current = co_await m_manager.current_session_id();
  if (current && *current == m_id) (void)todos::emit_todo_list(m_app, items);
}

// Step 11.3: the human-only action items with the notes applied, written when any changed.
void SessionRecorrection::correct_action_items() {
  auto items = load_all_action_items(m_root, m_id);
  bool changed = false;
  // As with the to-dos, the call comes first so that short-circuiting cannot skip the items after
  // a changed one.
  for (auto& item : items) changed = apply_notes_to_action_item(item, m_notes) || changed;
  if (!changed) return;
  if (auto written = write_all_action_items(m_root, m_id, items); !written) {
    std::fprintf(stderr, "[recorrect_session] failed to persist corrected human-only items: %s\n",
                 written.error().message.c_str());
    record_error(std::string(kFailedToPersistCorrectedItems) + written.error().message);
  }
}

// Step 13: the waiting to-dos attached to the new files. The to-do lock is held from the read
// to the publication, the model's assignment included, so that no to-do change is written over.
core::Task<void> SessionRecorrection::assign_files() {
  auto todo_lock = co_await todos::acquire_todo_command_lock();
  auto read = [this] { return todos_or_none(m_root, m_id); };
  // Read afresh under a newly taken lock: `correct_todos()` released its own on return, and the
  // assignment should work on the corrected text it stored.
  auto items = co_await blocking(std::move(read));
  TodoFileAssignmentInput input{m_app,           m_manager, m_id, std::move(items), m_new_paths, m_context_paths,
                                m_parsed,        m_jobs->transcript_correction.service, m_agent_session};
  auto assigned = co_await assign_todo_files(std::move(input));
  // The count is taken whether or not an error came with it, so to-dos that were attached still
  // count for step 14 and the outcome event.
  m_bound_count = assigned.bound_count;
  if (assigned.error) record_error(std::move(*assigned.error));
}

// Step 14: with files attached and no notes, the summary's action items follow the to-dos.
core::Task<void> SessionRecorrection::recompose_summary() {
  // With 2 to-dos attached and no notes the action items are refreshed here; with 2 attached and 3
  // notes this step is left out, since step 15 rewrites the summary anyway.
  if (m_bound_count == 0 || !m_notes.empty()) co_return;
  auto read = [this] { return storage::read_session_summary(m_root, m_id); };
  auto stored = co_await blocking(std::move(read));
  // A missing summary leaves nothing to recompose. A read error is passed over here too, because
  // step 15 reads the summary again and reports it.
  if (!stored || !*stored) co_return;
  const std::string before = std::move(**stored);
  auto read_items = [this] { return std::pair{todos_or_none(m_root, m_id), load_all_action_items(m_root, m_id)}; };
  // Both lists are read again because the assignment may have changed the to-dos since they were
  // last loaded.
  auto [items, human_only] = co_await blocking(std::move(read_items));
  RecompositionInput input{m_root, m_manager, m_id, before, m_lines, std::move(items), std::move(human_only), {}};
  auto recomposed = co_await recompose_summary_with_todos(std::move(input));
  if (!recomposed) {
    record_error(recomposed.error().message);
    co_return;
  }
  // `before` was copied into the input so that it can be compared here; equal text means no
  // announcement, and the summary is not reported as changed.
  if (*recomposed == before) co_return;
  auto announce = [this, text = *recomposed] {
    return sessions::announce_produced_summary_note(m_app, m_root, m_id, std::nullopt, text,
                                                    core::format_utc_stamp(core::now_utc()));
  };
  // A failed announcement is logged but not recorded as the run's error: the text did change, so
  // the flag below is set either way and step 16 is not blocked.
  if (auto noted = co_await blocking(std::move(announce)); !noted) {
    core::log::warn(kSessionRecorrectionLog, "Could not verify speaker names for notes publication; reopen the meeting before retrying",
                    {{"session_id", m_id}, {"error", noted.error().message()}});
  }
  m_summary_changed = true;
}

// Step 15: the summary written again with the notes in force. The read error's text when
// summary.md exists but cannot be read: the run stops there.
core::Task<std::optional<std::string>> SessionRecorrection::recorrect_summary_text() {
  auto read = [this] { return storage::read_session_summary(m_root, m_id); };
  auto stored = co_await blocking(std::move(read));
  // This test precedes the one for notes, so an unreadable summary stops the run even when there
  // is nothing to rewrite.
  if (!stored) co_return stored.error().message();
  if (m_notes.empty()) co_return std::nullopt;
  // The stored summary is passed on as an optional, so a meeting without one still reaches the
  // rewrite, with an empty value.
  SummaryRecorrectionInput input{m_app,   m_manager, m_root, m_id, m_lines, m_context_paths, m_parsed,
                                 render_correction_notes_section(m_notes), std::move(*stored), m_notes,
                                 m_account_hold};
  auto rewritten = co_await recorrect_summary(std::move(input));
  if (rewritten) {
    m_summary_changed = true;
  } else {
    record_error(rewritten.error().message);
  }
  co_return std::nullopt;
}

// Step 16: with no failure so far, the files recorded as used, the windows told and the
// meeting's vocabulary learnt.
void SessionRecorrection::save_correction_status(const std::shared_ptr<memory::MemoryJobContext>& memory) {
  // After a recorded failure the state is not written and the vocabulary is not learnt from this
  // run.
  if (m_error) return;
  if (!vocabulary::write_context_correction_state(m_root, m_id, m_parsed)) {
    record_error(std::string(kCouldNotSaveCorrectionStatus));
    return;
  }
  // The flag is read back from the stored state instead of being assumed after the write, and the
  // same value goes into both events.
  m_context_applied = vocabulary::load_context_correction_state(m_root, m_id);
  meeting_vocabulary::emit_context_state(m_app, m_id, m_context_applied);
  meeting_vocabulary::learn_meeting_vocabulary(m_app, m_root, m_id, std::nullopt, memory);
}

// Step 17: the outcome announced, the previous state shown again, the answer.
Envelope SessionRecorrection::answer_run() {
  CorrectionAppliedPayload payload{m_id,          m_summary_changed, m_notes.size(), m_bound_count,
                                   !todos_or_none(m_root, m_id).empty(), m_context_applied, m_error};
  emit_correction_applied(m_app, payload);
  // A recorded error makes the answer a failure even though changes stored by earlier steps stay
  // in place.
  return finish(m_error ? Envelope::failure(*m_error) : Envelope::ok(core::Json(nullptr)));
}

core::Task<Envelope> SessionRecorrection::run() {
  auto read = [this] { return storage::load_session_metadata(m_root, m_id); };
  auto record = co_await blocking(std::move(read));
  // Returned without `finish()`: the processing state has not been shown yet, so there is no
  // previous state to restore.
  if (!record) co_return Envelope::failure(std::string(kRecorrectSessionNotFound) + m_id);
  m_previous_state = record->state;
  // From here on each exit has to go through `finish()`, or the meeting would keep showing as
  // processing.
  sessions::publish_session_state(m_app, m_id, storage::SessionState::Processing);

  auto files = [this] { return load_context_files(); };
  if (auto failed = co_await blocking(std::move(files))) co_return finish(Envelope::failure(std::move(*failed)));
  co_await sync_active_context_files();

  auto corrected = co_await correct_transcript();
  if (!corrected) {
    const std::string text = corrected.error().message;
    // A failed correction still sends the outcome event, with zero counts and the error text.
    // `text` is captured by reference and outlives the awaited work.
    auto emit = [this, &text] {
      CorrectionAppliedPayload payload{m_id, false, 0, 0, !todos_or_none(m_root, m_id).empty(), false, text};
      emit_correction_applied(m_app, payload);
    };
    co_await blocking(std::move(emit));
    co_return finish(Envelope::failure(text));
  }
  // `mutable` lets the captured notes be moved out; in a const call operator the move would fall
  // back to a copy.
  auto publish = [this, notes = std::move(*corrected)]() mutable { publish_notes(std::move(notes)); };
  co_await blocking(std::move(publish));

  if (!m_notes.empty()) {
    emit_correction_notes(m_app, m_notes);
    co_await correct_todos();
    auto items = [this] { correct_action_items(); };
    co_await blocking(std::move(items));
  }
  // Runs with or without notes, and after the corrections above, so the to-dos are matched to
  // files by their corrected words.
  co_await assign_files();
  co_await recompose_summary();
  // This exit passes over steps 16 and 17, so the files are not recorded as used.
  if (auto unreadable = co_await recorrect_summary_text()) co_return finish(Envelope::failure(std::move(*unreadable)));

  // The memory context is fetched while the lambda is built, in the coroutine, and carried along
  // to the pool, where the lambda's body runs.
  auto status = [this, memory = memory::current_memory_job_context()] {
    save_correction_status(memory);
    return answer_run();
  };
  co_return co_await blocking(std::move(status));
}

}  // namespace

core::Task<Envelope> run_session_recorrection(RecorrectionRun run, sessions::SessionManager& manager,
                                              host::AppHandle app) {
  // The object lives in this coroutine's frame until the run has answered. The manager is held by
  // reference and must outlive the whole task.
  SessionRecorrection recorrection(std::move(run), manager, std::move(app));
  co_return co_await recorrection.run();
}

core::Task<Envelope> recorrect_session(std::string session_id, std::vector<std::string> new_context_paths,
                                       sessions::SessionManagerState& state, host::AppHandle app) {
  auto account = co_await storage::acquire_account_switch_read_guard();
  // The account guard is taken first and moved into the gate check. The resulting gate stays in
  // this frame until the final await is done, which keeps other runs off the meeting meanwhile.
  auto gate = sessions::check_session_run_idle(session_id, std::move(account));
  if (!gate) co_return Envelope::failure(std::move(gate.error().message));
  std::optional<std::string> storage_scope;
  // Without an active account the scope stays empty and is passed on that way.
  if (const auto user = storage::active_account_scope()) storage_scope = storage::account_scope_for_user(*user);
  // The session id is moved only now, after the gate check has used it. The run receives a share
  // of the gate's account hold instead of acquiring a second one.
  RecorrectionRun run{storage::resolve_sessions_root(), std::move(session_id), std::move(new_context_paths),
                      (*gate)->account_share()};
  auto body = run_session_recorrection(std::move(run), *state.manager, std::move(app));
  auto scoped = model_jobs::run_in_model_job_scope(std::move(storage_scope), std::move(body));
  co_return co_await memory::with_memory_scope(std::move(scoped));
}

}  // namespace quorvil::workstream
