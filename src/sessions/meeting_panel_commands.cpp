/*
 * Connects the side panel's commands to the session manager and turns its results into statuses or
 * envelopes. Context-file changes share one ending, which announces the new list and answers with
 * the same list. Paths that have no meeting to go to take another way: they are emitted to the
 * front end as pending and not stored.
 */
#include "sessions/meeting_panel_commands.h"

#include "core/file_name_text.h"
#include "core/utc_stamp.h"
#include "sessions/context_files_event.h"
#include "storage/account_switch_lock.h"

namespace quorvil::sessions {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;

core::Json path_list(const std::vector<std::string>& paths) {
  core::Json out = core::Json::array();
  for (const auto& path : paths) out.push_back(path);
  return out;
}

// The result of the emit is dropped, so a failed announcement does not fail the command that made
// it.
void announce_pending(const host::AppHandle& app, const std::vector<std::string>& paths) {
  (void)app.shell->emit_all(kPendingFilesDropped, path_list(paths));
}

// The new list announced and answered; a failed store answers its text and announces nothing.
Envelope context_files_answer(const host::AppHandle& app, const storage::StorageResult<std::vector<std::string>>& changed) {
  if (!changed) return Envelope::failure(changed.error().message());
  (void)emit_context_files_updated(app, *changed);
  return Envelope::ok(path_list(*changed));
}

}  // namespace

core::Task<core::Status> update_note(UpdateNoteRequest request, SessionManagerState& state) {
  // Taken before the current meeting is looked up and held in the coroutine until it ends, so the
  // account cannot switch between finding the meeting and storing its note.
  auto account = co_await storage::acquire_account_switch_read_guard();
  auto& manager = *state.manager;
  auto current = co_await manager.current_session_id();
  if (!current) co_return core::fail(std::string(kNoActiveSessionToEdit));
  const std::string now = core::format_utc_stamp(core::now_utc());
  // One stamp fills both time fields, so they are equal in the note handed over. The request is
  // consumed here, as its id and content are moved out.
  summary::MeetingNote note{std::move(request.note_id), *current, std::move(request.content), true, now, now};
  auto stored = co_await manager.update_session_note(*current, std::move(note));
  if (!stored) co_return core::fail(stored.error().message());
  co_return core::ok();
}

// Ignores the request and reports success, so the front end gets no error for a topic edit.
core::Status update_topic(UpdateTopicRequest) { return core::ok(); }

// An empty session_id is passed on as it is; the choice of meeting is left to the manager.
core::Task<Envelope> get_transcript(SessionManagerState& state, std::optional<std::string> session_id) {
  auto lines = co_await state.manager->current_transcript_lines(std::move(session_id));
  co_return Envelope::ok(transcript_lines_to_json(lines));
}

core::Task<Envelope> get_edited_files(SessionManagerState& state) {
  auto files = co_await state.manager->active_edited_files();
  co_return Envelope::ok(core::Json(std::move(files)));
}

core::Task<Envelope> get_context_files(SessionManagerState& state) {
  co_return Envelope::ok(path_list(co_await state.manager->current_context_files()));
}

core::Task<Envelope> add_context_files(std::vector<std::string> paths, SessionManagerState& state,
                                       host::AppHandle app) {
  // The whole list is checked before anything else happens, so a bad third path also holds back
  // the first two. The check applies without a current meeting too, before the paths are
  // announced.
  for (const auto& path : paths) {
    if (auto text = core::check_utf8_file_name(path); !text) co_return Envelope::failure(std::move(text.error().message));
  }
  auto& manager = *state.manager;
  auto current = co_await manager.current_session_id();
  if (!current) {
    announce_pending(app, paths);
    // The answer is an empty list because nothing was attached; the paths themselves travel only
    // in the event.
    co_return Envelope::ok(core::Json::array());
  }
  // paths is moved away here, so the later announcement uses the list the manager returns, not the
  // one that was passed in.
  auto changed = co_await manager.add_session_context_files(std::move(paths));
  co_return context_files_answer(app, changed);
}

core::Task<Envelope> remove_context_file(std::string path, SessionManagerState& state, host::AppHandle app) {
  auto changed = co_await state.manager->remove_session_context_file(std::move(path));
  co_return context_files_answer(app, changed);
}

// Reads no session state and attaches nothing, so it behaves the same with or without an open
// meeting.
core::Task<Envelope> notify_file_drop(std::vector<std::string> paths, host::AppHandle app) {
  announce_pending(app, paths);
  co_return Envelope::ok(core::Json());
}

}  // namespace quorvil::sessions
