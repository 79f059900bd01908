// A meeting's scored vocabulary, `data/vocabulary_selection.json`, with the fingerprint of the
// transcript and correction notes it was scored from: the reader that learning and the
// meeting's views share, and the fingerprint itself.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "memory/memory_entry.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/session_vocabulary.h"

namespace quorvil::memory {

inline constexpr std::uint64_t kSelectionFileLimit = 131'072;
inline constexpr std::string_view kSelectionTooLarge = "Vocabulary selection exceeds its size limit";
inline constexpr std::string_view kSelectionInvalid = "Invalid vocabulary selection";

struct ScoredTerm {
  std::string original;
  std::string term;
  MemoryEntryKind kind = MemoryEntryKind::Term;
  MemorySource source = MemorySource::Terminology;
  std::optional<MemoryProvenance> provenance;
  int score = 0;  // 0, 20, 50, 80 or 95
  std::optional<std::string> role;
  bool previously_saved = false;
  bool used_from_memory = false;
  std::optional<std::uint64_t> transcript_passages;
  std::optional<std::string> frequency_exemption;
  std::optional<std::string> rejection;
  bool operator==(const ScoredTerm&) const = default;

  // Score 80 or 95 and no rejection.
  bool strong() const { return (score == 80 || score == 95) && !rejection; }
};

struct Selection {
  std::string evidence;
  std::string policy;
  std::vector<ScoredTerm> terms;
  bool operator==(const Selection&) const = default;
};

// The written form: two-space indentation, every key of a term present (absent values null).
std::string selection_to_text(const Selection& selection);
// kSelectionInvalid for anything else than one Selection (object or array of its three values).
core::Result<Selection> parse_vocabulary_selection(std::string_view text);

// Lowercase hex SHA-256 of the compact evidence text: the lines' [id, timestamp, text,
// identity], the lines' [id, speaker], the notes' [original, corrected, vocabulary].
std::string transcript_evidence_fingerprint(const std::vector<storage::TranscriptLine>& lines,
                                            const std::vector<vocabulary::CorrectionNote>& notes);

// The lower-cased spellings of the session terms taken from memory whose two spellings differ.
std::set<std::string> memory_spelling_set(const std::vector<vocabulary::SessionTerm>& terms);

// <meeting>/data/vocabulary_selection.json, marked where it came from memory; none when the
// file is missing or its evidence is no longer the meeting's (`lines`: the transcript with
// display names, as the speaker state gives it). Fails with a message.
core::Result<std::optional<Selection>> load_vocabulary_selection(const storage::StorageRoot& root,
                                                                 std::string_view session_id,
                                                                 const std::vector<storage::TranscriptLine>& lines);

}  // namespace quorvil::memory
