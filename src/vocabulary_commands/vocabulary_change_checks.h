// The checks a change of a meeting's vocabulary passes against the panel's rows: the row a
// change names, the collision of a new spelling with another term, where an addition lands,
// and which drafts a review confirms. The errors are memory codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "meeting_vocabulary/vocabulary_edits.h"
#include "vocabulary_commands/meeting_memory_view.h"
#include "vocabulary_commands/projection_check.h"

namespace quorvil::vocabulary_commands {

inline constexpr std::string_view kMergeConflict = "memory:vocabulary_merge_conflict";

// The first row with this original and this spelling in force (bytes compared), else
// kStaleCorrection.
core::Result<const MemoryViewEntry*> find_view_entry(const std::vector<MemoryViewEntry>& rows, std::string_view original,
                                                     std::string_view expected_term);

// kMergeConflict when a row of another original spells `term` the same (Unicode case ignored),
// unless it is the same bytes, the change has no aliases, the row waits for no review, has this
// kind and its memory entry no aliases.
core::Status check_term_merge_conflict(const std::vector<MemoryViewEntry>& rows, std::string_view original,
                                       std::string_view term, memory::MemoryEntryKind kind, bool with_aliases);

struct TermAddition {
  std::optional<MemoryViewEntry> row;  // the row the addition lands on
  std::string original;
  std::string previous;
  std::string term;
  vocabulary::SessionTermKind kind = vocabulary::SessionTermKind::Term;
  bool from_memory = false;
};
// Where a term added with `original` (none: the term itself) lands among the rows; the spellings
// must already be normalised, a new term needs fewer than 200 rows.
core::Result<TermAddition> plan_term_addition(const std::vector<MemoryViewEntry>& rows, const std::string& term,
                                              const std::optional<std::string>& original, vocabulary::SessionTermKind kind);

// The originals of the drafts, in their order, whose three spellings are one and named in `terms`.
std::vector<std::string> select_reviewable_terms(const std::vector<meeting_vocabulary::VocabularyDraft>& drafts,
                                                 const std::vector<std::string>& terms);

}  // namespace quorvil::vocabulary_commands
