// The referee of the settings-recovery case: what the driver in the settings, profile and chat
// windows reports, checked against the case's record and an observation of the program taken
// for the call (the settings in memory and as a fresh load of the file gives them, the two
// windows, the loaded meeting and its lines, the protected settings). An accepted step moves the
// case on and is written to settings-recovery-progress.json; a refused one is counted and its
// code replaces the case's failure.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "sealed_case/check_stages.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck::settings_recovery {

inline constexpr std::string_view kSettingsProgressFile = "settings-recovery-progress.json";
inline constexpr std::string_view kRecoverySentinel =
    "QUORVILAUTOSAVERECOVERY42: Alice will review seven lamps on Friday.";

// What the driver sees in its page; each key may be left out.
struct SettingsObserved {
  bool settings = false;
  bool asr = false;
  bool values = false;
  bool history = false;
  bool transcript = false;
  bool profile = false;
  bool blocked = false;
  bool error = false;

  static constexpr auto fields() {
    using R = SettingsObserved;
    return core::record<R>("SettingsObserved", core::field("settings", &R::settings).or_default(),
                           core::field("asr", &R::asr).or_default(), core::field("values", &R::values).or_default(),
                           core::field("history", &R::history).or_default(),
                           core::field("transcript", &R::transcript).or_default(),
                           core::field("profile", &R::profile).or_default(),
                           core::field("blocked", &R::blocked).or_default(),
                           core::field("error", &R::error).or_default())
        .deny_unknown_fields();
  }
};

// The program as the call found it.
struct SettingsCaseObservation {
  sealed_case::Preferences memory;
  // As a fresh load of the settings file gives them.
  sealed_case::Preferences saved;
  // Missing windows, and windows the shell could not tell about, are not visible.
  bool settings_visible = false;
  bool profile_visible = false;
  std::optional<std::string> loaded_meeting;
  // The loaded lines are exactly the recovered autosave line.
  bool recovered_line = false;
  std::string protected_snapshot;
};

// The stage's checks of the files the case keeps: whether the private settings file of the root
// holds the given preferences, and whether the case meeting under the sessions root is still the
// seeded autosave-only one (its code otherwise).
struct SettingsCaseChecks {
  std::function<bool(const std::filesystem::path& root, const sealed_case::Preferences& preferences)> private_settings_hold;
  std::function<core::Status(const storage::StorageRoot& sessions, const std::string& meeting, bool fresh)>
      verify_autosave_recovery;
};

core::Json settings_recovery_plan(const sealed_case::SettingsRecoveryState& state, const SettingsCaseObservation& seen,
                                  bool file_holds_target);

// None when the step was accepted and the record moved on; else the refusal code.
// `file_holds_target`: the private settings file holds the target preferences.
std::optional<std::string_view> evaluate_settings_step(sealed_case::SettingsRecoveryState& state, std::string_view step,
                                                       std::string_view window, const SettingsObserved& observed,
                                                       const SettingsCaseObservation& seen, bool file_holds_target,
                                                       const SettingsCaseChecks& checks);

// One call once the record is locked again and its fixture proven: the window gate, the driver's
// failures, the protected settings, the plan, or a step judged, recorded and written. Codes:
// "settings_window_rejected", "settings_ui_driver_failed", "settings_provider_or_auth_changed",
// the refusal codes, "report_path_invalid", "report_write_failed".
core::Result<core::Json> answer_settings_call(sealed_case::SettingsRecoveryState& state, std::string_view step,
                                              std::string_view window, const SettingsObserved& observed,
                                              const SettingsCaseObservation& seen, const SettingsCaseChecks& checks);

}  // namespace quorvil::selfcheck::settings_recovery
