#include "speaker_evidence/speaker_history_replay.h"

#include <mutex>

#include "core/log.h"
#include "storage/file_replace.h"

namespace quorvil::speaker_evidence {
namespace {

constexpr std::string_view kTarget = "quorvil::speaker_evidence";

std::mutex g_replay_mutex;
SpeakerHistoryReplay g_replay;

}  // namespace

ReplayResult replay_speaker_history(const std::filesystem::path& data_dir, bool scoped,
                                    std::optional<storage::UserId> account, std::string_view session_id,
                                    storage::SpeakerNames& names, const std::vector<storage::TranscriptLine>& lines) {
  SpeakerHistoryReplay replay;
  {
    std::lock_guard lock(g_replay_mutex);
    replay = g_replay;
  }
  for (auto& assignment : names.assignments) {
    if (assignment.provenance) assignment.provenance->evidence_verified = false;
  }
  if (replay) return replay(data_dir, scoped, account, session_id, names, lines);
  return std::optional<std::string>{};
}

void save_verified_speaker_history(std::string_view bytes, const std::filesystem::path& data_dir) {
  auto written = storage::write_file_durable(data_dir / "speaker_history_verified.json", bytes);
  if (!written) {
    core::log::debug(kTarget, "Could not save verified speaker history", {{"error", written.error().message()}});
  }
}

ScopedSpeakerHistoryReplay::ScopedSpeakerHistoryReplay(SpeakerHistoryReplay replay) {
  std::lock_guard lock(g_replay_mutex);
  m_previous = std::exchange(g_replay, std::move(replay));
}

ScopedSpeakerHistoryReplay::~ScopedSpeakerHistoryReplay() {
  std::lock_guard lock(g_replay_mutex);
  g_replay = std::move(m_previous);
}

}  // namespace quorvil::speaker_evidence
