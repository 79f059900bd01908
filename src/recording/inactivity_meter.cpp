/*
 * Connects a recording to the inactivity watchdog by packing the activity source, the incognito
 * flag, the still-recording check and the pause into one environment. With a pipeline, activity is
 * read from the capture; without one, the watchdog is armed with no reader and a recorder meter
 * may be started under the same generation. Arming does nothing when the watchdog or the session
 * manager is not registered.
 */
#include "recording/inactivity_meter.h"

#include "desktop/incognito.h"
#include "host/transition_lock.h"
#include "recording/capture_plan.h"
#include "recording/recorder_activity_meter.h"
#include "recording/recording_watchdog.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"

namespace quorvil::recording {
namespace {

// The id is checked first because the state read next belongs to whichever session is current:
// another meeting that is recording must answer false.
core::Task<bool> watched_meeting_records(std::shared_ptr<sessions::SessionManager> manager, std::string session_id) {
  const bool current = co_await manager->is_current_session(std::move(session_id));
  if (!current) co_return false;
  const auto state = co_await manager->current_session_state();
  co_return state == storage::SessionState::Recording;
}

// The arming's generation; none without a watchdog.
std::optional<std::uint64_t> arm_watchdog(const host::AppHandle& app, const std::string& session_id,
                                          std::function<std::optional<WatchInstant>()> pipeline_activity,
                                          InactivityPause pause) {
  auto watchdog = app.states ? app.states->try_state<RecordingWatchdog>() : nullptr;
  auto manager = app.states ? app.states->try_state<sessions::SessionManagerState>() : nullptr;
  if (!watchdog || !manager) return std::nullopt;
  WatchdogEnvironment env;
  env.app = app;
  env.transition_lock = &host::recording_transition_lock();
  env.pipeline_activity = std::move(pipeline_activity);
  auto incognito = app.states->try_state<desktop::IncognitoState>();
  // Reads the flag at each call, so a switch made during the recording counts; without incognito
  // state the answer is false.
  env.incognito = [incognito] { return incognito && incognito->active.load(); };
  auto sessions = manager->manager;
  env.still_recording = [sessions](std::string id) { return watched_meeting_records(sessions, std::move(id)); };
  env.pause_recording = [app, pause] { return pause(app); };
  return watchdog->arm(session_id, std::move(env));
}

}  // namespace

void start_inactivity_meter(const host::AppHandle& app, const std::string& session_id,
                            const capture::AudioPipelineHandle& pipeline, InactivityPause pause) {
  // The activity is read from the capture's shared parts, never through the capture slot.
  (void)arm_watchdog(app, session_id, recording::pipeline_activity_reader(pipeline), pause);
}

void start_inactivity_meter(const host::AppHandle& app, const std::string& session_id, InactivityPause pause) {
  auto generation = arm_watchdog(app, session_id, nullptr, pause);
  // A generation proves that `app.states` and the watchdog were there, which the unguarded lookup
  // below relies on.
  if (!generation) return;
  // The program hears nothing of a recording in a batch mode: the recorder's record tells.
  const auto asr = settings::effective_asr_settings(app);
  // With custom audio capture the watchdog stays armed, but no recorder meter is started.
  if (asr.use_custom_audio_capture) return;
  ActivityMeter meter;
  meter.app = app;
  meter.watchdog = app.states->try_state<RecordingWatchdog>();
  start_recorder_activity_meter(meter, *generation, asr.cloud_stt_mode);
}

void stop_inactivity_meter(const host::AppHandle& app) {
  auto watchdog = app.states ? app.states->try_state<RecordingWatchdog>() : nullptr;
  if (!watchdog) return;
  WatchdogEnvironment env;
  env.app = app;
  watchdog->disarm(env);
}

}  // namespace quorvil::recording
