// The session manager: the one object that knows the active meeting (the one being recorded,
// or the one last created, started or opened), its run state and the copies of its files held
// in memory. Built once at start-up from the sessions root and shared through
// SessionManagerState; an account switch resets its parts rather than replacing it.
//
// Lock order for operations that hold several locks at once, outermost first:
//   account-switch read guard, naming, file edit, session-files mutation, active to-do list,
//   active context files, active-meeting id, run state, active transcript, meeting notes,
//   summary text, active edited files, agent-session creation, agent-session cache,
//   speaker_storage_lock.
// No operation takes an earlier lock while it holds a later one. The operations here take one
// lock at a time and hold none across file work.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async_lock.h"
#include "core/json.h"
#include "core/runtime.h"
#include "sessions/batch_commit.h"
#include "sessions/loaded_session.h"
#include "sessions/run_state.h"
#include "sessions/session.h"
#include "sessions/session_manager_error.h"
#include "sessions/summary_announcements.h"
#include "storage/batch_attempt.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/meeting_notes.h"
#include "todos/todo_changes.h"
#include "todos/todo_item.h"

namespace quorvil::speaker_evidence {
struct SpeakerState;
}

namespace quorvil::sessions {

// A transcript committed with the meeting's speaker state.
struct CommittedTranscript {
  std::vector<storage::TranscriptLine> speaker_lines;  // the stored lines with the speakers' names
  bool was_active = false;                    // the meeting was the active one
};

class SessionManager {
 public:
  explicit SessionManager(storage::StorageRoot store, core::Runtime& runtime = core::Runtime::global());
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // The sessions root (ActiveAccount) resolved at start-up.
  const storage::StorageRoot& store() const { return m_store; }

  core::Task<std::optional<std::string>> current_session_id();
  // True when an active meeting is set and its id equals `session_id` byte for byte.
  core::Task<bool> is_current_session(std::string session_id);
  core::Task<storage::SessionState> current_session_state();
  // The active meeting read from its session.json (the run state is not consulted).
  core::Task<ManagerResult<Session>> fetch_session();
  core::Task<std::vector<std::string>> current_context_files();

  // Recording or Paused -> Paused, then the stored state; pausing a paused meeting rewrites it.
  core::Task<ManagerResult<Session>> pause_session();
  // Prepares for a new meeting: Recording and Paused are refused; every other state -> Idle.
  core::Task<ManagerResult<void>> reset_run_state();
  // Applies one run-state change under the run-state write lock; answers the new state.
  core::Task<ManagerResult<storage::SessionState>> change_run_state(RunStateChange change);

  // The meeting's context files (an empty list when its record cannot be loaded).
  core::Task<void> load_active_context_files(std::string session_id);
  // Empties the to-dos, transcript, edited files, notes, summary text and agent-session cache;
  // the context files, the run state and the active id stay.
  core::Task<void> clear_active_meeting_caches();
  // The active meeting's to-dos, transcript, edited files, notes and summary text.
  core::Task<void> clear_active_meeting_copies();
  // Before an account switch: forgets the loaded meeting (no active meeting, run state Idle,
  // every in-memory part empty, the context files too), each holder under its own lock. No
  // file is touched.
  core::Task<void> reset_loaded_meeting();

  // The prepared meeting: the active one while the run state is Idle and it has no content.
  core::Task<std::optional<std::string>> find_reusable_session();
  // Starts recording into the prepared meeting (renamed when a name is given) or into a new
  // one; the run state and the stored state become Recording. A meeting that is being
  // recorded or is paused is never left behind: that start is refused with the state error.
  core::Task<ManagerResult<Session>> begin_session_recording(std::optional<std::string> name, bool provisional);

  // After a start whose capture could not be switched on: the meeting goes back to a prepared,
  // idle meeting (run state and stored state) so that the next start reuses it.
  core::Task<ManagerResult<Session>> return_to_prepared_meeting(std::string session_id);

  // Creates a meeting (default name: the local time) and makes it the active, idle meeting.
  core::Task<ManagerResult<Session>> create_session_record(std::optional<std::string> name);

  // The current meeting's id when it is idle and holds nothing worth keeping.
  core::Task<std::optional<std::string>> reusable_current_session_id();
  // Before another meeting is chosen: an idle current meeting stays current, a recording or
  // paused one refuses (state error to Idle), any other stops being current.
  core::Task<ManagerResult<void>> detach_current_session();
  // Makes a stored meeting the current, idle one and loads its context files with empty
  // in-memory parts.
  core::Task<void> make_current_session(std::string session_id);
  // Removes the meeting's folder (found by its id when named otherwise) and forgets its agent
  // session; when it is the active meeting, also the active meeting with its in-memory parts
  // except the context files. The active meeting is refused while it records or is paused.
  core::Task<ManagerResult<void>> delete_session_record(std::string session_id);
  // After the meeting's folder is gone: drops its agent session and, when it was the active
  // meeting, makes the run state Idle with no active meeting and empty in-memory parts (the
  // context files stay).
  core::Task<void> forget_deleted_session(std::string session_id, bool was_active);

