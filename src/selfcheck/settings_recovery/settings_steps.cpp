#include "selfcheck/settings_recovery/settings_steps.h"

#include <nlohmann/json.hpp>

#include "selfcheck/check_code.h"
#include "selfcheck/check_file.h"

namespace quorvil::selfcheck::settings_recovery {
namespace {

using Refusal = std::optional<std::string_view>;
using State = sealed_case::SettingsRecoveryState;
constexpr std::string_view kStepRejected = "settings_ui_step_rejected";
constexpr std::string_view kCloseNotObserved = "settings_close_not_observed";

// In memory and in the file both.
bool language_saved(const sealed_case::Preferences& target, const SettingsCaseObservation& seen) {
  return seen.memory.language == target.language && seen.saved.language == target.language;
}
bool hints_saved(const sealed_case::Preferences& target, const SettingsCaseObservation& seen) {
  return seen.memory.hints == target.hints && seen.saved.hints == target.hints;
}
bool reminder_on(const SettingsCaseObservation& seen) {
  return seen.memory.reminder.enabled && seen.saved.reminder.enabled;
}
bool reminder_off(const SettingsCaseObservation& seen) {
  return !seen.memory.reminder.enabled && !seen.saved.reminder.enabled;
}

// What one step is judged with.
struct Judged {
  State& state;
  const SettingsObserved& observed;
  const SettingsCaseObservation& seen;
  bool file_holds_target;
  const SettingsCaseChecks& checks;

