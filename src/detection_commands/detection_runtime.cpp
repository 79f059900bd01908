#include "detection_commands/detection_runtime.h"

#include "detection/audio_session_observer.h"
#include "host/app_spawn.h"
#include "host/transition_lock.h"
#include "platform/audio/linux/pulse_sessions.h"
#include "detection_commands/suggestion_window.h"
#include "storage/account_scope.h"

namespace quorvil::detection_commands {
namespace {

detection::DetectionPollSources poll_sources(host::AppHandle app, std::shared_ptr<MeetingDetectionState> state,
                                             detection::ObservationSource& observation, SupportedProbe& probe,
                                             const detection::DetectionPoll* poll) {
  return detection::DetectionPollSources{
      &observation,
      [app] { return meeting_detection_preferences(app); },
      [&probe, poll] { return probe.check(poll->registered()); },
      [app] { return detection_busy_state(app); },
      [] { return storage::active_account_scope(); },
      [] { return host::recording_transition_lock().is_held(); },
      [state] { return state->now(); },
      [app] {
        if (app.shell) (void)app.shell->run_on_main_thread([app] { prepare_meeting_suggestion_window(app); });
      },
      [app, state] { emit_meeting_detection_snapshot(app, *state); }};
}

}  // namespace

bool SupportedProbe::check(bool registered) {
  const auto current = m_observation.current();
  // The sample it answered from is still the latest: the answer stands.
  if (current && current->revision == m_revision) return m_state.supported.load();
  m_revision = current ? current->revision : 0;
  bool supported = m_state.supported.load();
  if (auto latest = m_observation.latest()) {
    supported = latest->processes.has_value();
  } else if (!registered) {
    supported = m_server_answers();
  }
  m_state.supported.store(supported);
  return supported;
}

DetectionRuntime::DetectionRuntime(host::AppHandle app, std::shared_ptr<MeetingDetectionState> state,
                                   std::unique_ptr<detection::ObservationSource> observation,
                                   std::function<bool()> server_answers)
    : m_state(state),
      m_observation(std::move(observation)),
      m_probe(*state, *m_observation, std::move(server_answers)),
      m_poll(state->detection, poll_sources(app, state, *m_observation, m_probe, &m_poll)) {}

void spawn_meeting_detection_loop(const host::AppHandle& app, std::shared_ptr<MeetingDetectionState> state) {
  // Lives as long as the process, as its loop does.
  auto* runtime = new DetectionRuntime(
      app, std::move(state),
      std::make_unique<detection::ObserverObservation>(detection::audio_session_observer()),
      platform::audio::linux_pulse::make_sound_server_probe());
  host::spawn_for_app(app, detection::meeting_detection_loop(runtime->poll()), host::TaskLength::UntilStopped);
}

}  // namespace quorvil::detection_commands
