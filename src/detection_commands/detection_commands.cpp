#include "detection_commands/detection_commands.h"

#include <fmt/format.h>

#include "detection_commands/reminder_loop.h"
#include "desktop/chat_requests.h"
#include "desktop/incognito.h"
#include "host/transition_lock.h"
#include "recording/recording_commands.h"
#include "sessions/session_creation.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"

namespace quorvil::detection_commands {
namespace {

using detection::MicrophonePrompt;

core::Status fail_with(std::string_view code) { return core::fail(std::string(code)); }

bool clear_failed_start(detection::MeetingDetection& detection, const std::string& id) {
  std::lock_guard lock(detection.start_mutex);
  if (!detection.starting_prompt || !detection.start_failed ||
      detection::suggestion_id(*detection.starting_prompt) != id) {
    return false;
  }
  detection.starting_prompt.reset();
  detection.start_failed = false;
  return true;
}

bool clear_calendar_prompt(detection::MeetingDetection& detection, const std::string& id) {
  std::lock_guard lock(detection.calendar_mutex);
  if (!detection.calendar_prompt || detection.calendar_prompt->id != id) return false;
  detection.calendar_prompt.reset();
  return true;
}

bool clear_microphone_prompt(detection::MeetingDetection& detection, const std::string& id) {
  std::lock_guard lock(detection.rules_mutex);
  if (!detection.rules.prompt || detection.rules.prompt->id != id) return false;
  detection::clear_microphone_prompt(detection.rules);
  return true;
}

bool start_pending(detection::MeetingDetection& detection) {
  std::lock_guard lock(detection.start_mutex);
  return detection.starting_prompt.has_value();
}

struct ResolvedSuggestion {
  MicrophonePrompt prompt;
  detection::DetectedApp native_app;
};

// The microphone suggestion with this id while its call was seen within 4 s; it stays shown.
std::optional<ResolvedSuggestion> resolve_microphone_prompt(detection::MeetingDetection& detection,
                                                            detection::AccountScope scope, const std::string& id,
                                                            detection::Instant now) {
  std::lock_guard lock(detection.rules_mutex);
  auto& rules = detection.rules;
  detection::adopt_account_scope(rules, scope);
  auto native_app = detection::detected_native_app(rules, now);
  if (!rules.prompt || rules.prompt->id != id || !detection::prompt_activity_recent(rules, now)) return std::nullopt;
  return ResolvedSuggestion{*rules.prompt, std::move(native_app)};
}

// The calendar suggestion with this id, taken out of its slot, while its meeting is still in
// progress.
std::optional<detection::CalendarPrompt> take_calendar_suggestion(const host::AppHandle& app,
                                                                  MeetingDetectionState& state,
                                                                  detection::AccountScope scope, const std::string& id) {
  auto integrations = app.states ? app.states->try_state<calendars::CalendarIntegrations>() : nullptr;
  if (!integrations) return std::nullopt;
  const auto current = calendar_reminder_candidates(*integrations, state.wall_now());
  auto& detection = state.detection;
  std::lock_guard lock(detection.calendar_mutex);
  return detection::take_calendar_prompt(detection.calendar_prompt, scope, id, state.now(), current);
}

void set_starting(detection::MeetingDetection& detection, const detection::SuggestionPrompt& prompt) {
  std::lock_guard lock(detection.start_mutex);
  detection.starting_prompt = prompt;
  detection.start_failed = false;
}

void finish_start(detection::MeetingDetection& detection, bool started) {
  std::lock_guard lock(detection.start_mutex);
  if (started) {
    detection.starting_prompt.reset();
    detection.start_failed = false;
  } else if (detection.starting_prompt) {
    detection.start_failed = true;
  }
}

}  // namespace

core::Json get_meeting_detection_status(const host::AppHandle& app, MeetingDetectionState& state) {
  return detection::to_json(meeting_detection_status(app, state));
}

core::Status dismiss_meeting_detection(const host::AppHandle& app, MeetingDetectionState& state, const std::string& id) {
  if (host::recording_transition_lock().is_held()) return fail_with(kMeetingBusy);
  auto& detection = state.detection;
  if (!clear_failed_start(detection, id) && !clear_calendar_prompt(detection, id) &&
      !clear_microphone_prompt(detection, id)) {
    return fail_with(kMeetingStale);
  }
  emit_meeting_detection_snapshot(app, state);
  return core::ok();
}

std::string meeting_name_for_app(std::string_view app_name, core::SystemTime now) {
  return fmt::format("{} \u2014 {}", app_name, sessions::default_session_name(now));
}

core::Task<core::Status> take_meeting_notes(std::string id, std::optional<std::string> visual_monitor_id,
                                            std::optional<commands::DecisionOptions> visual_decision_options,
                                            std::shared_ptr<MeetingDetectionState> state,
                                            std::shared_ptr<sessions::SessionManagerState> sessions,
                                            std::shared_ptr<live_transcription::TranscriptAutosaveState> autosave,
                                            host::AppHandle app) {
  auto account = co_await storage::acquire_account_switch_read_guard();
  const auto scope = storage::active_account_scope();
  if (!scope) co_return fail_with(kMeetingStale);
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return fail_with(kMeetingBusy);
  const auto busy = co_await detection_busy_state(app);
  auto& detection = state->detection;
  if (busy != detection::DetectionBusy::Idle || start_pending(detection)) co_return fail_with(kMeetingBusy);
  if (!meeting_detection_preferences(app).enabled) co_return fail_with(kMeetingStale);

  recording::ScreenContextStart start{std::nullopt, true, std::move(visual_monitor_id),
                                      std::move(visual_decision_options), {}};
  if (auto calendar = take_calendar_suggestion(app, *state, *scope, id)) {
    // Named after its meeting; without a title the recording names itself, provisionally.
    start.name_is_provisional = !calendar->title.has_value();
    start.name = calendar->title;
    set_starting(detection, *calendar);
  } else if (auto suggestion = resolve_microphone_prompt(detection, *scope, id, state->now())) {
    start.name = meeting_name_for_app(suggestion->prompt.app_name, state->wall_now());
    start.native_app = std::move(suggestion->native_app);
    set_starting(detection, suggestion->prompt);
  } else {
    co_return fail_with(kMeetingStale);
  }
  emit_meeting_detection_snapshot(app, *state);

  auto started = co_await recording::start_recording_with_screen_context(app, std::move(start), *transition,
                                                                         *sessions, *autosave);
  finish_start(detection, started.success);
  emit_meeting_detection_snapshot(app, *state);
  if (!started.success) co_return fail_with(kMeetingStartFailed);
  if (app.shell) (void)app.shell->run_on_main_thread([app] { show_chat_after_meeting_start(app); });
  co_return core::ok();
}

void show_chat_after_meeting_start(const host::AppHandle& app) {
  if (auto incognito = app.states->try_state<desktop::IncognitoState>(); incognito && incognito->active.load()) {
    (void)desktop::exit_incognito(app);
  }
  auto ui = app.states->try_state<desktop::UiStateWrapper>();
  if (!ui) return;
  const std::uint64_t number = ui->take_request_number();
  {
    std::lock_guard lock(ui->mutex);
    (void)desktop::apply_visibility_request(ui->record, ui->hide_mark(), number, desktop::ChatbotMode::Pinned,
                                            desktop::ChatRequestOrigin::Other);
  }
  desktop::sync_ui_state(app, desktop::WindowSync::ApplyWindows);
}

}  // namespace quorvil::detection_commands
