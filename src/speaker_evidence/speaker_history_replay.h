// Verification of a meeting's automatic speaker names against their stored evidence. An
// automatic name is shown only while its assignment can be reproduced from the evidence
// files; the replay marks the assignments that can.
//
// The replay of the attribution policies is not part of this build yet: every automatic
// assignment stays unverified (its name is not shown) and nothing is saved. Tests put their
// own replay in place to act between the two reads of the speaker state.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/account_scope.h"
#include "storage/speaker_names.h"
#include "storage/transcript_line.h"

namespace quorvil::speaker_evidence {

// Bytes of a new signed verification to save, none, or the replay's error message.
using ReplayResult = core::Result<std::optional<std::string>>;

using SpeakerHistoryReplay =
    std::function<ReplayResult(const std::filesystem::path& data_dir, bool scoped, std::optional<storage::UserId> account,
                               std::string_view session_id, storage::SpeakerNames& names,
                               const std::vector<storage::TranscriptLine>& lines)>;

ReplayResult replay_speaker_history(const std::filesystem::path& data_dir, bool scoped,
                                    std::optional<storage::UserId> account, std::string_view session_id,
                                    storage::SpeakerNames& names, const std::vector<storage::TranscriptLine>& lines);

// Writes "<data dir>/speaker_history_verified.json" durably; a failure is only logged.
void save_verified_speaker_history(std::string_view bytes, const std::filesystem::path& data_dir);

// Puts `replay` in place for its own lifetime (tests only; not for concurrent overrides).
class ScopedSpeakerHistoryReplay {
 public:
  explicit ScopedSpeakerHistoryReplay(SpeakerHistoryReplay replay);
  ~ScopedSpeakerHistoryReplay();
  ScopedSpeakerHistoryReplay(const ScopedSpeakerHistoryReplay&) = delete;
  ScopedSpeakerHistoryReplay& operator=(const ScopedSpeakerHistoryReplay&) = delete;

 private:
  SpeakerHistoryReplay m_previous;
};

}  // namespace quorvil::speaker_evidence
