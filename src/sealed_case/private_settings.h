// The settings-recovery check's private settings: it runs only in a process whose data folder
// is a folder of its marked root, so the settings file the program saves is the run's own copy.
// Private arrangement: HOME = <root>/home (canonical), XDG_DATA_HOME = <root>/data, working
// directory = <root>; the settings file is <root>/data/Quorvil/config.json. Short blocking
// file operations; none takes a lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::sealed_case {

inline constexpr std::size_t kPrivateFileLimit = 65'536;

// The settings file's path (it may be missing: the program makes it at its first save).
// Codes: "settings_private_home_required", "settings_private_directory_create_failed",
// "settings_private_file_invalid" (there, but not a regular file, or not examinable).
core::Result<std::filesystem::path> resolve_private_settings_file(const std::filesystem::path& root);

// Creates each missing folder from `base` down to `app_folder`, one level at a time with mode
// 0700, and refuses anything on the way that is not a plain folder at its own canonical path.
// Codes: "settings_private_home_required", "settings_private_directory_create_failed".
core::Status ensure_private_settings_dirs(const std::filesystem::path& base, const std::filesystem::path& app_folder);

// A regular file of 1 to 65,536 bytes, opened without following a link and proved unchanged in
// size while read. Codes: "settings_private_file_missing", "settings_private_file_invalid",
// "settings_private_file_changed".
core::Result<std::string> read_private_file(const std::filesystem::path& path);

}  // namespace quorvil::sealed_case
