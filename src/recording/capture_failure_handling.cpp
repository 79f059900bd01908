#include "recording/capture_failure_handling.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "host/error_event.h"
#include "live_transcription/live_transcript_queue.h"
#include "recording/capture_failure_diagnostics.h"
#include "recording/recording_preparations.h"
#include "sessions/session_manager.h"
#include "sessions/session_state_publication.h"
#include "storage/account_switch_lock.h"
#include "storage/recording_files.h"

namespace quorvil::recording {
namespace {

constexpr std::string_view kCaptureFailureHandlingLog = "quorvil::capture::failure";

bool is_recording_or_paused(storage::SessionState state) {
  return state == storage::SessionState::Recording || state == storage::SessionState::Paused;
}

std::string compact(const storage::ResourceSnapshot& snapshot) { return storage::write_resource_snapshot(snapshot).dump(); }

// The capture claimed for this handling: only the failed capture's own meeting, still
// recording or paused, is handled, and each capture once. None when the failure is not this
// handling's.
core::Task<std::optional<CaptureStartInfo>> claim_failed_capture(sessions::SessionManager& manager,
                                                                 const CaptureFailureContext& context) {
  const auto current = co_await manager.current_session_id();
  const auto generation_now = [&] { return context.current_generation ? context.current_generation() : 0; };
  if (!current || *current != context.session_id || generation_now() != context.generation) co_return std::nullopt;
  const auto state = co_await manager.current_session_state();
  if (!is_recording_or_paused(state)) co_return std::nullopt;
  // One handling per capture.
  if (!context.claim_capture) co_return std::nullopt;
  co_return co_await context.claim_capture();
}

// What the diagnostics know before the pipeline is taken.
CaptureFailureDiagnostics diagnostics_at_failure(const capture::SourceFailureEvent& failure, const CaptureFailureContext& context,
                                                 const CaptureStartInfo& claimed) {
  CaptureFailureDiagnostics diagnostics;
  diagnostics.process_id = static_cast<std::uint32_t>(::getpid());
  diagnostics.app_version = context.app_version;
  diagnostics.generation = context.generation;
  diagnostics.failure = failure;
  diagnostics.capture_source = claimed.capture_source;
  diagnostics.asr_mode = claimed.asr_mode;
  diagnostics.resources_at_start = claimed.resources_at_start;
  diagnostics.resources_when_failure_handled = recording::sample_system_resources(std::nullopt);
  return diagnostics;
}

// Stops the autosave and the capture, then drains what the buffers still hold (nothing when
// the autosave did not stop); the diagnostics note how complete that was.
core::Task<std::optional<capture::DrainedCapture>> stop_and_drain(sessions::SessionManager& manager,
                                                         const CaptureFailureContext& context,
                                                         const std::unique_ptr<capture::AudioPipelineHandle>& pipeline,
                                                         CaptureFailureDiagnostics& diagnostics) {
  bool autosave_stopped = true;
  if (context.stop_transcript_autosave) autosave_stopped = co_await context.stop_transcript_autosave();
  bool tasks_ended = true;
  if (pipeline) tasks_ended = co_await capture::stop_failed_capture_pipeline(*pipeline);
  std::optional<capture::DrainedCapture> drained;
  if (autosave_stopped && pipeline) {
    auto drain = [&pipeline] { return drain_capture_buffers(*pipeline); };
    drained = co_await manager.runtime().run_blocking(std::move(drain));
  }
  diagnostics.drain_complete = autosave_stopped && tasks_ended;
  if (drained) {
    diagnostics.buffered_pcm_bytes = drained->pcm.size();
    diagnostics.buffered_transcript_lines = drained->lines.size();
  }
  co_return drained;
}

// A recording meeting is paused; then the UI settles.
core::Task<void> pause_meeting_and_settle_ui(sessions::SessionManager& manager, const CaptureFailureContext& context) {
  const auto state_before_pause = co_await manager.current_session_state();
  if (state_before_pause == storage::SessionState::Recording) {
    auto paused = co_await manager.pause_session();
    if (paused) sessions::publish_session_state(context.app, context.session_id, storage::SessionState::Paused);
  }
  if (context.settle_ui) context.settle_ui();
}

// Whether the capture's identity still holds: the meeting current when the handling read it,
// the capture's generation and its account scope.
std::function<bool()> capture_identity_check(std::optional<std::string> current_now,
                                             const CaptureFailureContext& context,
                                             std::optional<storage::UserId> scope) {
  const auto session_id = context.session_id;
  const auto expected = context.generation;
  auto read_generation = context.current_generation;
  return [current_now, session_id, expected, read_generation, scope] {
    return current_now && *current_now == session_id && read_generation && read_generation() == expected &&
           scope == storage::active_account_scope();
  };
}

// Saves the recovery copy and notes in the diagnostics what it holds. Once it holds what the
// recording's own files held, those files go.
core::Task<void> keep_recovery_copy(sessions::SessionManager& manager, const CaptureFailureContext& context,
                                    std::optional<capture::DrainedCapture> drained,
                                    const std::function<bool()>& identity_current,
                                    const std::unique_ptr<capture::AudioPipelineHandle>& pipeline,
                                    CaptureFailureDiagnostics& diagnostics) {
  capture::RecoveryCopyRequest request;
  request.root = manager.store();
  request.session_id = context.session_id;
  request.generation = context.generation;
  request.drained = std::move(drained);
  request.drain_complete = diagnostics.drain_complete;
  request.identity_current = identity_current;
  auto save_copy = [&request] { return capture::save_capture_recovery_copy(request); };
  auto saved = co_await manager.runtime().run_blocking(save_copy);
  diagnostics.recovery_save_status = storage::recovery_save_status(saved);
  diagnostics.recovery_save_os_error = storage::recovery_save_os_error(saved);
  if (saved) {
    diagnostics.saved_pcm_bytes = saved->pcm_bytes;
    diagnostics.saved_transcript_lines = saved->transcript_lines;
    // The copy holds what the recording's own files held.
    if (pipeline && pipeline->meeting_folder) {
      const auto folder = *pipeline->meeting_folder;
      auto remove = [folder] { return storage::remove_recording_files(folder); };
      const std::error_code removed = co_await manager.runtime().run_blocking(std::move(remove));
      if (removed) {
        core::log::warn(kCaptureFailureHandlingLog, "the recording's files stay beside its recovery copy", {{"error", removed.message()}});
      }
    }
  } else {
    core::log::warn(kCaptureFailureHandlingLog, "capture recovery copy could not be fully saved",
                    {{"status", storage::write_recovery_save_status(diagnostics.recovery_save_status).get<std::string>()},
                     {"error", saved.error().message()}});
  }
}

// Tells the user what was kept.
void tell_user_what_was_kept(const CaptureFailureContext& context, const CaptureFailureDiagnostics& diagnostics) {
  const bool pcm_saved = diagnostics.saved_pcm_bytes.value_or(0) > 0;
  auto message = capture_failure_message(diagnostics.recovery_save_status, pcm_saved,
                                         diagnostics.resources_after_recovery.session_volume_available_bytes);
  (void)host::emit_error_event(context.app,
                                    host::new_error_payload(std::string(kAudioCaptureFailed), std::move(message)));
}

void log_failure_diagnostics(const CaptureFailureDiagnostics& d) {
  core::log::warn(
      kCaptureFailureHandlingLog, "capture failure diagnostics",
      {{"reason", log_form(d.failure.reason)},
       {"occurred_at_unix_ms", d.failure.occurred_at_unix_ms},
       {"resources_at_start", d.resources_at_start ? compact(*d.resources_at_start) : std::string("none")},
       {"resources_when_failure_handled", compact(d.resources_when_failure_handled)},
       {"resources_after_recovery", compact(d.resources_after_recovery)},
       {"capture_source", d.capture_source ? std::string(json_word(*d.capture_source)) : std::string("none")},
       {"asr_mode", json_word(d.asr_mode)},
       {"generation", d.generation},
       {"process_id", d.process_id},
       {"app_version", d.app_version},
       {"buffered_pcm_bytes", d.buffered_pcm_bytes},
       {"buffered_transcript_lines", d.buffered_transcript_lines},
       {"drain_complete", d.drain_complete},
       {"recovery_save_status", storage::write_recovery_save_status(d.recovery_save_status).get<std::string>()},
       {"recovery_save_os_error", d.recovery_save_os_error},
       {"saved_pcm_bytes", d.saved_pcm_bytes},
       {"saved_transcript_lines", d.saved_transcript_lines}});
}

// Writes the diagnostics file beside the meeting's data; when it cannot be, the stage that
// failed is logged.
core::Task<void> write_diagnostics_file(sessions::SessionManager& manager,
                                        const std::expected<std::filesystem::path, storage::FailedStage>& data_dir,
                                        const CaptureFailureDiagnostics& diagnostics) {
  std::optional<storage::FailedStage> failed_stage;
  if (!data_dir) {
    failed_stage = data_dir.error();
  } else {
    auto write_file = [&data_dir, &diagnostics] { return write_capture_failure_diagnostics(*data_dir, diagnostics); };
    failed_stage = co_await manager.runtime().run_blocking(write_file);
  }
  if (failed_stage) {
    core::log::warn(kCaptureFailureHandlingLog, "capture failure diagnostics unavailable",
                    {{"stage", failed_stage->stage}, {"os_error", failed_stage->os_error}});
  }
}

}  // namespace

std::optional<capture::DrainedCapture> drain_capture_buffers(const capture::AudioPipelineHandle& handle) {
  auto pcm = handle.kept_pcm->read_all();
  if (!pcm) return std::nullopt;
  capture::DrainedCapture out;
  out.pcm = std::move(*pcm);
  if (handle.live_lines) out.lines = handle.live_lines->snapshot();
  return out;
}

core::Task<void> handle_capture_failure(capture::SourceFailureEvent failure, CaptureFailureContext context) {
  // Keep account switches and recording operations out.
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  std::optional<core::AsyncMutex::Guard> control;
  if (context.control_lock) {
    auto held = co_await context.control_lock->lock();
    control.emplace(std::move(held));
  }
  auto& manager = *context.manager;
  auto claimed = co_await claim_failed_capture(manager, context);
  if (!claimed) co_return;
  CaptureFailureDiagnostics diagnostics = diagnostics_at_failure(failure, context, *claimed);
  std::unique_ptr<capture::AudioPipelineHandle> pipeline;
  if (context.take_pipeline) pipeline = co_await context.take_pipeline();
  auto drained = co_await stop_and_drain(manager, context, pipeline, diagnostics);
  co_await pause_meeting_and_settle_ui(manager, context);
  // Save the recovery copy while the capture's identity still holds. The control lock keeps
  // recording operations out, so the current meeting read now stays.
  const auto current_now = co_await manager.current_session_id();
  const std::function<bool()> identity_current = capture_identity_check(current_now, context, claimed->account_scope);
  co_await keep_recovery_copy(manager, context, std::move(drained), identity_current, pipeline, diagnostics);
  auto data_dir = resolve_diagnostics_dir(manager.store(), context.session_id, identity_current);
  // The machine after the recovery copy.
  diagnostics.resources_after_recovery =
      recording::sample_system_resources(storage::session_dir_path(manager.store(), context.session_id));
  tell_user_what_was_kept(context, diagnostics);
  log_failure_diagnostics(diagnostics);
  co_await write_diagnostics_file(manager, data_dir, diagnostics);
  // Dropping the handle stops whatever is left of the capture.
  pipeline.reset();
}

}  // namespace quorvil::recording
