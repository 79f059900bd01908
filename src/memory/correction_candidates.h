// Names and terms worth remembering, taken from correction notes: a note that corrects a name
// or a subject term yields its corrected spelling with the spelling that stood in the text;
// ordinary words, numbers and dates yield nothing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory/memory_entry.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::memory {

struct CorrectionVocabularyCandidate {
  std::string original;  // as it stood in the text
  MemoryEntry entry;     // no provenance
  bool operator==(const CorrectionVocabularyCandidate&) const = default;
};

// The words that differ between two texts of the same word count (at most two positions), when
// the corrected word reads like a spelling change of a name or term: each with an entry of kind
// term and source user_edit. Texts over 100,000 bytes give nothing.
std::vector<std::pair<std::string, MemoryEntry>> word_spelling_changes(std::string_view original,
                                                                       std::string_view corrected);

// One candidate per lower-cased term, in note order, each with the original a note gives it.
std::vector<CorrectionVocabularyCandidate> correction_vocabulary_candidates(
    const std::vector<vocabulary::CorrectionNote>& notes);

}  // namespace quorvil::memory
