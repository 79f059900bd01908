/*
 * Gathers one observation of the program and keeps the services that the stage installs for it.
 * The session manager is read first, across two suspensions; the settings, the protected snapshot
 * and the windows follow without another one. A missing manager or settings state leaves its
 * fields at their defaults, while a missing or failing snapshot fails the whole observation. The
 * case record is not touched here, so callers lock it themselves afterwards.
 */
#include "selfcheck/settings_recovery/settings_observation.h"

#include "selfcheck/check_code.h"
#include "selfcheck/installed_slot.h"
#include "selfcheck/settings_recovery/preference_restore.h"
#include "selfcheck/window_shown.h"
#include "sessions/session_manager.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"

namespace quorvil::selfcheck::settings_recovery {
namespace {

// Built on the first call, so installing and reading meet in the same slot whatever the order of
// static initialisation.
InstalledSlot<SettingsCaseServices>& services_slot() {
  static InstalledSlot<SettingsCaseServices> slot;
  return slot;
}

// The size is tested first, so an empty transcript never reaches lines[0]. A second line fails the
// test even beside the right one.
bool is_recovered_line(const std::vector<storage::TranscriptLine>& lines) {
  return lines.size() == 1 && lines[0].id == kRecoveredLineId && lines[0].text == kRecoverySentinel &&
         lines[0].is_final == true;
}

}  // namespace

void install_settings_case_services(SettingsCaseServices services) { services_slot().install(std::move(services)); }

std::optional<SettingsCaseServices> settings_case_services() { return services_slot().get(); }

core::Task<core::Result<SettingsCaseObservation>> observe_settings_case(host::AppHandle app,
                                                                        const SettingsCaseServices& services) {
  SettingsCaseObservation seen;
  // The program keeps its session manager behind SessionManagerState.
  auto held = app.states ? app.states->try_state<sessions::SessionManagerState>() : nullptr;
  if (const auto manager = held ? held->manager : nullptr) {
    const auto lines = co_await manager->current_transcript_lines(std::nullopt);
    seen.loaded_meeting = co_await manager->current_session_id();
    // Matching lines count only while a meeting is loaded.
    seen.recovered_line = seen.loaded_meeting && is_recovered_line(lines);
  }
  seen.saved = preferences_from_settings(settings::load_settings());
  if (auto state = app.states ? app.states->try_state<settings::SettingsState>() : nullptr) {
    seen.memory = preferences_from_settings(settings::current_settings(*state));
  }
  if (!services.protected_settings_snapshot) co_return check_failure("settings_snapshot_invalid");
  auto snapshot = services.protected_settings_snapshot(app);
  if (!snapshot) co_return std::unexpected(snapshot.error());
  seen.protected_snapshot = std::move(*snapshot);
  // A window whose state cannot be told counts as not visible.
  seen.settings_visible = window_shown(app, "settings").value_or(false);
  seen.profile_visible = window_shown(app, "profile").value_or(false);
  co_return seen;
}

}  // namespace quorvil::selfcheck::settings_recovery
