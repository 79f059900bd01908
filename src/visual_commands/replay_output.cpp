/*
 * Checks a replay's transcript against the video length and claims the output folder by writing
 * the run record. Lines are validated before they are sorted, since the sort reads end times that
 * must be present. The folder is claimed by creating the record file exclusively, so of two
 * replays started on one folder only one can go on.
 */
#include "visual_commands/replay_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>

#include "visual_commands/replay_frames.h"

namespace quorvil::visual_commands {
namespace {

// Loops because write may take only part of the bytes; what was taken is cut off the front and the
// rest is tried again. An interrupted call is repeated, while any other error or a zero count ends
// it with false.
bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

core::Result<std::vector<storage::TranscriptLine>> replay_timeline_lines(std::vector<storage::TranscriptLine> lines,
                                                                         std::uint64_t duration_ms) {
  // Stops at the maximum instead of wrapping, which would otherwise make the limit tiny for a huge
  // duration. For 10000 ms the latest allowed end is 11000.
  const std::uint64_t latest_end =
      duration_ms > std::numeric_limits<std::uint64_t>::max() - 1000 ? std::numeric_limits<std::uint64_t>::max()
                                                                      : duration_ms + 1000;
  for (const auto& line : lines) {
    if (!line.end_timestamp) return core::fail(std::string(kReplayNeedsSegmentEnds));
    if (*line.end_timestamp > latest_end || *line.end_timestamp < line.timestamp) {
      return core::fail(std::string(kTranscriptOutsideVideo));
    }
  }
  // Both ends are known to be set by the loop above. Word mode in the speech schedule searches the
  // lines by end time and relies on this order.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return *a.end_timestamp < *b.end_timestamp; });
  return lines;
}

std::string replay_run_json(const ReplayRunRecord& record) {
  core::Json run = core::Json::object();
  run["durationMs"] = record.duration_ms;
  run["options"] = commands::serialize_decision_options(record.options);
  run["sameTimestampOrder"] = {"frame", "speech", "text_decision", "visual_decision"};
  run["sampleIntervalMs"] = kReplaySampleIntervalMs;
  run["simulatedDecisionLatencyMs"] = 0;
  run["timelineOriginMs"] = record.timeline_origin_ms;
  run["transcriptDelivery"] = record.delivery;
  run["version"] = 1;
  run["wordTimingWarning"] = record.warning ? core::Json(*record.warning) : core::Json(nullptr);
  return core::to_pretty_json(run);
}

core::Status prepare_replay_output(const std::filesystem::path& visual_dir, const ReplayRunRecord& record) {
  struct stat found {};
  // A failed stat, for instance because the folder does not exist yet, counts as no screenshots
  // and goes on.
  if (::stat((visual_dir / "references.json").c_str(), &found) == 0) {
    return core::fail(std::string(kReplayHasScreenshots));
  }
  std::error_code ec;
  std::filesystem::create_directories(visual_dir, ec);
  if (ec) return core::fail(std::string(kCouldNotCreateReplayOutput));
  const int fd = ::open((visual_dir / "replay-run.json").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // Any failure to open gives this text, an existing record being one case of it.
  if (fd < 0) return core::fail(std::string(kReplayHasRun));
  const bool written = write_whole(fd, replay_run_json(record));
  // Closed even after a failed write, so the descriptor does not leak; a failing close also counts
  // as a record not written.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) return core::fail(std::string(kCouldNotRecordReplayConfiguration));
  return core::ok();
}

}  // namespace quorvil::visual_commands