  // Opens a stored meeting for display and makes it the active, idle meeting: reads everything
  // the meeting view shows as one consistent picture and repairs the traces of an agent run
  // that was cut off (to-dos back to pending, a marker in the chat, executing -> ready).
  // Refused while a recording, processing or agent run is under way.
  core::Task<ManagerResult<LoadedSession>> load_session_state(std::string session_id);

  // Writing the results of a finished recording into the meeting (and, when it is the active
  // one, into its in-memory copy).
  //
  // The transcript with a new speaker-state revision; on failure the in-memory transcript
  // stays as it was.
  core::Task<ManagerResult<CommittedTranscript>> commit_transcript_speaker_state(std::string session_id,
                                                                                std::vector<storage::TranscriptLine> lines);
  // A finished whole-meeting transcription attempt becomes the meeting's transcript when the
  // meeting's pointer still names it and its speaker names have not moved; an active
  // meeting's in-memory transcript, summary text and notes follow. With `live_fallback` the
  // lines are the live transcript that stands in for a failed attempt. With automatic names
  // on, `namer` names the attempt's speakers first, without any lock held.
  core::Task<ManagerResult<BatchCommitOutcome>> commit_batch_attempt(std::shared_ptr<const FinishedBatchAttempt> attempt,
                                                                     std::vector<storage::TranscriptLine> lines,
                                                                     bool live_fallback, bool automatic_names,
                                                                     speaker_evidence::BatchSpeakerNamer namer = {});
  // Saves the final to-dos and marks the meeting ready. None (and nothing written) when the
  // attempt the results came from is no longer the meeting's current one. An active meeting's
  // run state becomes Ready only from Processing or Ready.
  core::Task<ManagerResult<std::optional<Session>>> finalize_session_ready(std::string session_id,
                                                                          std::vector<todos::IpcTodoItem> todos,
                                                                          std::optional<storage::BatchAttemptRef> origin);
  // Renames the meeting to the cleaned suggestion when its name is provisional or a
  // placeholder and differs; none when nothing was renamed.
  core::Task<ManagerResult<std::optional<Session>>> apply_suggested_session_name(std::string session_id,
                                                                                std::string suggested);

  // Stores one edited note of the meeting (read from memory for the active meeting, else from
  // its files): it replaces the note with its id, keeping that note's creation time, or is
  // appended with the creation time of its change. The whole list is published inside the
  // checked speaker-state transaction; the active meeting's notes and summary text follow.
  // Answers the stored note.
  core::Task<ManagerResult<summary::MeetingNote>> update_session_note(std::string session_id,
                                                                      summary::MeetingNote note);

  // The summary text and notes the manager holds for the active meeting, handed to a
  // publication that replaces them together with the meeting's files.
  struct SummaryCopies {
    std::optional<std::string> active_meeting;  // none without an active meeting
    std::string summary;
    std::vector<summary::MeetingNote> notes;
  };
  using SummaryCopiesPublication = std::function<storage::StorageResult<std::optional<std::string>>(SummaryCopies&)>;
  // Under the active-meeting id lock and the write locks of the meeting notes and the summary
  // text, taken in this order and held to the end, runs `publish` on a blocking thread; copies
  // it changed become the active meeting's. Answers what `publish` answers.
  core::Task<storage::StorageResult<std::optional<std::string>>> publish_with_summary_copies(SummaryCopiesPublication publish);

  // Under the active-meeting id lock (shared) and, when `session_id` is the active meeting,
  // the write locks of its transcript, notes and summary text, taken in this order: runs
  // `store` on a blocking thread; the state it answers becomes the active meeting's
  // transcript, notes (none: an empty list) and summary text, and those three locks go. Then,
  // still under the id lock, `then` runs on a blocking thread with that state. A failed
  // `store` changes nothing and `then` does not run. Answers what `store` answers.
  using SpeakerStateStore = std::function<storage::StorageResult<speaker_evidence::SpeakerState>()>;
  using StoredSpeakerStateUse = std::function<void(const speaker_evidence::SpeakerState&)>;
  core::Task<storage::StorageResult<speaker_evidence::SpeakerState>> store_speaker_state_with_copies(
      std::string session_id, SpeakerStateStore store, StoredSpeakerStateUse then);

