#include "recording/cancel_recording.h"

#include <nlohmann/json.hpp>

#include "host/check_seam.h"
#include "host/control_lock.h"
#include "host/recording_generation.h"
#include "host/transition_lock.h"
#include "recording/recorder_capture.h"
#include "recording/inactivity_meter.h"
#include "recording/power.h"
#include "recording/ui_sync.h"
#include "sessions/session_state_publication.h"
#include "storage/account_switch_lock.h"
#include "storage/session_folder_removal.h"
#include "visual_commands/obsolete_decisions.h"

namespace quorvil::recording {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;

core::Task<std::unique_ptr<capture::AudioPipelineHandle>> take_pipeline(capture::AudioPipelineState& pipelines) {
  auto control = co_await host::lock_recording_control();
  auto held = co_await pipelines.lock();
  co_return std::move(*held.handle);
}

// After a failed discard the stopped capture stays with the meeting for a later finish.
core::Task<void> put_back(capture::AudioPipelineState& pipelines, std::unique_ptr<capture::AudioPipelineHandle> kept) {
  auto held = co_await pipelines.lock();
  // Whatever appeared in the slot meanwhile is stopped by being dropped here.
  *held.handle = std::move(kept);
}

// The discard after everything stopped: the meeting must still be the current, paused one.
core::Task<sessions::ManagerResult<void>> discard(sessions::SessionManager& manager, std::string session_id) {
  const bool current = co_await manager.is_current_session(session_id);
  if (!current) co_return std::unexpected(sessions::SessionManagerError::no_active_session());
  const auto state = co_await manager.current_session_state();
  if (state != storage::SessionState::Paused) {
    co_return std::unexpected(
        sessions::SessionManagerError::state_error(sessions::InvalidTransition{state, storage::SessionState::Idle}));
  }
  // The meeting is paused, which the deletion of a meeting refuses: the folder goes directly.
  const auto& store = manager.store();
  auto removed = co_await manager.runtime().run_blocking(
      [&store, &session_id] { return storage::remove_session_folder(store, session_id); });
  if (!removed) co_return std::unexpected(sessions::SessionManagerError::storage_error(removed.error()));
  co_await manager.forget_deleted_session(std::move(session_id), true);
  co_return sessions::ManagerResult<void>{};
}

}  // namespace

core::Task<Envelope> cancel_recording(std::string session_id, sessions::SessionManagerState& state,
                                      capture::AudioPipelineState& pipeline_state,
                                      live_transcription::TranscriptAutosaveState& autosave_state,
                                      host::AppHandle app) {
  // A check that drives the front end may refuse business actions.
  if (auto refusal = host::check_seam().refuse_business_action()) co_return Envelope::failure(std::move(*refusal));
  // 1-5: nothing is stopped until the meeting is known to be the paused one.
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return Envelope::failure(std::string(host::kTransitionInProgress));
  auto account = co_await storage::acquire_account_switch_read_guard();
  auto& manager = *state.manager;
  const auto current = co_await manager.current_session_id();
  if (!current || *current != session_id) co_return Envelope::failure(std::string(kPausedRecordingChanged));
  const auto run_state = co_await manager.current_session_state();
  if (run_state != storage::SessionState::Paused) co_return Envelope::failure(std::string(kPausedRecordingChanged));

  // Stop the autosave and the capture; failure handling and recovery of this capture stand down
  // once the generation moved.
  if (!co_await autosave_state.stop_transcript_autosave()) co_return Envelope::failure(std::string(kAutosaveStillFinishing));
  host::advance_recording_generation();
  co_await visual_commands::cancel_screen_context(app);
  auto kept = co_await take_pipeline(pipeline_state);
  if (kept) co_await capture::shutdown_audio_pipeline(*kept);
  co_await discard_recorder(app);

  // Delete the meeting; the pipeline goes back when that fails.
  auto discarded = co_await discard(manager, session_id);
  if (!discarded) {
    co_await put_back(pipeline_state, std::move(kept));
    co_return Envelope::failure(discarded.error().message());
  }
  // Release the capture, the recording state and power, and tell the windows.
  kept.reset();
  set_ui_recording(app, false);
  sync_recording_ui(app);
  set_recording_power_assertion(app, false);
  stop_inactivity_meter(app);
  sessions::publish_session_state(app, session_id, storage::SessionState::Idle);
  sessions::publish_session_discarded(app, session_id);
  co_return Envelope::ok(core::Json());
}

}  // namespace quorvil::recording
