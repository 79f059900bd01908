// Committing a whole-meeting transcription attempt: the attempt as the commit sees it, what
// the commit answers, and the store step that writes the meeting's files under
// speaker_storage_lock (the speaker names, the transcript and the summary with the new names
// published as one step; then the detected language, the attempt's word cache and
// transcript.md).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "attribution/speaker_attribution.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/batch_speaker_namer.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/batch_attempt.h"
#include "storage/batch_attempt_record.h"
#include "storage/speaker_names.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"

namespace quorvil::sessions {

inline constexpr std::string_view kBatchMismatchedIdentity = "Batch result has mismatched speaker identity";
inline constexpr std::string_view kChangedEvidenceNeedsNewAttempt = "Changed transcript evidence requires a new attempt";
inline constexpr std::string_view kBatchOriginUnavailable = "Batch origin unavailable";

// Where the attempt was recorded: an Account root, the meeting folder and its id.
struct BatchAttemptOrigin {
  storage::StorageRoot root;
  std::filesystem::path session_dir;
  std::string session_id;
};

// A finished attempt, handed to the commit read only.
struct FinishedBatchAttempt {
  storage::BatchAttemptRecord record;
  std::optional<BatchAttemptOrigin> origin;
  std::uint64_t base_speaker_revision = 0;  // the speaker names revision when it began
  bool allows_automatic_naming = false;
  std::optional<std::string> batch_words;  // the text of data/batch_words.json
  std::optional<std::string> asr_language;  // the language the speech service detected
  bool clears_failures = false;            // remove data/batch_failures.json once committed
  // The archive clock's evidence for the attempt's words, which automatic naming rests on.
  std::optional<speaker_evidence::ArchiveClockEvidence> clock_evidence;
  // The engine's own attribution of a succeeded attempt; kept here only, never in the attempt
  // file.
  std::optional<attribution::SpeakerAttribution> own_attribution;

  // The own attribution's names with their binding; none without one or when it abstained.
  std::optional<speaker_evidence::NamingResult> own_naming() const;

  // What later work remembers of the committed attempt.
  storage::BatchAttemptRef ref() const;
};

struct BatchCommitRecord {
  std::string session_id;
  std::vector<storage::TranscriptLine> lines;  // with the speakers' display names
  storage::SpeakerNames names;
  std::optional<std::vector<summary::MeetingNote>> notes;
  std::vector<summary::SummaryCitationItem> citations;
  // The published summary was made from another transcript than the committed one.
  bool summary_evidence_changed = false;
  bool transcript_markdown_refreshed = false;
};

struct BatchCommitOutcome {
  enum class Kind { Committed, NoOrigin, Superseded, SpeakerStateChanged };
  Kind kind = Kind::Superseded;
  std::optional<BatchCommitRecord> record;  // Committed
  std::optional<BatchAttemptOrigin> origin;
  std::string attempt_id;
  bool was_active = false;

  bool committed() const { return kind == Kind::Committed; }
};

// Writes the committed lines under the speaker state read at the commit's start; none (and
// nothing written) when the speaker names moved since then or since the attempt began. With
// `live_fallback` the lines are the live transcript and the attempt checks are off. The
// automatic names, when given, are merged into the speaker names only when the checks are on
// and their binding names this attempt, account and meeting. The caller holds
// speaker_storage_lock.
storage::StorageResult<std::optional<BatchCommitRecord>> store_batch_commit(
    const storage::StorageRoot& root, std::string_view session_id, const FinishedBatchAttempt& attempt,
    const std::vector<storage::TranscriptLine>& lines, const speaker_evidence::SpeakerState& expected, bool live_fallback,
    const std::optional<speaker_evidence::NamingResult>& automatic = std::nullopt);

}  // namespace quorvil::sessions