  // After the meeting's files were rewritten under the session-files lock (which the caller
  // holds): when `session_id` is the active meeting, its in-memory transcript, notes and
  // summary text become those of `state` and its to-do list `todos`, under the to-do list,
  // active-meeting id, transcript, notes and summary-text locks in this order. False, and
  // nothing replaced, for another or no meeting.
  core::Task<bool> replace_active_meeting_copies(std::string session_id, const speaker_evidence::SpeakerState& state,
                                                 std::vector<todos::IpcTodoItem> todos);

  // The active meeting's in-memory transcript; empty without an active meeting or when
  // `session_id` names another one.
  core::Task<std::vector<storage::TranscriptLine>> current_transcript_lines(std::optional<std::string> session_id);
  // The active meeting's context files with the paths not yet attached appended in their
  // order, or without every entry equal to `path`; stored as the active meeting's
  // `contextFiles` first. When that store fails, its error is answered and the list stays as
  // it was. Without an active meeting the list changes in memory only.
  core::Task<storage::StorageResult<std::vector<std::string>>> add_session_context_files(std::vector<std::string> paths);
  core::Task<storage::StorageResult<std::vector<std::string>>> remove_session_context_file(std::string path);
  // When `session_id` is the active meeting: its in-memory context files changed by `change`,
  // then (with the list's lock released) stored as its `contextFiles`, a failed store ignored.
  // Answers the new list; none, and nothing changed, when another meeting or none is active.
  core::Task<std::optional<std::vector<std::string>>> change_meeting_context_files(
      std::string session_id, std::function<std::vector<std::string>(const std::vector<std::string>&)> change);

  // Under the session-files lock: saves the meeting's to-dos (data/todos.json and todos.md);
  // the active meeting's in-memory list follows once they are saved.
  core::Task<storage::StorageStatus> update_session_todos(std::string session_id, std::vector<todos::IpcTodoItem> items);
  // update_session_todos for a caller that already holds the session-files lock (a change
  // that re-reads the stored list and writes it back under that one lock).
  core::Task<storage::StorageStatus> update_session_todos_locked(std::string session_id,
                                                                 std::vector<todos::IpcTodoItem> items);

  // The to-do changes of the user and of agent runs (session_todos.cpp). Each holds the
  // session-files lock around its read-modify-save; the ones on the in-memory list take its
  // write side next and read the active-meeting id last. A failed save leaves the in-memory
  // list as it was.
  //
  // A copy of the active meeting's in-memory to-dos (empty when none are held).
  core::Task<std::vector<todos::IpcTodoItem>> current_todo_list_snapshot();
  // Appends the to-do to the meeting's stored list and saves it; the meeting must be the
  // active one (SessionNotActive). Answers the saved list, which the in-memory list becomes.
  core::Task<ManagerResult<std::vector<todos::IpcTodoItem>>> append_current_todo(std::string session_id,
                                                                                 todos::IpcTodoItem todo);
  // The first in-memory to-do with the id gets the changes and the list is saved as the
  // active meeting's (not saved without one). A to-do not held in memory is looked for in the
  // active meeting's file (update_todo_fields). Answers the edited to-do and its meeting.
  struct EditedTodo {
    todos::IpcTodoItem todo;
    std::optional<std::string> session_id;
  };
  core::Task<ManagerResult<EditedTodo>> edit_current_todo(std::string todo_id, todos::TodoFieldChanges changes);
  // Every in-memory to-do with the id (TodoNotFound when none), or all of them, leave the list,
  // which is saved as the active meeting's. Answers the meeting saved, none without one.
  core::Task<ManagerResult<std::optional<std::string>>> remove_current_todo(std::string todo_id);
  core::Task<ManagerResult<std::optional<std::string>>> clear_current_todos();
  // In the meeting's stored list, the first to-do with the id (TodoNotFound when none) gets
  // the status and the error (cleared without one; completedAt now when completed), or the
  // field changes; the list is saved and, for the active meeting, held in memory.
  core::Task<ManagerResult<void>> set_todo_status(std::string session_id, std::string todo_id,
                                                  todos::TodoStatus status, std::optional<std::string> error);
  core::Task<ManagerResult<todos::IpcTodoItem>> update_todo_fields(std::string session_id, std::string todo_id,
                                                                   todos::TodoFieldChanges changes);
  // As set_todo_status, but the to-do keeps no response and no completedAt: an outcome that
  // turned out false is taken back. Answers the changed to-do.
  core::Task<ManagerResult<todos::IpcTodoItem>> reset_todo_outcome(std::string session_id, std::string todo_id,
                                                                   todos::TodoStatus status,
                                                                   std::optional<std::string> error);

  // A generated summary saved through the checked publication (publish_summary_if_unchanged);
  // the active meeting's summary text and notes follow. None (nothing written) when what the
  // summary was generated from changed.
  core::Task<storage::StorageResult<std::optional<std::string>>> save_generated_summary(
      std::string session_id, SummaryExpectation expected, std::string summary_markdown,
      std::vector<summary::SummaryCitationItem> citations);

