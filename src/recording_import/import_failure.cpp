/*
 * Ends a failed import in two halves: the active meeting gets an error event and an in-memory
 * failure, then the stored record is set to error whether the meeting is active or not. The
 * published state follows the stored one, so a failed write is logged and not announced.
 */
#include "recording_import/import_failure.h"

#include "core/log.h"
#include "host/error_event.h"
#include "live_transcription/live_asr_config.h"
#include "recording/batch_finish.h"
#include "sessions/session_state_publication.h"
#include "sessions/session_updates.h"

namespace quorvil::recording_import {

core::Task<std::string> fail_import(host::AppHandle app, sessions::SessionManager& manager, std::string session_id,
                                    ImportFailure failure) {
  const bool active = co_await manager.is_current_session(session_id);
  if (active) {
    // The quota test comes first, so a spent quota that also carries the transport flag is
    // reported as a credit problem.
    if (live_transcription::is_quota_exhausted_error(failure.message)) {
      emit_error_with_code(app, "INSUFFICIENT_CREDIT", std::string(recording::kBatchCreditMessage));
    } else if (failure.transport) {
      emit_error_with_code(app, std::string(kBatchAsrNetworkCode), failure.message);
    } else {
      emit_generic_error(app, failure.message);
    }
    (void)co_await manager.change_run_state(sessions::RunStateChange::Fail);
  }
  const auto& root = manager.store();
  auto mark = [&root, &session_id] {
    return sessions::update_session_state(root, session_id, storage::SessionState::Error);
  };
  // The job borrows `session_id` from this coroutine's frame, which stays alive because the await
  // lasts until the job is done.
  auto marked = co_await manager.runtime().run_blocking(std::move(mark));
  if (!marked) {
    core::log::warn("quorvil::recording::import", "could not store the failed import",
                    {{"error", marked.error().message()}});
  } else {
    // The meeting list follows every meeting's state, not only the active one's.
    sessions::publish_session_state(app, session_id, storage::SessionState::Error);
  }
  co_return std::move(failure.message);
}

}  // namespace quorvil::recording_import
