/*
 * Runs a vocabulary change as a command: it takes the account guard, the to-do lock and the
 * session files lock in that order, applies the change on a blocking thread, then refreshes the
 * meeting. change_meeting supplies the snapshot that the change is planned against. Failures up to
 * the publication end the command with an error; a failed refresh afterwards only alters the
 * answer, because the change is already saved.
 */
#include "vocabulary_commands/vocabulary_change_command.h"

#include "core/log.h"
#include "memory/memory_command_errors.h"
#include "memory/memory_snapshot_json.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "todos/todo_lock.h"
#include "vocabulary_commands/meeting_memory_view.h"
#include "vocabulary_commands/meeting_refresh.h"
#include "vocabulary_commands/vocabulary_change.h"

namespace quorvil::vocabulary_commands {

namespace change_command_steps {

core::Error coded(std::string code) { return core::Error{std::move(code), {}}; }

// The meeting's checked speaker state, and the change applied while its lock is still held.
core::Result<memory::MemorySnapshot> change_meeting(const storage::StorageRoot& store,
                                                    const VocabularyChangeArguments& arguments) {
  // The callback can only report a storage status, so the result of the change, refusal included,
  // leaves through this variable.
  std::optional<core::Result<memory::MemorySnapshot>> outcome;
  auto checked = speaker_evidence::with_consistent_speaker_state(
      store, arguments.session_id,
      [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& root) -> storage::StorageStatus {
        auto transcript = transcript_state_for(root, arguments.session_id, state);
        if (!transcript) return std::unexpected(transcript.error());
        outcome = apply_session_vocabulary_change(root, arguments, MeetingSnapshot{state, std::move(*transcript)});
        // Success here means only that the change was attempted; its own error, if there is one,
        // sits in `outcome`.
        return {};
      });
  if (!checked) return std::unexpected(coded(memory::memory_error_code(checked.error())));
  // Relies on a successful check having run the callback to its end, since that is the only place
  // where `outcome` is set.
  return std::move(*outcome);
}

}  // namespace change_command_steps

core::Task<core::Result<core::Json>> change_session_vocabulary(host::AppHandle app, std::int64_t expected_user_id,
                                                               std::string expected_memory_revision,
                                                               std::string session_id, SessionVocabularyChange change,
                                                               sessions::SessionManagerState& state) {
  using namespace change_command_steps;
  auto account = co_await memory::acquire_memory_account_guard(app);
  if (!account) co_return std::unexpected(std::move(account).error());
  // Read after the guard is held, because the active account may have changed while this command
  // waited for it.
  const auto active = storage::active_account_scope();
  if (!active || *active != expected_user_id) co_return std::unexpected(coded(std::string(memory::kAccountChanged)));
  auto& manager = *state.manager;
  // The refresh republishes the to-do list: the to-do lock comes before the meeting's write lock.
  auto todo_lock = co_await todos::acquire_todo_command_lock();
  auto files = co_await manager.session_files_lock().lock();
  // The id names the meeting's place in storage, so anything but a plain path component is refused
  // before it reaches the store.
  if (!storage::is_plain_path_component(session_id)) {
    co_return std::unexpected(
        coded(memory::memory_error_code(storage::SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)))));
  }

  // session_id is copied, not moved, as the refresh below still needs it.
  const VocabularyChangeArguments arguments{expected_user_id, std::move(expected_memory_revision), session_id,
                                            std::move(change)};
  // Capturing by reference works because the coroutine waits here, keeping `arguments` and
  // `manager` alive until the blocking work ends.
  auto changed = co_await manager.runtime().run_blocking([&] { return change_meeting(manager.store(), arguments); });
  if (!changed) co_return std::unexpected(std::move(changed).error());
  // Sent before the refresh, so listeners hear of the new memory even when reading the meeting
  // back fails.
  memory::emit_memory_updated(app, expected_user_id);

  auto refreshed = co_await refresh_meeting_after_vocabulary_change(app, manager, session_id, expected_user_id);
  core::Json answer = core::Json::object();
  if (refreshed) {
    answer["kind"] = "applied";
    answer["memory"] = memory::memory_snapshot_to_json(*changed);
    answer["meeting"] = meeting_vocabulary_refresh_json(*refreshed);
  } else {
    core::log::warn(kMemoryCommandsLogTarget, kReadBackFailedLog, {{"error", refreshed.error().message}});
    // Not returned as an error, which would suggest that the change was not made; the answer still
    // carries the new memory but leaves out the meeting.
    answer["kind"] = "memorySavedMeetingPending";
    answer["memory"] = memory::memory_snapshot_to_json(*changed);
  }
  co_return answer;
}

}  // namespace quorvil::vocabulary_commands
