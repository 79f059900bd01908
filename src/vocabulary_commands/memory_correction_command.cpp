/*
 * Runs the correction under the account guard, the to-do lock and the session-files lock, taken in
 * that order and held to the end, so the refresh reads the files just published. The stamped
 * request goes to a blocking job that applies it with the meeting's speaker state, and the outcome
 * then decides the answer. Errors up to that point are the command's errors. Once the memory is
 * saved, a failed publication or refresh is logged and becomes the pending answer.
 */
#include "vocabulary_commands/memory_correction_command.h"

#include <optional>

#include "core/log.h"
#include "memory/memory_command_errors.h"
#include "memory/memory_snapshot_json.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "todos/todo_lock.h"
#include "vocabulary_commands/meeting_memory_view.h"
#include "vocabulary_commands/meeting_refresh.h"
#include "vocabulary_commands/memory_correction_apply.h"

namespace quorvil::vocabulary_commands {

namespace {

// Owns the command's arguments for the blocking job, which refers to it, and for the refresh,
// which still needs the session id.
struct AppliedCorrection {
  std::int64_t expected_user = 0;
  std::string expected_memory_revision;
  TermCorrectionRequest request;
  std::string stamp;
};

// The body with the meeting's speaker state checked and the session-data lock held.
core::Result<MeetingCorrectionOutcome> apply_with_speaker_state(const storage::StorageRoot& store,
                                                                const AppliedCorrection& applied) {
  // The callback can return only a status, so the result leaves through this variable, set before
  // success is reported.
  std::optional<MeetingCorrectionOutcome> outcome;
  auto done = speaker_evidence::with_consistent_speaker_state(
      store, applied.request.session_id,
      [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& root) -> storage::StorageStatus {
        auto transcript = QV_TRY(transcript_state_for(root, applied.request.session_id, state));
        outcome = QV_TRY(apply_term_correction_to_meeting(root, applied.request, applied.stamp, applied.expected_user,
                                                          applied.expected_memory_revision,
                                                          MeetingSnapshot{state, transcript}));
        return {};
      });
  if (!done) return std::unexpected(core::Error{memory::memory_error_code(done.error()), {}});
  return std::move(*outcome);
}

// Covers two cases: files that were not published, and files that were published but whose refresh
// failed.
core::Json pending_answer(const memory::MemorySnapshot& memory) {
  core::Json answer = core::Json::object();
  answer["kind"] = "memorySavedMeetingPending";
  answer["memory"] = memory::memory_snapshot_to_json(memory);
  return answer;
}

}  // namespace

core::Task<core::Result<core::Json>> apply_memory_correction(host::AppHandle app, std::int64_t expected_user_id,
                                                             std::string expected_memory_revision,
                                                             TermCorrectionRequest request, std::string stamp,
                                                             sessions::SessionManagerState& state) {
  auto account = co_await memory::acquire_memory_account_guard(app);
  if (!account) co_return std::unexpected(std::move(account).error());
  // Compared only once the guard is held, so that an account switch cannot fall between the check
  // and the work; no active account is refused like a different one.
  const auto active = storage::active_account_scope();
  if (!active || *active != expected_user_id) {
    co_return std::unexpected(core::Error{std::string(memory::kAccountChanged), {}});
  }
  auto& manager = *state.manager;
  // The refresh republishes the to-do list: the to-do lock comes before the meeting's write lock.
  auto todo_lock = co_await todos::acquire_todo_command_lock();
  auto write_lock = co_await manager.session_files_lock().lock();
  // The parameters are moved from here, so the steps below must read their values from this
  // struct.
  const AppliedCorrection applied{expected_user_id, std::move(expected_memory_revision), std::move(request),
                                  std::move(stamp)};
  auto outcome = co_await manager.runtime().run_blocking(
      [&]() -> core::Result<MeetingCorrectionOutcome> { return apply_with_speaker_state(manager.store(), applied); });
  if (!outcome) co_return std::unexpected(std::move(outcome).error());
  // Sent before the publication is looked at, because the memory has changed in both cases.
  memory::emit_memory_updated(app, expected_user_id);
  if (!outcome->published) {
    core::log::warn(kMemoryCommandsLogTarget, kCorrectionPublicationFailedLog,
                    {{"error", outcome->published.error().message()}});
    co_return pending_answer(outcome->memory);
  }
  auto refreshed =
      co_await refresh_meeting_after_vocabulary_change(app, manager, applied.request.session_id, expected_user_id);
  if (!refreshed) {
    core::log::warn(kMemoryCommandsLogTarget, kCorrectionReadbackFailedLog, {{"error", refreshed.error().message}});
    co_return pending_answer(outcome->memory);
  }
  core::Json answer = core::Json::object();
  answer["kind"] = "applied";
  answer["memory"] = memory::memory_snapshot_to_json(outcome->memory);
  answer["meeting"] = meeting_vocabulary_refresh_json(*refreshed);
  co_return answer;
}

}  // namespace quorvil::vocabulary_commands
