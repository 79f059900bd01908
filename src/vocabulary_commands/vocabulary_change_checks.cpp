/*
 * Decides where a vocabulary change lands by comparing spellings with the rows it is given,
 * without reading or writing any file. Exact bytes identify a row the caller already saw, while
 * looser comparisons that ignore case find collisions and the landing row of an addition.
 * plan_term_addition reuses check_term_merge_conflict for the one row that already spells the new
 * term.
 */
#include "vocabulary_commands/vocabulary_change_checks.h"

#include <algorithm>

#include "core/text.h"
#include "core/unicode_case.h"
#include "memory/account_memory.h"

namespace quorvil::vocabulary_commands {

namespace {

core::Error change_refusal(std::string_view code) { return core::Error{std::string(code), {}}; }

bool has_aliases(const MemoryViewEntry& row) { return row.entry.provenance && !row.entry.provenance->aliases.empty(); }

// The row shows a spelling other than the one first recorded for it.
bool respelt(const MemoryViewEntry& row) { return row.original != row.entry.term; }

bool normal_spelling(const std::string& text) {
  auto normal = memory::normalize_session_term(text);
  return normal && *normal == text;
}

memory::MemoryEntryKind addition_entry_kind(vocabulary::SessionTermKind kind) {
  return kind == vocabulary::SessionTermKind::Name ? memory::MemoryEntryKind::Name : memory::MemoryEntryKind::Term;
}

}  // namespace

// The pointer refers into `rows` and is valid only while that vector lives unchanged.
core::Result<const MemoryViewEntry*> find_view_entry(const std::vector<MemoryViewEntry>& rows, std::string_view original,
                                                     std::string_view expected_term) {
  auto found = std::ranges::find_if(rows, [&](const MemoryViewEntry& row) {
    return row.original == original && row.entry.term == expected_term;
  });
  if (found == rows.end()) return std::unexpected(change_refusal(kStaleCorrection));
  return &*found;
}

core::Status check_term_merge_conflict(const std::vector<MemoryViewEntry>& rows, std::string_view original,
                                       std::string_view term, memory::MemoryEntryKind kind, bool with_aliases) {
  const std::string lower = core::to_lower_unicode(term);
  for (const auto& row : rows) {
    // A row never collides with itself, so "Kestrel" may become "KESTREL" on its own row; the same
    // change is refused when a row of another original shows "Kestrel", as the bytes differ.
    if (row.original == original || core::to_lower_unicode(row.entry.term) != lower) continue;
    const bool harmless = row.entry.term == term && !with_aliases && !row.pending && row.entry.kind == kind && !has_aliases(row);
    if (!harmless) return std::unexpected(change_refusal(kMergeConflict));
  }
  return {};
}

// Looks for a row by original first and by term second, then settles which original and previous
// spelling the addition carries.
core::Result<TermAddition> plan_term_addition(const std::vector<MemoryViewEntry>& rows, const std::string& term,
                                              const std::optional<std::string>& given_original,
                                              vocabulary::SessionTermKind kind) {
  std::string original = given_original.value_or(term);
  if (!normal_spelling(term) || !normal_spelling(original)) return std::unexpected(change_refusal(kInvalidCorrection));
  const std::string lower_term = core::to_lower_unicode(term);
  const std::string ascii_original = core::to_lower_ascii(original);
  const auto by_term = std::ranges::find_if(rows, [&](const MemoryViewEntry& r) { return core::to_lower_unicode(r.entry.term) == lower_term; });
  auto by_original = std::ranges::find_if(rows, [&](const MemoryViewEntry& r) {
    // Only ASCII case is ignored here, whereas by_term ignores Unicode case. Adding "évora" beside
    // a row "Évora" therefore misses here and is found by term.
    return core::to_lower_ascii(r.original) == ascii_original || core::to_lower_ascii(r.previous) == ascii_original ||
           core::to_lower_ascii(r.entry.term) == ascii_original;
  });
  if (by_original == rows.end() && by_term != rows.end() && (original == term || !respelt(*by_term))) by_original = by_term;
  const MemoryViewEntry* row = by_original == rows.end() ? nullptr : &*by_original;
  // The limit applies only when a new row is needed, so a full list still accepts additions that
  // land on an existing row.
  if (!row && rows.size() >= vocabulary::kSessionTermLimit) return std::unexpected(change_refusal(kInvalidCorrection));
  // The row's original wins unless the row was never respelt and the caller named a different
  // original. Adding "Kestrel" for "Kestrl" on a plain "Kestrel" row keeps "Kestrl", and previous
  // below becomes "Kestrl" too.
  if (row && !(row->original == row->entry.term && original != term)) original = row->original;
  if (by_term != rows.end() && respelt(*by_term)) {
    // Only the row that already spells this term is checked, and it passes at once when the
    // addition landed on its original.
    QV_TRY(check_term_merge_conflict({*by_term}, original, term, addition_entry_kind(kind), false));
  }
  TermAddition addition;
  if (row) addition.row = *row;
  addition.previous = row && row->original == original ? row->previous : original;
  addition.original = std::move(original);
  addition.term = term;
  addition.kind = kind;
  addition.from_memory = row && row->from_memory;
  return addition;
}

std::vector<std::string> select_reviewable_terms(const std::vector<meeting_vocabulary::VocabularyDraft>& drafts,
                                                 const std::vector<std::string>& terms) {
  std::vector<std::string> originals;
  for (const auto& draft : drafts) {
    // A draft that respells something is skipped even when its term is named: {"Kestrl", "Kestrl",
    // "Kestrel"} stays, while three times "Kestrel" qualifies.
    if (draft.original != draft.previous || draft.previous != draft.term) continue;
    if (std::ranges::find(terms, draft.term) != terms.end()) originals.push_back(draft.original);
  }
  return originals;
}

}  // namespace quorvil::vocabulary_commands
