// Opening a stored meeting: the session manager's load and the accessors of its in-memory
// copies of the active meeting.
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "chat/chat_history.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/utc_stamp.h"
#include "sessions/agent_runs.h"
#include "sessions/edited_files.h"
#include "sessions/session_manager.h"
#include "speaker_evidence/speaker_state.h"
#include "speakers/summary_preview.h"
#include "storage/session_metadata.h"
#include "storage/session_record.h"
#include "todos/todo_store.h"
#include "vocabulary/context_correction_state.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::sessions {
namespace {

constexpr std::string_view kTarget = "quorvil::sessions::session_manager";

// The as_json overloads turn typed records into the lists of JSON values that the manager keeps as
// its in-memory copies; order is kept and an empty list stays empty.
std::vector<core::Json> as_json(const std::vector<todos::IpcTodoItem>& items) {
  std::vector<core::Json> out;
  for (const auto& item : items) out.push_back(todos::todo_item_to_json(item));
  return out;
}

std::vector<core::Json> as_json(const std::vector<EditedFile>& records) {
  std::vector<core::Json> out;
  for (const auto& record : records) out.push_back(edited_file_to_json(record));
  return out;
}

// The notes are converted together as one array, which is then split into its elements.
std::vector<core::Json> as_json(const std::vector<summary::MeetingNote>& notes) {
  std::vector<core::Json> out;
  for (const auto& note : summary::meeting_notes_to_json(notes)) out.push_back(note);
  return out;
}

// The note shown for a meeting whose summary predates meeting notes, dated by summary.md.
summary::MeetingNote legacy_note(const storage::StorageRoot& root, const std::string& session_id, const std::string& text) {
  // The current time stands in when summary.md cannot be examined, so the note has a date in
  // either case.
  core::SystemTime when = core::now_utc();
  struct stat status{};
  auto path = session_dir_path(root, session_id) / "summary.md";
  if (::stat(path.c_str(), &status) == 0) {
    // Seconds and nanoseconds are added before the cast, so the fraction survives as far as the
    // clock's own precision: 100 s and 500000000 ns make 100.5 s.
    when = core::SystemTime(std::chrono::duration_cast<core::SystemTime::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
  }
  std::string stamp = core::format_utc_stamp(when);
  // The id is derived from the meeting's, "note-abc" for meeting "abc", so every load gives the
  // note the same id. The one stamp fills both time fields.
  return summary::MeetingNote{"note-" + session_id, session_id, text, false, stamp, stamp};
}

// Returns a bare std::unexpected, which converts to a ManagerResult of whatever value type the
// calling coroutine has.
std::unexpected<SessionManagerError> storage_failure(storage::SessionStorageError error) {
  return std::unexpected(SessionManagerError::storage_error(std::move(error)));
}

}  // namespace

// What a load gathers on its way.
struct SessionManager::LoadParts {
  // The repair step changes this copy, and the session in the answer is built from it.
  storage::SessionMetadata record;
  std::vector<todos::IpcTodoItem> todo_items;
  std::vector<chat::ChatMessage> chat_messages;
  // Set only when the chat could not be read; chat_messages then starts out empty.
  std::optional<std::string> chat_error;
  std::vector<EditedFile> edited;
  // Empty until activate_loaded_meeting succeeds; load_session_state dereferences it only after
  // that.
  std::optional<speaker_evidence::SpeakerState> speaker_state;
  std::vector<summary::MeetingNote> notes;
};

// Refuses while a run is busy, then reads, repairs, activates, fills the caches and builds the
// answer from parts. A failure up to and including activation leaves the previously active meeting
// in place, although the repair may already have written to disk. A failure after it leaves the
// new meeting active.
core::Task<ManagerResult<LoadedSession>> SessionManager::load_session_state(std::string session_id) {
  // Held until the load returns, across both phases.
  auto file_edit = co_await m_file_edit_lock.lock();
  {
    // The block ends this read guard early; the write guard taken on the same lock further down
    // would otherwise wait for it forever.
    auto guard = co_await m_run_state.lock.read();
    if (storage::is_busy_session_state(m_run_state.value)) {
      co_return std::unexpected(SessionManagerError::state_error({m_run_state.value, storage::SessionState::Idle}));
    }
  }

  // Phase 1: the files, the repair of an interrupted agent run, the speaker state.
  LoadParts parts;
  auto read = co_await read_load_files(session_id, parts);
  QV_CO_TRY(std::move(read));
  auto repaired = co_await repair_interrupted_run(session_id, parts);
  QV_CO_TRY(std::move(repaired));
  {
    // Set only once reading and repair have succeeded, so a failure in either leaves the run state
    // as it was.
    auto guard = co_await m_run_state.lock.write();
    m_run_state.value = storage::SessionState::Idle;
  }
  auto activated = co_await activate_loaded_meeting(session_id, parts);
  QV_CO_TRY(std::move(activated));

  // Phase 2: the active meeting's caches, unless another meeting became active meanwhile.
  auto cached = co_await refresh_active_caches(session_id, parts);
  QV_CO_TRY(std::move(cached));

  LoadedSession loaded;
  auto merged = co_await blocking([&] { return vocabulary::load_merged_correction_notes(m_store, session_id); });
  // Correction notes are optional: if they cannot be read, the load still succeeds without them.
  if (merged) loaded.correction_notes = std::move(*merged);
  loaded.session = session_from_metadata(parts.record);
  // Needs the complete speaker state, so it must run before the lines and citations are moved out
  // below.
  loaded.summary_preview =
      co_await blocking([&] { return speakers::load_summary_preview(m_store, session_id, &*parts.speaker_state); });
  loaded.context_correction_applied =
      co_await blocking([&] { return vocabulary::load_context_correction_state(m_store, session_id); });
  loaded.transcript = std::move(parts.speaker_state->lines);
  loaded.todos = std::move(parts.todo_items);
  loaded.chat_messages = std::move(parts.chat_messages);
  loaded.chat_error = std::move(parts.chat_error);
  loaded.edited_files = std::move(parts.edited);
  loaded.notes = std::move(parts.notes);
  loaded.summary_citations = std::move(parts.speaker_state->citations);
  co_return loaded;
}

// The meeting's record and to-dos, which must load, and its chat and edited files, empty when
// they cannot be read (the chat's error is kept to be shown).
core::Task<ManagerResult<void>> SessionManager::read_load_files(const std::string& session_id, LoadParts& parts) {
  // Nothing is put into parts until both required reads have succeeded, so a failure here leaves
  // it untouched.
  auto record = co_await blocking([&] { return load_session_metadata(m_store, session_id); });
  if (!record) co_return storage_failure(record.error());
  auto todo_items = co_await blocking([&] { return todos::read_session_todos(m_store, session_id); });
  if (!todo_items) co_return storage_failure(todo_items.error());
  auto chat_read = co_await blocking([&] { return chat::load_chat_messages(m_store, session_id); });
  auto edited_read = co_await blocking([&] { return load_edited_files(m_store, session_id); });
  parts.record = std::move(*record);
  parts.todo_items = std::move(*todo_items);
  parts.chat_messages = chat_read ? std::move(*chat_read) : std::vector<chat::ChatMessage>{};
  if (!chat_read) parts.chat_error = chat_read.error().message();
  parts.edited = edited_read ? std::move(*edited_read) : std::vector<EditedFile>{};
  co_return ManagerResult<void>{};
}

// The traces of an agent run that was cut off: its executing to-dos go back to pending, the
// chat gets the interruption marker, and an executing meeting becomes ready.
core::Task<ManagerResult<void>> SessionManager::repair_interrupted_run(const std::string& session_id,
                                                                       LoadParts& parts) {
  // These are references into parts, so the repair also reaches the later steps and the answer.
  auto& record = parts.record;
  auto& todo_items = parts.todo_items;
  // Either trace is enough, an executing record or an executing to-do. With neither, the method
  // returns without writing anything.
  bool executing_todo = std::ranges::any_of(
      todo_items, [](const todos::IpcTodoItem& item) { return item.status == todos::TodoStatus::Executing; });
  if (record.state != storage::SessionState::Executing && !executing_todo) co_return ManagerResult<void>{};
  for (auto& item : todo_items) {
    if (item.status != todos::TodoStatus::Executing) continue;
    item.status = todos::TodoStatus::Pending;
    item.completed_at.reset();
  }
  auto saved = co_await blocking([&] { return todos::save_todos(m_store, session_id, todo_items); });
  if (!saved) co_return storage_failure(saved.error());
  // Counted after the reset above, so the to-dos that were cut off are counted as pending.
  auto marker = run_outcome_chat_marker(kRunInterruptedMarker, count_run_outcome(todo_items));
  auto appended = co_await blocking([&] { return chat::append_chat_message(m_store, session_id, marker); });
  // A marker that cannot be stored is only logged. It is still added to this load's messages, so
  // the user sees it once even then.
  if (!appended) {
    core::log::warn(kTarget, "[dev-499] could not persist interrupted-run marker for " + session_id + ": " +
                                 appended.error().message());
  }
  parts.chat_messages.push_back(std::move(marker));
  // The record is saved last. If the repair stops after the to-dos are saved, a record still in
  // Executing brings the next load back here.
  if (record.state == storage::SessionState::Executing) {
    record.state = storage::SessionState::Ready;
    record.updated_at = core::format_utc_stamp(core::now_utc());
    auto stored = co_await blocking([&] { return save_session_metadata(m_store, record); });
    if (!stored) co_return storage_failure(stored.error());
  }
  co_return ManagerResult<void>{};
}

// Under the active-meeting id, transcript, notes and summary-text locks: the meeting's speaker
// state is read and the meeting becomes the active one, with its transcript, notes and
// summary text.
core::Task<ManagerResult<void>> SessionManager::activate_loaded_meeting(const std::string& session_id,
                                                                        LoadParts& parts) {
  // Write guards on all four keep a reader from pairing the new id with the old transcript, notes
  // or summary. replace_active_meeting_copies takes these locks in the same relative order; a
  // different order in one of them could deadlock.
  auto id_guard = co_await m_current_id.lock.write();
  auto transcript_guard = co_await m_transcript.lock.write();
  auto notes_guard = co_await m_notes.lock.write();
  auto summary_guard = co_await m_summary_text.lock.write();
  auto state = co_await blocking([&] { return speaker_evidence::load_speaker_state(m_store, session_id); });
  // Returns before the first assignment, so a failed read leaves the previous meeting's copies
  // whole.
  if (!state) co_return storage_failure(state.error());
  // Stored notes win even when their list is empty; the summary text becomes a note only when
  // there is no list at all.
  if (state->notes) {
    parts.notes = *state->notes;
  } else if (state->summary_text) {
    parts.notes.push_back(legacy_note(m_store, session_id, *state->summary_text));
  }
  m_current_id.value = session_id;
  // Copied, not moved, because the state goes into parts below and load_session_state takes the
  // lines from there for its answer.
  m_transcript.value = state->lines;
  m_notes.value = as_json(parts.notes);
  m_summary_text.value = state->summary_text;
  parts.speaker_state = std::move(*state);
  co_return ManagerResult<void>{};
}

// The active meeting's to-dos (read again), context files, edited files and agent session,
// while the meeting is still the active one.
core::Task<ManagerResult<void>> SessionManager::refresh_active_caches(const std::string& session_id,
                                                                      const LoadParts& parts) {
  auto files_guard = co_await m_session_files_lock.lock();
  auto todos_guard = co_await m_todos.lock.write();
  auto context_guard = co_await m_context_files.lock.write();
  // Held to the end: activation needs the write side of this lock, so the active meeting cannot
  // change while its caches are filled.
  auto id_guard = co_await m_current_id.lock.read();
  // Another meeting being active is no error. Its caches are left alone and the load still answers
  // with the meeting that was asked for.
  if (m_current_id.value != session_id) co_return ManagerResult<void>{};
  // Read under the to-do lock, because the list from phase 1 may have been changed since.
  auto reread = co_await blocking([&] { return todos::read_session_todos(m_store, session_id); });
  if (!reread) co_return storage_failure(reread.error());
  m_todos.value = as_json(*reread);
  m_context_files.value = parts.record.context_files;
  {
    auto edited_guard = co_await m_edited_files.lock.write();
    m_edited_files.value = as_json(parts.edited);
  }
  auto cache_guard = co_await m_agent_sessions.lock.write();
  if (parts.record.opencode_session_id) {
    m_agent_sessions.value[session_id] = *parts.record.opencode_session_id;
  } else {
    m_agent_sessions.value.clear();
  }
  co_return ManagerResult<void>{};
}

// Replaces the to-dos, transcript, notes and summary text together, or nothing if the meeting is
// not the active one, which gives false. The state is taken by reference, so the caller must keep
// it alive until the task has finished.
core::Task<bool> SessionManager::replace_active_meeting_copies(std::string session_id,
                                                              const speaker_evidence::SpeakerState& state,
                                                              std::vector<todos::IpcTodoItem> todos) {
  auto todos_guard = co_await m_todos.lock.write();
  auto id_guard = co_await m_current_id.lock.read();
  // The active id is optional; with no active meeting the comparison is unequal too and the answer
  // is false.
  if (m_current_id.value != session_id) co_return false;
  auto transcript_guard = co_await m_transcript.lock.write();
  auto notes_guard = co_await m_notes.lock.write();
  auto summary_guard = co_await m_summary_text.lock.write();
  std::vector<summary::MeetingNote> notes;
  if (state.notes) {
    notes = *state.notes;
  } else if (state.summary_text) {
    notes.push_back(legacy_note(m_store, session_id, *state.summary_text));
  }
  m_todos.value = as_json(todos);
  m_transcript.value = state.lines;
  m_notes.value = as_json(notes);
  m_summary_text.value = state.summary_text;
  co_return true;
}

// Does nothing when the meeting is not the active one. The id guard is held across the append, so
// the record cannot end up in another meeting's list.
core::Task<void> SessionManager::append_active_edited_file(std::string session_id, core::Json record) {
  auto id_guard = co_await m_current_id.lock.read();
  if (!m_current_id.value || *m_current_id.value != session_id) co_return;
  auto guard = co_await m_edited_files.lock.write();
  m_edited_files.value.push_back(std::move(record));
}

// False means that the meeting is not active and work was not run. True means that it ran, even if
// it returned no list and the copy stayed as it was.
core::Task<bool> SessionManager::change_edited_files_of_current(
    std::string session_id, std::function<std::optional<std::vector<core::Json>>()> work) {
  auto id_guard = co_await m_current_id.lock.read();
  if (!m_current_id.value || *m_current_id.value != session_id) co_return false;
  // Runs with the id lock held for reading, so work must not wait for a meeting to be activated:
  // activation needs that lock for writing and neither would go on.
  auto list = co_await blocking(std::move(work));
  if (!list) co_return true;
  // Taken only after work is done, so the list can still be read while work runs.
  auto guard = co_await m_edited_files.lock.write();
  m_edited_files.value = std::move(*list);
  co_return true;
}

// Like the accessors below, returns a copy made under its own read lock, so changing it does not
// touch the manager. Two calls in a row are not one snapshot: the active meeting may change
// between them.
core::Task<std::vector<core::Json>> SessionManager::active_todos() {
  auto guard = co_await m_todos.lock.read();
  co_return m_todos.value;
}

core::Task<std::vector<core::Json>> SessionManager::active_edited_files() {
  auto guard = co_await m_edited_files.lock.read();
  co_return m_edited_files.value;
}

core::Task<std::vector<storage::TranscriptLine>> SessionManager::active_transcript() {
  auto guard = co_await m_transcript.lock.read();
  co_return m_transcript.value;
}

core::Task<std::vector<core::Json>> SessionManager::active_notes() {
  auto guard = co_await m_notes.lock.read();
  co_return m_notes.value;
}

// None when the active meeting has no summary text.
core::Task<std::optional<std::string>> SessionManager::active_summary_text() {
  auto guard = co_await m_summary_text.lock.read();
  co_return m_summary_text.value;
}

// Maps meeting ids to agent session ids.
core::Task<std::map<std::string, std::string>> SessionManager::agent_session_cache() {
  auto guard = co_await m_agent_sessions.lock.read();
  co_return m_agent_sessions.value;
}

// Replaces an earlier entry for the same meeting, which need not be the active one. Only the
// in-memory map changes.
core::Task<void> SessionManager::remember_agent_session(std::string session_id, std::string agent_session_id) {
  auto guard = co_await m_agent_sessions.lock.write();
  m_agent_sessions.value[std::move(session_id)] = std::move(agent_session_id);
}

// An unknown id is ignored. The stored record is not touched, so loading the meeting again
// restores the entry if its record still holds an agent session id.
core::Task<void> SessionManager::forget_agent_session(std::string session_id) {
  auto guard = co_await m_agent_sessions.lock.write();
  m_agent_sessions.value.erase(session_id);
}

}  // namespace quorvil::sessions
