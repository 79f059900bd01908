// A first-run and a readback report of the settings-recovery case that pass its rule, for the
// tests to change one thing in.
#pragma once

#include "sealed_case/check_stage_reports.h"

namespace quorvil::selfcheck::settings_recovery {

using sealed_case::SettingsRecoveryReport;

// Builds two reports that satisfy settings_report_complete, the first-run one when its readback
// argument is false and the other when it is true. Each call returns a new value, so a test can
// spoil one field without touching another test's copy. Fields not named here keep the defaults of
// SettingsRecoveryReport and the rule depends on those too: profile_blocked, for one, must stay
// false beside profile_verified.
inline SettingsRecoveryReport passing_first_run() {
  SettingsRecoveryReport r;
  r.passed = true;
  r.phase = "complete";
  r.private_settings = r.private_profile = r.settings_mounted = r.settings_reopened = true;
  r.language_changed = r.hints_changed = r.values_persisted = r.asr_displayed = true;
  r.provider_unchanged = r.auth_unchanged = r.reminder_supported = true;
  r.reminder_enabled_saved = r.reminder_opt_out_saved = r.reminder_persisted = true;
  r.profile_verified = r.profile_closed = r.autosave_only_seeded = true;
  r.history_visible = r.transcript_visible = r.autosave_unchanged = r.no_final_transcript = true;
  r.cleanup_complete = true;
  r.settings_opens = r.settings_closes = 2;
  r.language_changes = r.hint_toggles = r.reminder_enables = r.reminder_opt_outs = 1;
  r.profile_opens = r.profile_closes = r.history_selections = r.seed_writes = 1;
  return r;
}

// Leaves the change flags and the toggle, reminder and profile counts at their defaults, because a
// readback changes nothing: profile_opens at 1 already breaks its rule, and so does a second
// settings opening.
inline SettingsRecoveryReport passing_readback() {
  SettingsRecoveryReport r;
  r.passed = true;
  r.phase = "complete";
  r.fresh_process_readback = r.private_settings = r.settings_mounted = r.values_persisted = true;
  r.asr_displayed = r.provider_unchanged = r.auth_unchanged = r.reminder_supported = r.reminder_persisted = true;
  r.history_visible = r.transcript_visible = r.autosave_unchanged = r.no_final_transcript = true;
  r.startup_reconciled = r.preferences_restored = r.cleanup_complete = r.original_checkpoint_verified = true;
  r.settings_opens = r.settings_closes = r.history_selections = 1;
  return r;
}

}  // namespace quorvil::selfcheck::settings_recovery
