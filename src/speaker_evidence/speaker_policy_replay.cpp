/*
 * Checks whether stored automatic speaker assignments still follow from the batch attempt they
 * refer to, by deriving them again and comparing. replay_speaker_history_attempts gets the
 * assignments grouped by attempt, reads an attempt's record, receipt and clock evidence once, and
 * hands them to replay_attempt. There evaluate_policy picks the policy from the assignment's basis
 * and derived_again compares its candidates with the stored provenance; the answer lands in
 * evidence_verified inside the caller's names. A none along the way ends that attempt or that
 * derivation without failing the call. The policy object is shared by the process, under
 * g_policy_mutex.
 */
#include "speaker_evidence/speaker_policy_replay.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "attribution/batch_model.h"
#include "attribution/speaker_attribution.h"
#include "core/json.h"
#include "core/log.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/batch_attempt_reading.h"
#include "speaker_evidence/speaker_history_fingerprint.h"
#include "storage/bounded_file_read.h"
#include "storage/speaker_assignment_lists.h"
#include "summary/attribution_policies.h"

namespace quorvil::speaker_evidence {
namespace {

constexpr std::string_view kSpeakerPolicyReplayLog = "quorvil_session_open";

// What an attribution result derives: its assignments and binding; none for an abstention.
std::optional<PolicyCandidates> derived_candidates(attribution::SpeakerAttribution result) {
  // An Inferred outcome without a binding counts as an abstention too, since derived_again would
  // have no binding to compare.
  if (result.outcome != attribution::AttributionOutcome::Inferred || !result.binding) return std::nullopt;
  return PolicyCandidates{std::move(result.assignments), std::move(*result.binding)};
}

// The word texts of an attempt as the batch model's excerpts take them.
std::vector<attribution::WordText> excerpt_texts(const storage::WordTiming& timing) {
  std::vector<attribution::WordText> texts;
  texts.reserve(timing.words.size());
  for (const auto& word : timing.words) texts.push_back({word.text, word.ordinal});
  return texts;
}

// Every policy is computed again by the attribution engine; the batch model's from the
// receipt's switches, candidates and labels, and its verdict checked again on that model.
class BuiltInSpeakerPolicies final : public SpeakerPolicyReplay {
 public:
  std::optional<PolicyCandidates> source_inference(const attribution::ArchiveClockEvidence& evidence,
                                                   int version) override {
    return derived_candidates(attribution::infer_source_speaker_identities(evidence, version));
  }
  std::optional<PolicyCandidates> batch_timeline(const attribution::ArchiveClockEvidence& evidence,
                                                 int version) override {
    return derived_candidates(attribution::infer_batch_speaker_identities(evidence, version));
  }
  std::optional<PolicyCandidates> batch_model(const attribution::ArchiveClockEvidence& evidence,
                                              const storage::ModelReceipt& receipt,
                                              const std::optional<storage::WordTiming>& words) override {
    // No words and an empty word list stay distinct: the first sends no texts with the request,
    // the second sends an empty list.
    std::optional<std::vector<attribution::WordText>> texts;
    if (words) texts = excerpt_texts(*words);
    // The model has to be rebuilt first because the receipt's verdict is checked against it; a
    // none from either step means nothing is derived.
    const auto model = attribution::build_batch_speaker_model(evidence, attribution::batch_model_request(receipt, std::move(texts)));
    if (!model) return std::nullopt;
    auto checked = attribution::check_batch_model_verdict(evidence, *model, receipt);
    if (!checked) return std::nullopt;
    return derived_candidates(std::move(*checked));
  }
};

std::mutex g_policy_mutex;
// Null until the first request or an override; read and replaced only under g_policy_mutex.
std::shared_ptr<SpeakerPolicyReplay> g_policy;

// The memo key: [compatibility, policyId, policyDigest] as compact JSON; none when a text is
// not UTF-8.
std::optional<std::string> policy_memo_key(const storage::AutomaticAssignment& assignment) {
  // The JSON quoting keeps neighbouring texts apart: id a with digest b,c ends as "a","b,c" while
  // id a,b with digest c ends as "a,b","c". Joined without quotes, both would share one memo
  // entry.
  std::string key = "[";
  if (!storage::write_compatibility_key(assignment.compatibility, key)) return std::nullopt;
  try {
    key += ',';
    key += core::Json(assignment.policy_id).dump();
    key += ',';
    key += core::Json(assignment.policy_digest).dump();
    key += ']';
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return key;
}

struct AttemptInputs {
  storage::BatchAttemptRecord record;
  // May be none without spoiling the attempt: of the cases in evaluate_policy, only
  // TeamsBatchModelV1 needs it.
  std::optional<storage::ModelReceipt> receipt;
  attribution::ArchiveClockEvidence evidence;
};

std::optional<AttemptInputs> read_attempt_inputs(const std::filesystem::path& data_dir, const std::string& attempt_id,
                                                 storage::UserId account, std::string_view session_id) {
  auto bytes = storage::read_bounded_regular_file(data_dir / "batch-attempts" / (attempt_id + ".json"),
                                                 kBatchAttemptReadLimit);
  if (!bytes) return std::nullopt;
  auto record = read_batch_attempt(*bytes);
  // The file name alone does not tie a record to this meeting: the id inside must match it, and
  // the session and account must be the ones being replayed.
  if (!record || record->id != attempt_id || record->session_id != session_id || record->account_id != account) {
    return std::nullopt;
  }
  auto request = clock_evidence_request(*record, data_dir);
  // Overrides whatever the request was built with: only a schema 1 record that is not
  // automatic-eligible passes its own value on, and for the rest it is false.
  request.metadata_persisted =
      record->schema_version == 1 && !record->automatic_eligible ? record->metadata_persisted : false;
  auto evidence = loaded_archive_clock_evidence(request);
  if (!evidence.bound()) return std::nullopt;
  return AttemptInputs{std::move(*record), read_model_receipt(model_receipt_path(data_dir, attempt_id)),
                       std::move(evidence)};
}

std::optional<PolicyCandidates> evaluate_policy(SpeakerPolicyReplay& policy, const AttemptInputs& inputs,
                                                const storage::AutomaticAssignment& assignment) {
  using storage::AssignmentBasis;
  // The subtractions below turn the enumerator's number into a policy version from 0 to 2, so they
  // hold only while source inference is numbered 1 to 3 and batch timeline 4 to 6.
  // TeamsSourceInferenceV3 gives 3 - 1 = 2, and TeamsBatchTimelineV2 gives 5 - 4 = 1. Renumbering
  // or inserting an enumerator would ask for the wrong version.
  const int basis = static_cast<int>(assignment.basis);
  switch (assignment.basis) {
    case AssignmentBasis::TeamsSourceInferenceV1:
    case AssignmentBasis::TeamsSourceInferenceV2:
    case AssignmentBasis::TeamsSourceInferenceV3:
      // An assignment refused here never reaches the policy.
      if (!summary::is_current_source_inference_binding(assignment)) return std::nullopt;
      return policy.source_inference(inputs.evidence, basis - 1);
    case AssignmentBasis::TeamsBatchTimelineV1:
    case AssignmentBasis::TeamsBatchTimelineV2:
    case AssignmentBasis::TeamsBatchTimelineV3:
      if (!summary::is_current_batch_timeline_binding(assignment)) return std::nullopt;
      return policy.batch_timeline(inputs.evidence, basis - 4);
    case AssignmentBasis::TeamsBatchModelV1: {
      if (!inputs.receipt) return std::nullopt;
      std::optional<storage::WordTiming> words;
      if (inputs.receipt->use_excerpts && inputs.record.state.kind == storage::AttemptState::Kind::Succeeded) {
        words = inputs.record.state.word_timing;
      }
      return policy.batch_model(inputs.evidence, *inputs.receipt, words);
    }
    // A measured basis has no policy to run again, so it derives nothing here.
    case AssignmentBasis::Measured:
      return std::nullopt;
  }
  return std::nullopt;
}

// The binding belongs to the whole candidate set and is compared once; then one candidate must
// equal the stored assignment in full. The right speaker under a different binding is still not
// derived again.
bool derived_again(const std::optional<PolicyCandidates>& candidates, const storage::AutomaticProvenance& stored) {
  if (!candidates || candidates->assignments.empty() || candidates->binding != stored.binding) return false;
  for (const auto& candidate : candidates->assignments) {
    if (candidate == stored.assignment) return true;
  }
  return false;
}

void replay_attempt(SpeakerPolicyReplay& policy, const AttemptInputs& inputs, const std::vector<std::size_t>& positions,
                    storage::SpeakerNames& names) {
  // Lives for one attempt only: the key does not name the attempt, so a longer-lived memo would
  // hand one attempt's candidates to another. Forty assignments with the same key cost one
  // evaluation and forty comparisons.
  std::map<std::string, std::optional<PolicyCandidates>> memo;
  for (std::size_t position : positions) {
    auto& assignment = names.assignments[position];
    if (assignment.kind != storage::DecisionKind::Automatic || !assignment.provenance) continue;
    auto& provenance = *assignment.provenance;
    auto key = policy_memo_key(provenance.assignment);
    if (!key) continue;
    auto found = memo.find(*key);
    // The lookup comes first because emplace alone would evaluate the policy before finding the
    // key taken. A none is kept as well, so a policy that derived nothing is not run again for the
    // same key.
    if (found == memo.end()) found = memo.emplace(*key, evaluate_policy(policy, inputs, provenance.assignment)).first;
    provenance.evidence_verified = derived_again(found->second, provenance);
  }
}

}  // namespace

// The lock covers only the copy of the pointer, not the policy's work. The returned reference
// keeps the policy alive even if an override ends meanwhile.
std::shared_ptr<SpeakerPolicyReplay> speaker_policy_replay() {
  std::lock_guard lock(g_policy_mutex);
  if (!g_policy) g_policy = std::make_shared<BuiltInSpeakerPolicies>();
  return g_policy;
}

ScopedSpeakerPolicyReplay::ScopedSpeakerPolicyReplay(std::shared_ptr<SpeakerPolicyReplay> policy) {
  std::lock_guard lock(g_policy_mutex);
  // The previous policy may be null when none was asked for yet; putting null back later just
  // makes the next request create the built-in one.
  m_previous = std::exchange(g_policy, std::move(policy));
}

// Overrides must end in reverse order. If A is placed, then B, and A ends first, B's end puts A
// back and it stays in place.
ScopedSpeakerPolicyReplay::~ScopedSpeakerPolicyReplay() {
  std::lock_guard lock(g_policy_mutex);
  g_policy = std::move(m_previous);
}

core::Status replay_speaker_history_attempts(const std::filesystem::path& data_dir, storage::UserId account,
                                             std::string_view session_id, storage::SpeakerNames& names,
                                             const std::vector<storage::TranscriptLine>& lines) {
  auto attempts = referenced_history_attempts(names, lines, account, session_id);
  // Checked before any attempt file is read; exactly kMaxHistoryAttempts is still accepted.
  if (attempts.size() > kMaxHistoryAttempts) return core::fail(std::string(kTooManyHistoryAttempts));
  if (attempts.empty()) return {};
  core::log::debug(kSpeakerPolicyReplayLog, "replaying speaker history", {{"attempts", attempts.size()}});
  // Taken once, so one call judges all its attempts by the same policy object.
  auto policy = speaker_policy_replay();
  for (const auto& [attempt, positions] : attempts) {
    auto inputs = read_attempt_inputs(data_dir, attempt, account, session_id);
    // An attempt whose inputs cannot be had is passed over, and the remaining ones are still
    // replayed.
    if (inputs) replay_attempt(*policy, *inputs, positions, names);
  }
  return {};
}

}  // namespace quorvil::speaker_evidence
