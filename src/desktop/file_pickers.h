// The open panels the front end asks for: `pick_file` (any file) and `pick_audio_file` (the
// audio and video files an import takes). Each answers the chosen path as text, or null when
// the user cancelled. A registered FilePickerState answers in place of the shell's panel.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "shell/shell.h"

namespace quorvil::desktop {

struct FilePickerState {
  std::function<std::optional<std::filesystem::path>(const shell::FilePanel&)> answer;
};

// "Select files", no filter.
shell::FilePanel any_file_panel();
// "Select audio file", the one filter "Audio files": mp3, mp4, m4a, wav, webm, ogg, flac.
shell::FilePanel audio_file_panel();

// The chosen path as a JSON string (bytes that are not UTF-8 replaced), or null.
core::Json chosen_path_answer(const std::optional<std::filesystem::path>& chosen);

core::Task<core::Json> pick_file(host::AppHandle app);
core::Task<core::Json> pick_audio_file(host::AppHandle app);

}  // namespace quorvil::desktop
