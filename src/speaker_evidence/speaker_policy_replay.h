// The replay of a meeting's automatic speaker names: each referenced batch attempt's evidence
// is read again and run through the built-in attribution policies, and an automatic name is
// verified exactly when a policy derives it again, binding and all.
//
// The policies are asked through SpeakerPolicyReplay. The built-in one computes every policy
// again with the attribution engine: the batch model's by rebuilding the model with the
// receipt's switches and checking the receipt's verdict on it. Tests may put a policy of their
// own in place.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "attribution/archive_clock_evidence.h"
#include "core/error.h"
#include "speaker_evidence/model_receipt.h"
#include "storage/account_scope.h"
#include "storage/batch_attempt_record.h"
#include "storage/speaker_names.h"
#include "storage/transcript_line.h"

namespace quorvil::speaker_evidence {

// What a policy derives from an attempt's evidence: the candidate automatic assignments and
// their binding.
struct PolicyCandidates {
  std::vector<storage::AutomaticAssignment> assignments;
  storage::EvidenceBinding binding;
};

class SpeakerPolicyReplay {
 public:
  virtual ~SpeakerPolicyReplay() = default;
  // The source-inference policy of `version` (0 to 2).
  virtual std::optional<PolicyCandidates> source_inference(const attribution::ArchiveClockEvidence& evidence,
                                                           int version) = 0;
  // The batch-timeline policy of `version` (0 to 2).
  virtual std::optional<PolicyCandidates> batch_timeline(const attribution::ArchiveClockEvidence& evidence,
                                                         int version) = 0;
  // The batch model's groups and request from the receipt; `words` only when the receipt used
  // excerpts and the attempt succeeded with word timing.
  virtual std::optional<PolicyCandidates> batch_model(const attribution::ArchiveClockEvidence& evidence,
                                                      const storage::ModelReceipt& receipt,
                                                      const std::optional<storage::WordTiming>& words) = 0;
};

// The policies a replay asks: a test's when one is in place, else the built-in ones.
std::shared_ptr<SpeakerPolicyReplay> speaker_policy_replay();

// Puts `policy` in place for its own lifetime (tests only; not for concurrent overrides).
class ScopedSpeakerPolicyReplay {
 public:
  explicit ScopedSpeakerPolicyReplay(std::shared_ptr<SpeakerPolicyReplay> policy);
  ~ScopedSpeakerPolicyReplay();
  ScopedSpeakerPolicyReplay(const ScopedSpeakerPolicyReplay&) = delete;
  ScopedSpeakerPolicyReplay& operator=(const ScopedSpeakerPolicyReplay&) = delete;

 private:
  std::shared_ptr<SpeakerPolicyReplay> m_previous;
};

// Sets the verified flag of every automatic name the policies derive again from its stored
// evidence (and clears the others'). Fails only with "Too many historical speaker attempts".
core::Status replay_speaker_history_attempts(const std::filesystem::path& data_dir, storage::UserId account,
                                             std::string_view session_id, storage::SpeakerNames& names,
                                             const std::vector<storage::TranscriptLine>& lines);

}  // namespace quorvil::speaker_evidence
