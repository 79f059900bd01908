// One meeting term correction: the spelling heard, the spelling the meeting must show and up to
// eight other written forms of the same term; its stamp over the meeting's files, its checks and
// the spelling rules the correction pass is built from.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/session_vocabulary.h"

namespace quorvil::vocabulary_commands {

struct TermCorrectionRequest {
  std::string session_id;
  std::string original;
  std::string canonical;
  std::vector<std::string> variants;

  friend bool operator==(const TermCorrectionRequest&, const TermCorrectionRequest&) = default;
  static constexpr auto fields() {
    return core::record<TermCorrectionRequest>(
               "TermCorrectionRequest", core::field("sessionId", &TermCorrectionRequest::session_id),
               core::field("original", &TermCorrectionRequest::original),
               core::field("canonical", &TermCorrectionRequest::canonical),
               core::field("variants", &TermCorrectionRequest::variants))
        .deny_unknown_fields()
        .or_sequence();
  }
};

inline constexpr std::size_t kVariantLimit = 8;
inline constexpr std::size_t kUserNoteLimit = 200;

// The eighteen meeting files a stamp covers, in its order.
inline constexpr std::array<std::string_view, 18> kStampedPaths = {
    "session.json",
    "data/transcript.json",
    "data/realtime_transcript.json",
    "data/speaker_names.json",
    "data/correction_notes.json",
    "data/user_correction_notes.json",
    "data/vocabulary.json",
    "data/vocabulary_edits.json",
    "data/summary_document.json",
    "data/summary_preview.json",
    "data/notes.json",
    "data/summary_citations.json",
    "data/summary_speaker_revision.json",
    "data/todos.json",
    "data/all_action_items.json",
    "summary.md",
    "transcript.md",
    "todos.md",
};

// SHA-256 of the request's compact JSON, then of each stamped path's bytes followed by 0x00 for
// a missing file or 0x01, the length (64-bit little-endian) and the bytes; lower-case
// hexadecimal. A file that exists but cannot be read is the error.
storage::StorageResult<std::string> correction_stamp(const storage::StorageRoot& root,
                                                     const TermCorrectionRequest& request);

// True when every spelling is in normal form, the variants are at most eight (none only when
// allowed), each differs from `canonical`, no two are equal ignoring ASCII case, and none that
// differs from `canonical` ignoring case stands in it as a whole word.
bool is_valid_term_correction(const TermCorrectionRequest& request, bool allow_without_variants);

// Whether the whole words of `word` occur in `text` as the notes scan finds them.
bool occurs_as_whole_word(std::string_view word, std::string_view text);
// A note (not a mere change of case) whose original stands in its own corrected spelling.
bool has_self_referencing_note(const std::vector<vocabulary::CorrectionNote>& notes);

// Unicode lower-case equality, nothing trimmed.
bool eq_ignore_case(std::string_view a, std::string_view b);
// The same comparison, named where a rule says "after lower-casing both".
inline bool lower_case_equal(std::string_view a, std::string_view b) { return eq_ignore_case(a, b); }

// The spelling the meeting first had for `spelling`: the first term-list entry spelled so
// (original or term, case ignored) gives its original, or the spelling itself when the entry
// was never respelled; otherwise the notes are followed back from corrected to original.
std::string resolve_original_spelling(const std::vector<vocabulary::SessionTerm>& terms,
                                      const std::vector<vocabulary::CorrectionNote>& notes, std::string_view spelling);

}  // namespace quorvil::vocabulary_commands
