#include "detection_commands/detection_services.h"

#include "host/batch_retry_flag.h"
#include "host/chat_cancel_state.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"

namespace quorvil::detection_commands {

detection::MeetingDetectionPreferences meeting_detection_preferences(const host::AppHandle& app) {
  auto settings = app.states ? app.states->try_state<settings::SettingsState>() : nullptr;
  if (!settings) return {};
  // Read ten times a second: only the detection's part of the record is copied.
  std::lock_guard lock(settings->mutex());
  return settings->locked_settings().meeting_detection;
}

detection::MeetingDetectionStatus meeting_detection_status(const host::AppHandle& app, MeetingDetectionState& state) {
  detection::StatusContext context{state.supported.load(), meeting_detection_preferences(app).enabled,
                                   storage::active_account_scope(), state.now()};
  return detection::meeting_detection_status(state.detection, context);
}

void emit_meeting_detection_snapshot(const host::AppHandle& app, MeetingDetectionState& state) {
  if (!app.shell) return;
  (void)app.shell->emit_all(kDetectionEvent, detection::to_json(meeting_detection_status(app, state)));
  if (state.follow_status) {
    (void)app.shell->run_on_main_thread([app, follow = state.follow_status] {
      if (auto current = app.states->try_state<MeetingDetectionState>()) follow(app, *current);
    });
  }
}

void reset_meeting_detection_state(const host::AppHandle& app, MeetingDetectionState& state) {
  auto& detection = state.detection;
  {
    std::lock_guard lock(detection.rules_mutex);
    detection::clear_microphone_prompt(detection.rules);
  }
  {
    std::lock_guard lock(detection.calendar_mutex);
    detection.calendar_prompt.reset();
  }
  {
    std::lock_guard lock(detection.start_mutex);
    detection.starting_prompt.reset();
    detection.start_failed = false;
  }
  emit_meeting_detection_snapshot(app, state);
}

core::Task<detection::DetectionBusy> detection_busy_state(host::AppHandle app) {
  auto session = app.states->try_state<sessions::SessionManagerState>();
  storage::SessionState current = storage::SessionState::Idle;
  if (session && session->manager) current = co_await session->manager->current_session_state();
  auto chats = app.states->try_state<host::ChatCancelState>();
  co_return detection::detection_busy_from(current, host::batch_retry_in_progress().load(),
                                           chats && chats->any_running());
}

}  // namespace quorvil::detection_commands
