// Verification of a meeting's automatic speaker names against their stored evidence. An
// automatic name is shown only while its assignment can be reproduced from the evidence
// files; the replay marks the assignments that can. Its outcome is kept for the evidence's
// fingerprint in the process (the 16 meetings used last) and across restarts in the signed
// "data/speaker_history_verified.json", so an unchanged meeting is replayed once.
//
// Tests may put their own replay in place to act between the two reads of the speaker state.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "speaker_evidence/speaker_history_signing.h"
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

// Nothing for a meeting stored without an account (all its automatic names unverified); the
// error is "Too many historical speaker attempts". Runs without speaker_storage_lock.
ReplayResult replay_speaker_history(const std::filesystem::path& data_dir, bool scoped,
                                    std::optional<storage::UserId> account, std::string_view session_id,
                                    storage::SpeakerNames& names, const std::vector<storage::TranscriptLine>& lines);

// The built-in replay, whatever a test put in place.
ReplayResult replay_speaker_history_verified(const std::filesystem::path& data_dir, bool scoped,
                                             std::optional<storage::UserId> account, std::string_view session_id,
                                             storage::SpeakerNames& names,
                                             const std::vector<storage::TranscriptLine>& lines);

// The stored record when it is a regular file (not a link) of at most 32768 bytes that reads
// as a signed verification.
std::optional<SignedVerification> read_verified_speaker_history(const std::filesystem::path& data_dir);

// Forgets every verified history of this process and the attempt records it read, as a
// restart does (tests only).
void forget_verified_speaker_histories();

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
