// The three preferences the settings-recovery case changes (interface language, composer hints,
// meeting reminder): taken from a settings record, the values a first run must reach, compared
// with the settings in memory and in the private settings file, and put back through the same
// command bodies the settings window saves them with.
#pragma once

#include <filesystem>

#include "host/app_handle.h"
#include "sealed_case/check_stages.h"
#include "settings/settings_types.h"

namespace quorvil::selfcheck::settings_recovery {

sealed_case::Preferences preferences_from_settings(const settings::Settings& settings);

// "zh-CN" from "en", else "en"; the hints switched; the reminder off, its other choices kept.
sealed_case::Preferences target_preferences(const sealed_case::Preferences& original);

bool settings_hold_preferences(const sealed_case::Preferences& preferences, const settings::Settings& settings);

// The root's private settings file holds them, read both as JSON and as the settings file is
// read; any failure (missing, unreadable, not an object, a wrong type) is false.
bool private_file_holds_preferences(const std::filesystem::path& root, const sealed_case::Preferences& preferences);

// set_language, set_show_composer_hints and set_meeting_detection_preferences with the originals
// (all three, whatever the others answered), then proven in memory and in the private file.
// False when the file cannot be resolved, a command failed or the proof does not hold.
bool restore_original_preferences(const host::AppHandle& app, const std::filesystem::path& root,
                                  const sealed_case::Preferences& original);

}  // namespace quorvil::selfcheck::settings_recovery
