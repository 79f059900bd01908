// `import_recording`: one audio or video file the user picked becomes a finished meeting. The
// meeting is made (or an idle, empty current one taken over), the file copied into its "audio"
// folder, its duration read with ffmpeg, the whole file transcribed by the batch speech
// service, the transcript stored, and the model stages of a finish run before the meeting is
// ready. A file without speech is thrown away again unless something was added to its meeting
// meanwhile. Failures before the meeting exists leave nothing behind; later ones leave it in
// error with what was written.
//
// One import runs at a time. It tries the transition lock and holds it until the meeting is
// processing, taking the control lock around that move; the discard of an empty import waits
// for the control lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/decision_options.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"

namespace quorvil::recording_import {

inline constexpr std::string_view kImportAlreadyRunning = "import_recording already in progress";
inline constexpr std::string_view kImportFileNotFound = "Audio file not found";
inline constexpr std::string_view kImportKind = "video_or_audio_import";

// The envelope's data is the meeting's Session, or null when the import was discarded.
// With `screenshot_test_options` in developer mode the import is the screenshot test
// (screenshot_test_import.h); without developer mode the options change nothing.
core::Task<host::CommandEnvelope<core::Json>> import_recording(
    std::string file_path, std::optional<std::vector<std::string>> context_file_paths,
    std::optional<commands::DecisionOptions> screenshot_test_options, sessions::SessionManagerState& state,
    host::AppHandle app);

}  // namespace quorvil::recording_import
