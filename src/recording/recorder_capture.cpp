#include "recording/recorder_capture.h"

#include "diagnostics/console_trace.h"
#include "host/error_event.h"
#include "recorder_sidecar/meeting_lines.h"
#include "recorder_sidecar/recorder_lines_event.h"
#include "recorder_sidecar/recorder_process.h"
#include "recorder_sidecar/recorder_start.h"
#include "recording/capture_plan.h"
#include "recording/inactivity_meter.h"
#include "recording/meeting_start_record.h"
#include "recording/ui_sync.h"
#include "sessions/session_state_publication.h"
#include "settings/settings_state.h"
#include "storage/transcript_store.h"

namespace quorvil::recording {

bool recorder_path_selected(const host::AppHandle& app) { return !settings::effective_asr_settings(app).use_custom_audio_capture; }

core::Task<core::Status> start_recorder_capture(host::AppHandle app, const std::string& session_id,
                                                InactivityPause pause) {
  auto started = co_await recorder_sidecar::start_recording(app, settings::effective_asr_settings(app));
  if (!started) {
    diagnostics::trace_line("[set_recording] screen recorder failed: " + started.error().message, core::log::Level::Warn);
    host::emit_generic_error(app, started.error().message);
    co_return started;
  }
  auto manager_state = app.states->try_state<sessions::SessionManagerState>();
  if (manager_state) {
    auto& manager = *manager_state->manager;
    auto persist = [&manager, &session_id] { persist_meeting_start(manager.store(), session_id); };
    co_await manager.runtime().run_blocking(std::move(persist));
  }
  start_inactivity_meter(app, session_id, pause);
  set_ui_recording(app, true);
  sessions::publish_session_state(app, session_id, storage::SessionState::Recording);
  sync_recording_ui(app);
  diagnostics::trace_line("[set_recording] screen recorder started");
  co_return core::ok();
}

core::Task<void> drain_recorder_lines(host::AppHandle app, sessions::SessionManager& manager) {
  auto lines = recorder_sidecar::current_meeting_lines();
  // The lines the drain answers are journaled already; its batch lines stand for the recording
  // in place of its live lines, and the latest partials of a recording without any final or
  // batch line join the list now.
  auto drained = co_await recorder_sidecar::stop_and_drain_for_session(app);
  if (!lines) co_return;
  recorder_sidecar::keep_drained_lines(*lines, std::move(drained));
  auto snapshot = lines->snapshot();
  auto id = co_await manager.current_session_id();
  if (!id) co_return;
  const auto& root = manager.store();
  auto save = [&root, &id, &snapshot] { return storage::save_realtime_transcript(root, *id, snapshot); };
  auto saved = co_await manager.runtime().run_blocking(std::move(save));
  if (!saved) {
    const std::string text = "Failed to save the live transcript: " + saved.error().message();
    diagnostics::trace_line("[pause_recording] " + text, core::log::Level::Warn);
    host::emit_generic_error(app, text);
  }
}

void forget_recorder_lines() { recorder_sidecar::close_meeting_lines(); }

core::Task<void> discard_recorder(host::AppHandle) {
  co_await recorder_sidecar::stop_polling_only();
  co_await recorder_sidecar::stop_screenpipe_sidecar();
  recorder_sidecar::close_meeting_lines();
}

}  // namespace quorvil::recording
