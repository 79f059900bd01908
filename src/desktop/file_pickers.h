// The open panels the front end asks for: `pick_file` (any file) and `pick_audio_file` (the
// audio and video files an import takes) answer the chosen path as text, or null when the
// user cancelled; `pick_files` (the composer's attach button) answers the chosen paths, an
// empty list when cancelled. `read_clipboard_file_paths` answers the files copied in a file
// manager. A path that is not UTF-8 cannot go as text without naming another file: the
// answer is then the refusal naming it. A registered FilePickerState answers in place of the
// shell's panels.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "shell/shell.h"

namespace quorvil::desktop {

struct FilePickerState {
  std::function<std::optional<std::filesystem::path>(const shell::FilePanel&)> answer;
  // The panel of several files; when unset, `answer`'s one file (or none).
  std::function<std::vector<std::filesystem::path>(const shell::FilePanel&)> answer_many = {};
};

// "Select files", no filter.
shell::FilePanel any_file_panel();
// "Select audio file", the one filter "Audio files": mp3, mp4, m4a, wav, webm, ogg, flac.
shell::FilePanel audio_file_panel();

// The chosen path as a JSON string, or null; a path that is not UTF-8 is refused.
core::Result<core::Json> chosen_path_answer(const std::optional<std::filesystem::path>& chosen);
// The paths as a JSON array of texts, in order; refused at the first that is not UTF-8.
core::Result<core::Json> chosen_paths_answer(const std::vector<std::filesystem::path>& chosen);

core::Task<core::Result<core::Json>> pick_file(host::AppHandle app);
core::Task<core::Result<core::Json>> pick_audio_file(host::AppHandle app);
core::Task<core::Result<core::Json>> pick_files(host::AppHandle app);
core::Task<core::Result<core::Json>> read_clipboard_file_paths(host::AppHandle app);

}  // namespace quorvil::desktop
