// Which input carried each batch word, the local speaker the roster proves for the
// microphone's words, and per speaker group its local proof and its speech through the system
// output, under the newest source-inference rules.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "attribution/inference_steps.h"

namespace quorvil::attribution {

struct ProofContext {
  ScanContext context;
  std::uint64_t microphone_us = 0;
  bool operator==(const ProofContext&) const = default;
};

struct LocalSpeakerProof {
  ScanContext first_context;
  std::map<std::uint32_t, std::uint32_t> surfaces;  // worker generation to surface
  std::uint64_t covered_until = 0;
  std::uint64_t proven_us = 0;  // the union of the proved words' spans
  std::string name;
  storage::CompatibilityKey compatibility;
  std::vector<storage::SupportingWord> supports;  // at most maximum_proof_words
  std::vector<ProofContext> timing_contexts;      // only when partial evidence is kept
  bool operator==(const LocalSpeakerProof&) const = default;
};

struct SourceInference {
  std::map<std::uint64_t, std::string> word_names;  // word ordinal to the proved self name
  std::map<storage::SpeakerIdentity, LocalSpeakerProof, IdentityBefore> local_proofs;
  std::map<storage::SpeakerIdentity, std::uint64_t, IdentityBefore> loopback_us;
  bool operator==(const SourceInference&) const = default;
};

// The profile is there, was recorded by this reader's selectors and locale, has one entry per
// span in each of its lists and source facts on at least one span.
bool source_profile_qualifies(const ArchiveClockEvidence& evidence, const summary::SourceInferenceRules& rules);

// Fails only with resolver_resource_limit; evidence without a usable profile gives empty maps.
Inferred<SourceInference> infer_speaker_sources(const ArchiveClockEvidence& evidence, bool independent_local_identity,
                                                bool preserve_partial_evidence);
// The same under the caller's budget (its rules' maximum_work for the call above).
Inferred<SourceInference> infer_speaker_sources(const ArchiveClockEvidence& evidence, bool independent_local_identity,
                                                bool preserve_partial_evidence, WorkBudget& budget);

// The stored compatibility key of a proof's environment (no clock paths yet).
storage::CompatibilityKey proof_compatibility_key(const ClockEvidenceBundle& profile, const ScanContext& context,
                                                  std::string_view codec_path);

}  // namespace quorvil::attribution
