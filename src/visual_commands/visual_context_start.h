// The start of a recording's screen context: what must hold before screenshots are taken (live
// transcription on the program's own capture, a signed-in account, a screen that may be read,
// a source that resolves, a decision client), and the runtime made for the meeting, replacing
// any earlier one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/decision_options.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "visual_commands/decision_client.h"
#include "visual_commands/screenshot_source.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kLiveTranscriptionRequired =
    "Screen context requires live transcription with the custom audio capture pipeline";
inline constexpr std::string_view kCouldNotPrepareCapture = "Could not prepare screenshot capture";
inline constexpr std::uint32_t kSamplingIntervalMs = 2000;

struct PreparationRequest {
  std::string session_id;
  std::string source_text;
  commands::DecisionOptions options;
  bool strict = false;              // the recording's start: every check runs
  bool live_transcription = false;  // realtime transcription on the program's own capture
};

struct PreparedCapture {
  ScreenshotSource source;
  std::shared_ptr<DecisionClient> client;
};

// The signed-in account's token; kSignInForScreenContext without one.
core::Result<std::string> account_token(const host::AppHandle& app);

// Takes the process-wide full-diagnostics switch into the session and writes "started".
void log_visual_session_started(visual::VisualContextSession& session);

// The account's token once screenshots may be taken: live transcription on the program's own
// capture, a signed-in account, a screen, and with `os_checks` a supported system whose screen
// may be read (a refused permission carries its code). A worker's call.
core::Result<std::string> screen_context_token(const host::AppHandle& app, const visual::CaptureContext& context,
                                               bool live_transcription, bool os_checks);

// The client of the product server's decisions for the account's token, with the options.
core::Result<std::shared_ptr<DecisionClient>> make_decision_client(const std::string& token,
                                                                   const commands::DecisionOptions& options);

// The checks and the client, in order; the first failure's text (a refused permission carries
// its code). Runs on a blocking worker.
core::Result<PreparedCapture> prepare_visual_capture(const host::AppHandle& app, const PreparationRequest& request);

// prepare_visual_capture on a blocking worker; a failure is logged and reported to the windows
// (with ". Audio recording continues." when strict) and answers nothing.
core::Task<std::optional<PreparedCapture>> prepare_recording_visual_context(host::AppHandle app,
                                                                            PreparationRequest request);

// Makes the meeting's runtime (its session paused at once when `paused` or AI screenshots are
// off), saves the options and puts it in the slot, tearing the earlier one down.
core::Status start_visual_context_session(const host::AppHandle& app, const std::string& session_id,
                                          ScreenshotSource source, std::shared_ptr<DecisionClient> client,
                                          bool ai_enabled, bool paused, const commands::DecisionOptions& options);

}  // namespace quorvil::visual_commands
