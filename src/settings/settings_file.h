// The settings file "config.json" in the application-support folder, over the compiled-in
// defaults: its place, loading at start and saving after every change. Developer mode
// keeps the whole record in the file; otherwise the file holds only the release form.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "settings/settings_types.h"

namespace quorvil::settings {

std::filesystem::path settings_file_path();

// The compiled-in defaults with updatedAt set to now; a build whose embedded text does not
// parse stops with "embedded default_config.json must parse into Settings".
Settings default_settings();

// The user's preferred interface languages as locale names, most preferred first: the
// entries of LANGUAGE, then the first of LC_ALL, LC_MESSAGES and LANG that is set
// ("C" and "POSIX" say nothing), each as a language tag ("pt_BR.UTF-8" gives "pt-BR").
std::vector<std::string> system_preferred_languages();
// The interface language for a first start: the first preferred language the program
// has ("zh-Hant-TW" gives "zh-HK", "pt-PT" gives "pt-BR"), else "en".
std::string language_from_system_preferences(const std::vector<std::string>& preferred);

// Never fails: problems go to standard error and the defaults are used. A missing file
// takes the first language from `preferred`.
Settings load_settings_from(const std::filesystem::path& path, bool dev_mode, const std::vector<std::string>& preferred);
Settings load_settings();

// "Failed to create config directory: {}", "Failed to serialize settings: {}" or
// "Failed to write settings: {}". The file is replaced in one step.
core::Status save_settings_to(const std::filesystem::path& path, const Settings& settings, bool dev_mode);
core::Status save_settings(const Settings& settings);

// The file's text as save_settings writes it.
std::string settings_file_text(const Settings& settings, bool dev_mode);

}  // namespace quorvil::settings
