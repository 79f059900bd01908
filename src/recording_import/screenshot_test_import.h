// The screenshot test, a developer's variant of the import: the video is checked and the
// decision client made before any meeting exists, the meeting is always a new one with the test
// marker in its name, the transcript comes from or goes into the account's cache, and after the
// transcription the video is replayed through the screen-context pipeline into the meeting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/decision_options.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "recording_import/import_transcription.h"
#include "storage/storage_root.h"
#include "visual/screen_context_client.h"

namespace quorvil::recording_import {

inline constexpr std::string_view kScreenshotTestNeedsVideo = "Screenshot test mode requires a video track";
inline constexpr std::string_view kSignInToTestScreenshots = "Sign in to Quorvil to test screenshots";
inline constexpr std::string_view kBundledFfmpegUnavailable = "Bundled ffmpeg is unavailable";

struct ScreenshotTest {
  commands::DecisionOptions options;
  visual::ScreenContextClient client;
  std::optional<std::uint64_t> duration_ms;  // the probe's; none: the replay is left out
};

// The test when `options` came with the import and developer mode is on; none otherwise.
// Fails with the text that ends the command before a meeting exists.
core::Task<core::Result<std::optional<ScreenshotTest>>> prepare_screenshot_test(
    host::AppHandle app, std::filesystem::path file, std::optional<commands::DecisionOptions> options);

// "<base> · screenshot test <8 hexadecimal digits>".
std::string screenshot_test_meeting_name(std::string_view base_name);

// The replay into the meeting's visual-context folder after its transcription: the cache's
// diagnostics, "replay-input.json", then the replay itself. Fails with the import's fatal text.
core::Task<core::Status> replay_screenshot_test(host::AppHandle app, storage::StorageRoot root, std::string session_id,
                                                std::filesystem::path media, std::string source_file,
                                                ScreenshotTest test, ImportTranscript transcript);

}  // namespace quorvil::recording_import
