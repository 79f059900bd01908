// What a meeting's final request carries to the reading of its vocabulary scores: the
// fingerprints of the evidence (transcript and correction notes) and of the scoring
// instructions, and copies of what the model was shown.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory_entry.h"
#include "storage/speaker_names.h"
#include "storage/transcript_line.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::meeting_vocabulary {

inline constexpr std::string_view kScoringPromptName = "memory-vocabulary-scoring.md";

struct VocabularyScoringContext {
  std::string evidence;  // transcript_evidence_fingerprint of `transcript` and `correction_notes`
  std::string policy;    // SHA-256 of the scoring instructions as sent
  std::string session_id;
  std::vector<storage::TranscriptLine> transcript;  // with the speakers' display names
  std::vector<vocabulary::CorrectionNote> correction_notes;  // the model's notes of the meeting
  std::vector<memory::MemoryEntry> memory_entries;
  std::set<std::string> verified_speakers;
  std::set<std::string> shown_spellings;  // lower-cased
  std::int64_t account_id = 0;
};

// The scoring instructions, filled with no values; none when the document cannot be loaded.
std::optional<std::string> vocabulary_scoring_request_text();
// Lower-case hex SHA-256 of those instructions, or none.
std::optional<std::string> vocabulary_scoring_policy();

// None when there is no policy; both name sets start empty.
std::optional<VocabularyScoringContext> new_vocabulary_scoring_context(
    std::int64_t account_id, std::string session_id, std::vector<storage::TranscriptLine> lines,
    std::vector<vocabulary::CorrectionNote> notes, std::vector<memory::MemoryEntry> entries);

// The names the user gave, or the automatic names the meeting's evidence confirmed, of the
// speakers that speak on at least one line.
std::set<std::string> verified_speaker_names(const storage::SpeakerNames& names,
                                             const std::vector<storage::TranscriptLine>& lines);

}  // namespace quorvil::meeting_vocabulary
