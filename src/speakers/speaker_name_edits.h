// Renaming a meeting's speakers: a batch of edits, one per speaker identity, checked against
// the speaker names the front end showed and applied to data/speaker_names.json, with
// transcript.md and (for a meeting with a summary document) the summary files rendered again
// and all of them published in one step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_read.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"

namespace quorvil::speakers {

inline constexpr std::string_view kSpeakerIdentitiesChanged =
    "Speaker identities changed. Reopen the naming control and try again.";

// One edit: the speaker and its new name; none marks the speaker unknown.
struct SpeakerNameEdit {
  storage::SpeakerIdentity identity;
  std::optional<std::string> name;

  friend bool operator==(const SpeakerNameEdit&, const SpeakerNameEdit&) = default;
};

// Checks the edits against `state` (the one accepted under speaker_storage_lock, whose holder
// calls this) and publishes the changed files: the summary files when the meeting has a
// summary document, data/speaker_names.json, transcript.md, in this order as one step.
// Answers the new state, or the state unchanged when no edit changes a decision (nothing
// written). InvalidPath kSpeakerIdentitiesChanged for another revision or an identity on no
// line or named twice, summary::kInvalidSpeakerName for a refused name, "Speaker revision
// exhausted"; the reads' and the publication's errors.
storage::StorageResult<speaker_evidence::SpeakerState> apply_speaker_name_edits(
    const speaker_evidence::SpeakerState& state, std::uint64_t expected_revision,
    const std::vector<SpeakerNameEdit>& edits, const storage::StorageRoot& root, std::string_view session_id);

// The meeting id checked, its session.json loaded, then apply_speaker_name_edits on the
// meeting's checked speaker state (with_consistent_speaker_state). Blocking.
storage::StorageResult<speaker_evidence::SpeakerState> store_speaker_name_edits(const storage::StorageRoot& root,
                                                                                std::string_view session_id,
                                                                                std::uint64_t expected_revision,
                                                                                const std::vector<SpeakerNameEdit>& edits);

}  // namespace quorvil::speakers

namespace quorvil::core {

// {"identity": {"attemptId", "providerSpeakerId"}, "name": string or null (or absent)}, or
// [identity, name]; the identity also as [attemptId, providerSpeakerId]. Unknown and repeated
// keys are refused, and arrays of another length.
template <>
struct JsonRead<speakers::SpeakerNameEdit> {
  static Result<speakers::SpeakerNameEdit> read(const Json& value);
};

}  // namespace quorvil::core