  bool target_held() const { return seen.memory == state.target && file_holds_target; }
};

// The autosave check's codes as the record keeps them; a code of its own is the first one.
std::string_view recovery_code(const core::Error& error) {
  static constexpr std::string_view kCodes[] = {"settings_recovery_fixture_missing",
                                                "settings_recovery_startup_state_wrong",
                                                "settings_recovery_not_autosave_only",
                                                "settings_recovery_transcript_missing"};
  for (auto code : kCodes) {
    if (error.message == code) return code;
  }
  return kCodes[0];
}

Refusal recovery_step(const Judged& j) {
  State& s = j.state;
  if (!s.case_meeting_loaded || !j.observed.history || !j.observed.transcript ||
      j.seen.loaded_meeting != s.session_id || !j.seen.recovered_line) {
    return "settings_recovery_ui_missing";
  }
  if (auto verified = j.checks.verify_autosave_recovery(storage::resolve_sessions_root(), s.session_id, s.fresh);
      !verified) {
    return recovery_code(verified.error());
  }
  auto& p = s.progress;
  p.history_visible = p.transcript_visible = p.autosave_unchanged = p.no_final_transcript = true;
  ++p.history_selections;
  p.startup_reconciled = s.fresh;
  s.recovered = true;
  return std::nullopt;
}

Refusal reminder_step(const Judged& j, std::string_view step) {
  State& s = j.state;
  auto& p = s.progress;
  const bool original_on = s.original.reminder.enabled;
  if (step == "reminder-enabled") {
    if (original_on || !p.reminder_supported || !reminder_on(j.seen)) return "settings_reminder_enable_not_saved";
    p.reminder_enabled_saved = true;
    ++p.reminder_enables;
    s.step = 4;
    return std::nullopt;
  }
  if (step == "reminder-blocked") {
    const bool proven = p.reminder_blocked && j.observed.blocked && !p.reminder_supported && !original_on &&
                        j.target_held();
    if (!proven) return "settings_reminder_block_not_proven";
    p.reminder_persisted = true;
    s.step = 5;
    return std::nullopt;
  }
  if (!original_on || !j.seen.memory.reminder.enabled) return "settings_original_reminder_wrong";
  s.step = 4;
  return std::nullopt;
}

Refusal first_process_step(const Judged& j, std::string_view step, std::string_view window) {
  State& s = j.state;
  auto& p = s.progress;
  const auto& seen = j.seen;
  const auto& o = j.observed;
  const bool settings = window == "settings";
  switch (s.step) {
    case 0:
      if (step != "settings-mounted" || !settings) return kStepRejected;
      if (!o.settings || !o.asr || !seen.settings_visible) return "settings_ui_missing";
      p.settings_mounted = p.asr_displayed = true;
      s.step = 1;
      return std::nullopt;
    case 1:
      if (step != "language" || !settings) return kStepRejected;
      if (!language_saved(s.target, seen)) return "settings_language_not_saved";
      p.language_changed = true;
      ++p.language_changes;
      s.step = 2;
      return std::nullopt;
    case 2:
      if (step != "hints" || !settings) return kStepRejected;
      if (!hints_saved(s.target, seen)) return "settings_hints_not_saved";
      p.hints_changed = true;
      ++p.hint_toggles;
      s.step = 3;
      return std::nullopt;
    case 3:
      if (!settings || (step != "reminder-enabled" && step != "reminder-blocked" && step != "reminder-original-enabled")) {
        return kStepRejected;
      }
      return reminder_step(j, step);
    case 4:
      if (step != "reminder-off" || !settings) return kStepRejected;
      if (!j.target_held()) return "settings_reminder_optout_not_saved";
      p.reminder_opt_out_saved = p.reminder_persisted = true;
      ++p.reminder_opt_outs;
      s.step = 5;
      return std::nullopt;
    case 5:
    case 8:
      if (step != (s.step == 5 ? "settings-closed" : "settings-reclosed") || !settings) return kStepRejected;
      if (seen.settings_visible) return kCloseNotObserved;
      ++p.settings_closes;
      ++s.step;
      return std::nullopt;
    case 7:
      if (step != "settings-reopened" || !settings) return kStepRejected;
      if (!o.values || !seen.settings_visible || !j.target_held()) return "settings_reopen_values_wrong";
      p.settings_reopened = p.values_persisted = true;
      s.step = 8;
      return std::nullopt;
    case 10:
      if (step != "profile-checked" || window != "profile") return kStepRejected;
      if (!seen.profile_visible || o.profile == o.blocked) return "settings_profile_not_checked";
      p.profile_verified = o.profile;
      p.profile_blocked = o.blocked;
      s.step = 11;
      return std::nullopt;
    case 11:
      if (step != "profile-closed" || window != "profile") return kStepRejected;
      if (seen.profile_visible) return "settings_profile_close_not_observed";
      p.profile_closed = true;
      ++p.profile_closes;
      s.step = 12;
      return std::nullopt;
    case 13:
      if (step != "recovered" || window != "chatbot") return kStepRejected;
      return recovery_step(j);
    default:
      return kStepRejected;
  }
}

Refusal fresh_process_step(const Judged& j, std::string_view step, std::string_view window) {
  State& s = j.state;
  auto& p = s.progress;
  switch (s.step) {
    case 20:
      if (step != "fresh-settings" || window != "settings") return kStepRejected;
      if (!j.observed.settings || !j.observed.asr || !j.observed.values || !j.seen.settings_visible ||
          !j.target_held()) {
        return "settings_fresh_preferences_wrong";
      }
      p.settings_mounted = p.asr_displayed = p.values_persisted = p.reminder_persisted = true;
      s.step = 21;
      return std::nullopt;
    case 21:
      if (step != "fresh-settings-closed" || window != "settings") return kStepRejected;
      if (j.seen.settings_visible) return kCloseNotObserved;
      ++p.settings_closes;
      s.step = 22;
      return std::nullopt;
    case 23:
      if (step != "fresh-recovered" || window != "chatbot") return kStepRejected;
      return recovery_step(j);
    default:
      return kStepRejected;
  }
}

}  // namespace

core::Json settings_recovery_plan(const State& state, const SettingsCaseObservation& seen, bool file_holds_target) {
  const auto& target = state.target;
  return core::Json{{"ready", true},
                    {"mode", "settings-recovery"},
                    {"fresh", state.fresh},
                    {"step", state.step},
                    {"sessionId", state.session_id},
                    {"sentinel", kRecoverySentinel},
                    {"originalLanguage", state.original.language},
                    {"targetLanguage", target.language},
                    {"originalHints", state.original.hints},
                    {"targetHints", target.hints},
                    {"originalReminder", state.original.reminder.enabled},
                    {"reminderBlocked", state.progress.reminder_blocked},
                    {"asrLanguage", state.asr_language},
                    {"settingsVisible", seen.settings_visible},
                    {"profileVisible", seen.profile_visible},
                    {"languageSaved", language_saved(target, seen)},
                    {"hintsSaved", hints_saved(target, seen)},
                    {"reminderEnabledSaved", reminder_on(seen)},
                    {"reminderOffSaved", reminder_off(seen)},
                    {"valuesSaved", seen.memory == target && file_holds_target}};
}

Refusal evaluate_settings_step(State& state, std::string_view step, std::string_view window,
                               const SettingsObserved& observed, const SettingsCaseObservation& seen,
                               bool file_holds_target, const SettingsCaseChecks& checks) {
  const Judged judged{state, observed, seen, file_holds_target, checks};
  return state.fresh ? fresh_process_step(judged, step, window) : first_process_step(judged, step, window);
}

core::Result<core::Json> answer_settings_call(State& state, std::string_view step, std::string_view window,
                                              const SettingsObserved& observed, const SettingsCaseObservation& seen,
                                              const SettingsCaseChecks& checks) {
  if (window != "settings" && window != "chatbot" && window != "profile") {
    return check_failure("settings_window_rejected");
  }
  if (step == "driver-timeout" || step == "driver-error" || observed.error) {
    if (!state.failure) state.failure = "settings_ui_driver_failed";
    return check_failure("settings_ui_driver_failed");
  }
  if (seen.protected_snapshot != state.protected_snapshot) return check_failure("settings_provider_or_auth_changed");
  const bool file_holds_target = checks.private_settings_hold(state.root, state.target);
  if (step != "plan") {
    if (auto refusal = evaluate_settings_step(state, step, window, observed, seen, file_holds_target, checks)) {
      ++state.progress.unexpected_actions;
      state.failure = *refusal;
      return check_failure(*refusal);
    }
    if (auto written = write_check_record(state.root / kSettingsProgressFile, state.progress); !written) {
      return std::unexpected(written.error());
    }
  }
  return settings_recovery_plan(state, seen, file_holds_target);
}

}  // namespace quorvil::selfcheck::settings_recovery
