/*
 * Runs an imported video through the screenshot pipeline as a test, in two phases around the
 * import. prepare_screenshot_test comes first and checks the options, developer mode, the video
 * and the sign-in, returning the client and duration the replay will need. Once the import has a
 * transcript, replay_screenshot_test writes the inputs into the meeting's visual-context folder
 * and runs the replay with them. An empty value from the first phase means no test was asked for,
 * while an error means one was asked for and cannot run.
 */
#include "recording_import/screenshot_test_import.h"

#include <nlohmann/json.hpp>

#include "capture/live_encoder.h"
#include "core/clock.h"
#include "core/ids.h"
#include "diagnostics/diagnostics_log.h"
#include "recording_import/media_probe.h"
#include "settings/api_keys_config.h"
#include "storage/session_metadata.h"
#include "storage/session_record.h"
#include "visual/visual_session.h"
#include "visual/visual_store.h"
#include "visual_commands/visual_context_start.h"
#include "visual_commands/visual_replay.h"

namespace quorvil::recording_import {
namespace {

// The probe's duration of a file that holds a real video stream.
core::Result<std::optional<std::uint64_t>> probe_test_video(const std::filesystem::path& file) {
  const auto ffmpeg = capture::resolve_ffmpeg_binary();
  if (!ffmpeg) return core::fail(std::string(kFfmpegUnavailable));
  const auto described = QV_TRY(inspect_media_file(*ffmpeg, file));
  // No video stream is an error, but a video whose duration cannot be used passes with an empty
  // duration; the replay then ends early without doing anything.
  if (!describes_video_stream(described)) return core::fail(std::string(kScreenshotTestNeedsVideo));
  return parse_video_duration_ms(described);
}

core::Result<visual::ScreenContextClient> test_decision_client(const host::AppHandle& app,
                                                               const commands::DecisionOptions& options) {
  auto token = visual_commands::account_token(app);
  // The sign-in case is recognised by its message text and reworded for the test; other token
  // errors pass through unchanged. Changing that shared message at one end only would lose the
  // rewording.
  if (!token && token.error().message == visual::kSignInForScreenContext) {
    return core::fail(std::string(kSignInToTestScreenshots));
  }
  if (!token) return std::unexpected(std::move(token.error()));
  const auto base = QV_TRY(settings::resolve_server_base_url());
  auto client = QV_TRY(visual::screen_context_decide_url(base, std::move(*token)));
  return visual::init_screen_context_client(std::move(client), options);
}

core::Json cache_details(const std::string& session_id, const ImportTranscript& transcript) {
  core::Json details = core::Json::object();
  details["cacheKey"] = transcript.cache_key ? core::Json(*transcript.cache_key) : core::Json(nullptr);
  details["hit"] = transcript.cache_hit;
  // Counts the lines as committed, after blank ones were dropped, not the lines held in the cache
  // entry.
  details["lineCount"] = transcript.lines.size();
  details["sessionId"] = session_id;
  details["source"] = "batch_simulation";
  return details;
}

std::string replay_input_json(const std::string& source_file, const ImportTranscript& transcript) {
  core::Json input = core::Json::object();
  input["cacheHit"] = transcript.cache_hit;
  input["cacheKey"] = transcript.cache_key ? core::Json(*transcript.cache_key) : core::Json(nullptr);
  input["language"] = transcript.language;
  input["sourceFile"] = source_file;
  input["transcript"] = storage::transcript_lines_to_json(transcript.lines);
  input["version"] = 1;
  return core::to_pretty_json(input);
}

// The meeting's creation time in Unix milliseconds, the replay's timeline origin; 0 unread.
std::uint64_t meeting_origin_ms(const storage::StorageRoot& root, const std::string& session_id) {
  const auto record = storage::load_session_metadata(root, session_id);
  if (!record) return 0;
  const auto created = core::parse_rfc3339(record->created_at);
  if (!created) return 0;
  // A time before 1970 is negative and would wrap to a huge unsigned value, so it becomes 0 like
  // an unread one.
  const auto ms = core::unix_millis(*created);
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Steps up to the replay on a blocking worker: the folder, the cache line, the inputs file.
core::Result<std::uint64_t> prepare_replay_folder(const storage::StorageRoot& root, const std::string& session_id,
                                                  const std::filesystem::path& visual_dir,
                                                  const std::string& source_file, const ImportTranscript& transcript) {
  // The folder's error is held back until the cache event has been appended, and then ends the
  // preparation.
  std::error_code ec;
  std::filesystem::create_directories(visual_dir, ec);
  diagnostics::append_diagnostics_event(visual_dir, "import_transcript_cache", cache_details(session_id, transcript));
  if (ec) return core::fail("Could not save replay inputs: " + ec.message());
  auto written = visual::write_visual_file_atomic(visual_dir / "replay-input.json",
                                                  replay_input_json(source_file, transcript));
  if (!written) return core::fail("Could not save replay inputs: " + written.error().message);
  return meeting_origin_ms(root, session_id);
}

core::Json replay_failure(const std::string& error) {
  core::Json details = core::Json::object();
  details["error"] = error;
  return details;
}

}  // namespace

core::Task<core::Result<std::optional<ScreenshotTest>>> prepare_screenshot_test(
    host::AppHandle app, std::filesystem::path file, std::optional<commands::DecisionOptions> options) {
  // Success with no value: the import goes on as an ordinary one, and neither the file nor the
  // account is looked at.
  if (!options || !settings::dev_mode_enabled()) co_return std::nullopt;
  auto probe = [file = std::move(file)] { return probe_test_video(file); };
  auto probed = co_await core::Runtime::global().run_blocking(std::move(probe));
  // The video is checked before the client is built, so an unsuitable file is reported ahead of a
  // missing sign-in.
  if (!probed) co_return std::unexpected(std::move(probed).error());
  auto client = test_decision_client(app, *options);
  if (!client) co_return std::unexpected(std::move(client).error());
  co_return ScreenshotTest{*options, std::move(*client), *probed};
}

std::string screenshot_test_meeting_name(std::string_view base_name) {
  // The first eight characters of a fresh UUID tell repeated tests of one file apart: "Standup"
  // becomes, say, "Standup · screenshot test 1a2b3c4d".
  return std::string(base_name) + " \u00b7 screenshot test " + core::new_uuid().substr(0, 8);
}

core::Task<core::Status> replay_screenshot_test(host::AppHandle app, storage::StorageRoot root, std::string session_id,
                                                std::filesystem::path media, std::string source_file,
                                                ScreenshotTest test, ImportTranscript transcript) {
  // Returns success without creating the folder or writing the inputs file.
  if (!test.duration_ms) co_return core::ok();
  const auto visual_dir = storage::session_data_dir(root, session_id) / "visual-context";
  // Refers to the transcript in place, so this job has to finish before the lines and words are
  // moved into the replay's inputs below.
  auto prepare = [&root, &session_id, &visual_dir, &source_file, &transcript] {
    return prepare_replay_folder(root, session_id, visual_dir, source_file, transcript);
  };
  auto origin = co_await core::Runtime::global().run_blocking(std::move(prepare));
  if (!origin) co_return std::unexpected(std::move(origin).error());
  // Resolved again here, since the prepared test carries no ffmpeg path. The inputs file is
  // already written when this fails.
  const auto ffmpeg = capture::resolve_ffmpeg_binary();
  if (!ffmpeg) co_return core::fail(std::string(kBundledFfmpegUnavailable));
  visual_commands::VisualReplayInputs inputs;
  inputs.app = app;
  inputs.video = std::move(media);
  inputs.ffmpeg = *ffmpeg;
  inputs.lines = std::move(transcript.lines);
  inputs.client = std::move(test.client);
  // Copied rather than moved, because the failure event below still needs the folder.
  inputs.visual_dir = visual_dir;
  inputs.options = test.options;
  inputs.words = std::move(transcript.words);
  inputs.duration_ms = *test.duration_ms;
  inputs.timeline_origin_ms = *origin;
  auto replayed = co_await visual_commands::run_visual_replay(std::move(inputs));
  if (replayed) co_return core::ok();
  // Only a failure of the replay itself is logged as this event; the earlier returns hand back
  // their error without one.
  diagnostics::append_diagnostics_event(visual_dir, "replay_failed", replay_failure(replayed.error().message));
  co_return core::fail("Screenshot test failed: " + replayed.error().message);
}

}  // namespace quorvil::recording_import
