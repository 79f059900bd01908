// What confirming a term correction would touch in one meeting, computed before anything is
// changed: for each further spelling, how often it stands in the transcript and in the summary,
// which further spellings the meeting's own correction notes suggest, and the stamp the apply
// takes back to refuse a meeting that changed in between.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "sessions/session_manager.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary_commands/term_correction_request.h"

namespace quorvil::vocabulary_commands {

inline constexpr std::size_t kSuggestedVariantLimit = 8;

struct VariantOccurrences {
  std::string term;
  std::uint64_t transcript_count = 0;
  std::uint64_t summary_count = 0;
  bool operator==(const VariantOccurrences&) const = default;
};

struct MemoryCorrectionPreview {
  std::string stamp;
  std::vector<VariantOccurrences> variants;
  std::vector<std::string> suggested_variants;
};

// What the counts are taken from, prepared once per preview: each transcript line as stored and
// with the merged notes applied, the stored summary body without the participant line under a
// participants heading, and the summary as the meeting shows it (empty without one).
struct CorrectionCountingInputs {
  std::vector<std::string_view> lines;
  std::vector<std::string> corrected_lines;
  std::vector<std::string> lowered_lines;  // ASCII letters lower-cased, for the quick look
  std::vector<std::string> lowered_corrected_lines;
  std::string body;
  std::string_view shown_summary;
};
CorrectionCountingInputs correction_counting_inputs(const speaker_evidence::SpeakerState& snapshot,
                                                    const std::vector<vocabulary::CorrectionNote>& merged,
                                                    std::string_view summary_body);

// The summary body with the first non-blank line under each participants heading (of any
// built-in language) left out, its line end kept.
std::string summary_body_without_participant_lines(std::string_view body);

// (transcript count, summary count): the places a correction of `spelling` to `canonical`
// would change. A transcript line counts the larger of its stored and its corrected text; the
// summary adds the body's places and the participant names the correction respells.
std::pair<std::uint64_t, std::uint64_t> count_spelling_occurrences(std::string_view spelling, std::string_view canonical,
                                                                   const CorrectionCountingInputs& inputs);

// The corrected spellings of the notes (in order) that start from the request's original
// (Unicode case ignored), are neither the canonical nor a requested spelling and occur in the
// meeting; at most eight, repeats kept.
std::vector<std::string> suggest_correction_variants(const TermCorrectionRequest& request,
                                                     const std::vector<vocabulary::CorrectionNote>& merged,
                                                     const CorrectionCountingInputs& inputs);

// The stored summary body as one text, reference pieces as their tags; none without a summary
// document.
storage::StorageResult<std::optional<std::string>> summary_body_reference_text(const storage::StorageRoot& root,
                                                                                std::string_view session_id);

// The preview below the command's guards, for a meeting loaded with its speaker check and with
// the session-data lock still held. Refusals are InvalidPath with the memory code.
storage::StorageResult<MemoryCorrectionPreview> build_memory_correction_preview(
    const storage::StorageRoot& root, const TermCorrectionRequest& request, const speaker_evidence::SpeakerState& snapshot);

core::Json memory_correction_preview_json(const MemoryCorrectionPreview& preview);

// `preview_memory_correction`: the preview's JSON or one memory error code.
core::Task<core::Result<core::Json>> preview_memory_correction(std::int64_t expected_user_id,
                                                               TermCorrectionRequest request,
                                                               sessions::SessionManagerState& state);

}  // namespace quorvil::vocabulary_commands
