/*
 * Converts, compares and restores the three preferences as one Preferences value. The comparisons
 * go through preferences_from_settings, so memory and file are judged by the same fields.
 * Restoring runs the save commands first and then relies on the two comparisons, not on the
 * commands' answers alone.
 */
#include "selfcheck/settings_recovery/preference_restore.h"

#include <nlohmann/json.hpp>

#include "core/json_strict.h"
#include "settings/language_commands.h"
#include "settings/settings_commands.h"
#include "settings/settings_file.h"
#include "settings/settings_json.h"
#include "settings/settings_state.h"
#include "sealed_case/private_settings.h"

namespace quorvil::selfcheck::settings_recovery {
namespace {

// The file's own "language", "showComposerHints" and "meetingDetection", each of its type.
bool json_holds(const core::Json& file, const sealed_case::Preferences& preferences) {
  if (!file.is_object()) return false;
  const auto language = file.find("language");
  const auto hints = file.find("showComposerHints");
  const auto reminder = file.find("meetingDetection");
  if (language == file.end() || !language->is_string() || *language != preferences.language) return false;
  if (hints == file.end() || !hints->is_boolean() || *hints != preferences.hints) return false;
  if (reminder == file.end()) return false;
  auto read = settings::meeting_detection_from_json(*reminder);
  return read && *read == preferences.reminder;
}

}  // namespace

sealed_case::Preferences preferences_from_settings(const settings::Settings& settings) {
  return {.language = settings.language, .reminder = settings.meeting_detection, .hints = settings.show_composer_hints};
}

// For example, "en" with hints on and the reminder enabled becomes "zh-CN" with hints off and the
// reminder disabled; an original "zh-CN" becomes "en". Language and hints always differ from the
// original, but a reminder that was already off stays as it was.
sealed_case::Preferences target_preferences(const sealed_case::Preferences& original) {
  sealed_case::Preferences target = original;
  target.language = original.language == "en" ? "zh-CN" : "en";
  target.hints = !original.hints;
  target.reminder.enabled = false;
  return target;
}

bool settings_hold_preferences(const sealed_case::Preferences& preferences, const settings::Settings& settings) {
  return preferences_from_settings(settings) == preferences;
}

bool private_file_holds_preferences(const std::filesystem::path& root, const sealed_case::Preferences& preferences) {
  auto path = sealed_case::resolve_private_settings_file(root);
  if (!path) return false;
  auto bytes = sealed_case::read_private_file(*path);
  if (!bytes) return false;
  auto file = core::parse_json_unique_keys(*bytes);
  // The raw JSON is checked first because the second reading starts from default settings, where a
  // match by itself need not come from the file's own keys.
  if (!file || !json_holds(*file, preferences)) return false;
  settings::Settings read = settings::default_settings();
  if (!settings::apply_release_json(*file, read)) return false;
  return settings_hold_preferences(preferences, read);
}

bool restore_original_preferences(const host::AppHandle& app, const std::filesystem::path& root,
                                  const sealed_case::Preferences& original) {
  // Resolved before any command runs, so a root without a usable settings file changes nothing.
  if (!sealed_case::resolve_private_settings_file(root)) return false;
  auto state = app.states ? app.states->try_state<settings::SettingsState>() : nullptr;
  auto config = app.states ? app.states->try_state<settings::ConfigWrapper>() : nullptr;
  if (!state || !config) return false;
  // Each result goes into its own variable before they are combined. Joining the calls with &&
  // would skip the later ones after a failure and leave those preferences unrestored.
  const bool language = static_cast<bool>(settings::set_language(app, *config, *state, original.language));
  const bool hints = static_cast<bool>(settings::set_show_composer_hints(app, *state, original.hints));
  const bool reminder =
      static_cast<bool>(settings::set_meeting_detection_preferences(app, *state, original.reminder));
  if (!language || !hints || !reminder) return false;
  if (!settings_hold_preferences(original, settings::current_settings(*state))) return false;
  return private_file_holds_preferences(root, original);
}

}  // namespace quorvil::selfcheck::settings_recovery
