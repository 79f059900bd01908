// What a replay checks and writes before it starts: the transcript lines against the video's
// timeline, and the output folder, which takes one run only ("replay-run.json" created
// exclusively, and no screenshots there yet).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/decision_options.h"
#include "core/error.h"
#include "storage/transcript_line.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kReplayNeedsSegmentEnds = "Video replay requires transcript segment end timestamps";
inline constexpr std::string_view kTranscriptOutsideVideo = "Transcript timestamps are outside the video timeline";
inline constexpr std::string_view kReplayHasScreenshots = "Replay output already contains screenshots";
inline constexpr std::string_view kCouldNotCreateReplayOutput = "Could not create replay output";
inline constexpr std::string_view kReplayHasRun = "Replay output already contains a run or is unavailable";
inline constexpr std::string_view kCouldNotRecordReplayConfiguration = "Could not record replay configuration";

// Every line needs an end within the video (plus one second) and not before its start. The
// lines come back sorted by their end, lines of equal ends in their given order.
core::Result<std::vector<storage::TranscriptLine>> replay_timeline_lines(std::vector<storage::TranscriptLine> lines,
                                                                         std::uint64_t duration_ms);

struct ReplayRunRecord {
  std::uint64_t duration_ms = 0;
  commands::DecisionOptions options;
  std::uint64_t timeline_origin_ms = 0;
  std::string_view delivery;
  std::optional<std::string_view> warning;
};

// The run record, its keys in ascending order, two-space indented.
std::string replay_run_json(const ReplayRunRecord& record);

// Refuses a folder with "references.json", makes the folder and creates "replay-run.json" in
// it with the record.
core::Status prepare_replay_output(const std::filesystem::path& visual_dir, const ReplayRunRecord& record);

}  // namespace quorvil::visual_commands
