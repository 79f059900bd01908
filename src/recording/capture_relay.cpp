#include "recording/capture_relay.h"

#include <utility>

#include "capture/audio_pipeline_state.h"
#include "core/version.h"
#include "host/app_spawn.h"
#include "host/control_lock.h"
#include "host/recording_generation.h"
#include "live_transcription/transcript_autosave_state.h"
#include "recording/capture_failure_diagnostics.h"
#include "recording/capture_failure_entry.h"
#include "recording/capture_failure_handling.h"
#include "recording/inactivity_meter.h"
#include "recording/power.h"
#include "recording/recording_preparations.h"
#include "recording/ui_sync.h"
#include "sessions/session_manager.h"
#include "visual_commands/obsolete_decisions.h"

namespace quorvil::recording {
namespace {

core::Task<std::optional<CaptureStartInfo>> claim_capture(std::shared_ptr<capture::AudioPipelineState> pipelines,
                                                                   std::uint64_t generation,
                                                                   CaptureStartInfo info) {
  if (!pipelines) co_return std::nullopt;
  auto held = co_await pipelines->lock();
  if (!held || held.get()->recording_generation != generation) co_return std::nullopt;
  if (info.account_scope != storage::active_account_scope()) co_return std::nullopt;
  // A second failure report of the same capture finds it claimed.
  if (held.get()->failure_claimed->exchange(true)) co_return std::nullopt;
  co_return info;
}

core::Task<std::unique_ptr<capture::AudioPipelineHandle>> take_pipeline(
    std::shared_ptr<capture::AudioPipelineState> pipelines, std::uint64_t generation) {
  if (!pipelines) co_return nullptr;
  auto held = co_await pipelines->lock();
  if (!held || held.get()->recording_generation != generation) co_return nullptr;
  co_return std::move(*held.handle);
}

core::Task<bool> stop_autosave(std::shared_ptr<live_transcription::TranscriptAutosaveState> autosave) {
  // The stop waits at most its 2 seconds and gives up a task that did not end by then.
  if (!autosave) co_return true;
  co_return co_await autosave->stop_transcript_autosave();
}

// The relay holds its capture's failure registration. The handling holds the application's
// state and shell: it goes with the relay however the relay ends, also when the application's
// end aborts it or closed before it ran, so that no later failure report reaches a state and
// shell that are gone, nor keeps the capture's state (and with it the capture) alive.
core::Task<void> relay_until_closed(CaptureEventRelay relay,
                                    [[maybe_unused]] CaptureFailureRegistration registration) {
  co_await run_capture_event_relay(std::move(relay));
}

}  // namespace

void spawn_capture_event_relay(const host::AppHandle& app, const std::string& session_id, std::uint64_t generation,
                               CaptureStartInfo info, capture::CaptureEventReceiver events,
                               RelayStartReceiver start) {
  auto manager_state = app.states ? app.states->try_state<sessions::SessionManagerState>() : nullptr;
  if (!manager_state) return;
  auto pipelines = app.states->try_state<capture::AudioPipelineState>();
  auto autosave = app.states->try_state<live_transcription::TranscriptAutosaveState>();

  info.account_scope = storage::active_account_scope();
  info.resources_at_start =
      recording::sample_system_resources(storage::session_dir_path(manager_state->manager->store(), session_id));

  const CaptureBinding binding{app, manager_state->manager, session_id, generation,
                                        [] { return host::current_recording_generation(); }, &host::recording_control_lock()};
  CaptureFailureContext failure{binding};
  failure.claim_capture = [pipelines, generation, info] { return claim_capture(pipelines, generation, info); };
  failure.take_pipeline = [pipelines, generation] { return take_pipeline(pipelines, generation); };
  failure.stop_transcript_autosave = [autosave] { return stop_autosave(autosave); };
  failure.settle_ui = [app] {
    visual_commands::cancel_visual_context_decisions(app);
    set_recording_power_assertion(app, false);
    set_ui_recording(app, false);
    sync_recording_ui(app);
    stop_inactivity_meter(app);
  };
  failure.app_version = std::string(core::kAppVersion);

  CaptureEventRelay relay{binding};
  relay.handle_failure = [failure](capture::SourceFailureEvent event) {
    return recording::handle_capture_failure(std::move(event), failure);
  };
  relay.events = std::move(events);
  relay.start = std::move(start);
  // While the relay runs, a failure report naming this meeting and generation reaches the same
  // handling as the capture's own.
  auto registration = register_capture_failure_handler(session_id, generation, relay.handle_failure);
  host::spawn_for_app(app, relay_until_closed(std::move(relay), std::move(registration)), host::TaskLength::UntilStopped);
}

}  // namespace quorvil::recording