  // Adds an edited-file record to the active meeting's in-memory list when `session_id` is the
  // active meeting; otherwise nothing happens.
  core::Task<void> append_active_edited_file(std::string session_id, core::Json record);

  // Under the current-meeting read lock: when `session_id` is still the active meeting,
  // `work` runs on a blocking thread and a list it answers replaces the in-memory edited files
  // (under that list's write lock). False, without running it, for another or no meeting.
  core::Task<bool> change_edited_files_of_current(std::string session_id,
                                                  std::function<std::optional<std::vector<core::Json>>()> work);

  // Copies of the active meeting's in-memory parts.
  core::Task<std::vector<core::Json>> active_todos();
  core::Task<std::vector<core::Json>> active_edited_files();
  core::Task<std::vector<storage::TranscriptLine>> active_transcript();
  core::Task<std::vector<core::Json>> active_notes();
  core::Task<std::optional<std::string>> active_summary_text();
  core::Task<std::map<std::string, std::string>> agent_session_cache();
  // The meeting's agent session as the chat last used it; forgotten when the server no longer
  // knows it.
  core::Task<void> remember_agent_session(std::string session_id, std::string agent_session_id);
  core::Task<void> forget_agent_session(std::string session_id);

  core::Runtime& runtime() { return m_runtime; }

  // Locks without data, for the operations that order their work with them.
  core::AsyncMutex& naming_lock() { return m_naming_lock; }
  core::AsyncMutex& file_edit_lock() { return m_file_edit_lock; }
  core::AsyncMutex& session_files_lock() { return m_session_files_lock; }
  core::AsyncMutex& creation_lock() { return m_creation_lock; }

 private:
  template <class T>
  struct Guarded {
    core::AsyncRwLock lock;
    T value{};
  };

  // Under the session-files lock: the stored list with `change` applied to the first to-do
  // of the id, saved, and held in memory for the active meeting. Answers the changed to-do.
  core::Task<ManagerResult<todos::IpcTodoItem>> change_stored_todo(std::string session_id, std::string todo_id,
                                                                    std::function<void(todos::IpcTodoItem&)> change);
  // Under the session-files lock and the in-memory list's write lock: `change` applied to the
  // held list (false: nothing to change, TodoNotFound), then saved as the active meeting's.
  core::Task<ManagerResult<std::optional<std::string>>> change_held_todos(
      std::string todo_id, std::function<bool(std::vector<todos::IpcTodoItem>&)> change);
  core::Task<storage::StorageResult<std::vector<std::string>>> change_context_files(
      std::function<std::vector<std::string>(const std::vector<std::string>&)> change);

  // The steps of load_session_state, each adding to what the load gathers.
  struct LoadParts;
  core::Task<ManagerResult<void>> read_load_files(const std::string& session_id, LoadParts& parts);
  core::Task<ManagerResult<void>> repair_interrupted_run(const std::string& session_id, LoadParts& parts);
  core::Task<ManagerResult<void>> activate_loaded_meeting(const std::string& session_id, LoadParts& parts);
  core::Task<ManagerResult<void>> refresh_active_caches(const std::string& session_id, const LoadParts& parts);

  // The batch commit's automatic naming (before any lock of the commit is taken).
  core::Task<std::optional<speaker_evidence::NamingResult>> name_speakers(const FinishedBatchAttempt& attempt,
                                                                         bool automatic_names,
                                                                         speaker_evidence::BatchSpeakerNamer namer);

  template <class F>
  auto blocking(F work) -> core::Task<std::invoke_result_t<F>> {
    co_return co_await m_runtime.run_blocking(std::move(work));
  }

  // In the order of the manager's parts.
  storage::StorageRoot m_store;
  core::Runtime& m_runtime;
  Guarded<storage::SessionState> m_run_state;
  Guarded<std::optional<std::string>> m_current_id;
  // To-dos, notes and edited files are held as their JSON records; their owners parse them.
  Guarded<std::vector<core::Json>> m_todos;
  Guarded<std::vector<core::Json>> m_notes;
  Guarded<std::vector<storage::TranscriptLine>> m_transcript;
  Guarded<std::vector<core::Json>> m_edited_files;
  core::AsyncMutex m_file_edit_lock;
  Guarded<std::vector<std::string>> m_context_files;
  Guarded<std::optional<std::string>> m_summary_text;
  Guarded<std::map<std::string, std::string>> m_agent_sessions;
  core::AsyncMutex m_creation_lock;
  core::AsyncMutex m_session_files_lock;
  core::AsyncMutex m_naming_lock;
};

// The managed state: a shared handle to the one session manager.
struct SessionManagerState {
  std::shared_ptr<SessionManager> manager;
};

}  // namespace quorvil::sessions
