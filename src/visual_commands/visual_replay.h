// An imported video replayed through the live screen-context pipeline on a simulated clock:
// frames every 2 seconds and the transcript's speech at the moments it was spoken go into a
// session of the replay's own, whose visual gate and speech queue ask the decision service as
// during a recording, one decision at a time. The clock jumps from event to event; it stands
// still while a decision runs. The run leaves "replay-run.json" (its configuration, written
// once: a second run into the folder is refused) and "replay-report.json" (its counters).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "commands/decision_options.h"
#include "core/error.h"
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "storage/transcript_line.h"
#include "visual/screen_context_client.h"

namespace quorvil::visual_commands {

inline constexpr std::uint64_t kLongestReplayMs = 86'400'000;
inline constexpr std::string_view kReplayDurationOutOfRange = "Video replay duration must be between zero and 24 hours";
inline constexpr std::string_view kFrameStreamEndedEarly = "Video frame stream ended early";
inline constexpr std::string_view kReplayFrameTimestampMismatch = "Replay frame timestamp mismatch";
inline constexpr std::string_view kUnexpectedExtraFrame = "Unexpected extra video frame";
inline constexpr std::string_view kCouldNotSerializeReplayReport = "Could not serialize replay report";

struct VisualReplayInputs {
  host::AppHandle app;  // for the progress events only
  std::filesystem::path video;
  std::filesystem::path ffmpeg;
  std::vector<storage::TranscriptLine> lines;
  visual::ScreenContextClient client;  // the options are installed into it
  std::filesystem::path visual_dir;
  commands::DecisionOptions options;
  core::Json words;  // the transcription's timed items; anything but an array is none
  std::uint64_t duration_ms = 0;
  std::uint64_t timeline_origin_ms = 0;  // added to every simulated time the session sees
};

struct ReplayReport {
  std::uint64_t duration_ms = 0;
  std::uint64_t sampled_frames = 0;
  std::uint64_t requests = 0;
  std::uint64_t failed_requests = 0;
  std::uint64_t screenshots = 0;
  std::uint64_t simulated_decision_latency_ms = 0;

  friend bool operator==(const ReplayReport&, const ReplayReport&) = default;
};

// The counters in their declared order, two-space indented.
std::string replay_report_json(const ReplayReport& report);

// "Screenshot simulation: {s} / {d} seconds · {n} decisions · {k} captures", from 15 to 29 %.
void emit_replay_progress(const host::AppHandle& app, std::uint64_t simulated_ms, std::uint64_t duration_ms,
                          std::uint64_t requests, std::uint64_t screenshots);

core::Task<core::Result<ReplayReport>> run_visual_replay(VisualReplayInputs inputs);

}  // namespace quorvil::visual_commands
