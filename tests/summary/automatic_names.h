// An automatic speaker decision that counts under the built-in batch-model policy, for tests
// that change one thing about it at a time.
#pragma once

#include <string>

#include "capture/meeting_observation.h"
#include "storage/speaker_assignments.h"
#include "summary/attribution_policies.h"

namespace quorvil::summary::testing {

// Builds an automatic provenance whose parts agree with each other, so a test can change one field
// of its own copy and know what made the result differ. The attempt id in the binding and the
// identity in the assignment come from one constant. The policy digest, selector set, locale and
// word unit are taken from shared definitions, so they follow those when they change.
inline const storage::SpeakerIdentity kAutomaticIdentity{"6f1c2a9e-3b7d-4c1e-9a2f-0d5e8b7c6a41", "speaker_0"};

inline storage::AutomaticProvenance current_automatic_provenance(std::string name = "Dana Li") {
  storage::AutomaticProvenance provenance;
  provenance.evidence_verified = true;
  storage::EvidenceBinding& binding = provenance.binding;
  binding.attempt_id = kAutomaticIdentity.attempt_id;
  binding.account_id = 7;
  binding.session_id = "meeting-1";
  binding.capture_run_id = "0b6c1d8e-2f4a-4b9c-8d7e-1a2b3c4d5e6f";
  binding.recording_generation = 1;
  binding.sample_rate = 48000;
  binding.channels = 1;
  // At 48,000 frames a second, 480,000 mono frames are ten seconds of audio.
  binding.frames = 480000;
  // A SHA-256 in hex has 64 characters; the three digests use different fill characters, so no two
  // are equal.
  binding.pcm_sha256 = std::string(64, 'a');
  binding.journal_sha256 = std::string(64, 'B');
  binding.words_sha256 = std::string(64, '0');
  storage::AutomaticAssignment& assignment = provenance.assignment;
  assignment.identity = kAutomaticIdentity;
  assignment.name = std::move(name);
  assignment.policy_id = "teams-batch-model-v2";
  // Looked up under the same id as the line above and dereferenced at once, so the id must be one
  // the function knows.
  assignment.policy_digest = *batch_model_policy_digest("teams-batch-model-v2");
  assignment.compatibility = storage::CompatibilityKey{storage::AppPlatform::Windows,
                                              storage::AppBuild{storage::AppBuild::Kind::WindowsFileVersion, {}, {}, {1, 2, 3, 4}},
                                              std::string(capture::kSelectorSetIdentifier),
                                              storage::TeamsLayout::Gallery,
                                              std::string(kSelectorLocale),
                                              storage::CaptureSource::Mix,
                                              std::string(kWordUnit),
                                              {storage::ClockPath::Callback, storage::ClockPath::Resampled}};
  assignment.basis = storage::AssignmentBasis::TeamsBatchModelV1;
  return provenance;
}

}  // namespace quorvil::summary::testing
