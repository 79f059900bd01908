/*
 * Builds a meeting's term list by merging onto the stored one, in turn, the stored model notes,
 * the user's notes and the notes passed in. Each batch is turned into session terms and merged
 * into the same vector, so later batches meet the results of earlier ones. The first failed read
 * returns its error in place of the list.
 */
#include "memory/session_correction_vocabulary.h"

#include <algorithm>

#include "core/unicode_case.h"
#include "memory/account_memory.h"
#include "memory/correction_candidates.h"

namespace quorvil::memory {
namespace {

using vocabulary::SessionTerm;
using vocabulary::SessionTermKind;
using vocabulary::SessionTermSource;

SessionTermKind session_kind(MemoryEntryKind kind) {
  return kind == MemoryEntryKind::Name ? SessionTermKind::Name : SessionTermKind::Term;
}

std::vector<SessionTerm> candidate_terms(const std::vector<vocabulary::CorrectionNote>& notes,
                                         const std::vector<std::string>& remembered) {
  std::vector<SessionTerm> out;
  for (auto& candidate : correction_vocabulary_candidates(notes)) {
    // Worked out before the next statement moves the candidate's term away.
    const bool from_memory = std::ranges::any_of(
        remembered, [&](const std::string& spelling) { return core::equal_ignoring_case(spelling, candidate.entry.term); });
    out.push_back(SessionTerm{std::move(candidate.original), std::move(candidate.entry.term),
                              session_kind(candidate.entry.kind), SessionTermSource::Correction, from_memory});
  }
  return out;
}

std::vector<SessionTerm> user_note_terms(const std::vector<vocabulary::CorrectionNote>& user,
                                         const std::vector<SessionTerm>& current) {
  std::vector<SessionTerm> out;
  for (const auto& note : user) {
    // Normalization serves as a test here: a note with an unusable side is skipped, while an
    // accepted one keeps its own spelling.
    if (!normalize_session_term(note.original) || !normalize_session_term(note.corrected)) continue;
    auto kind = SessionTermKind::Term;
    // A match on either side is enough and the first one found gives the kind: a note "Jon" to
    // "John" becomes a name if the list holds the name "john". Without a match it stays a term.
    auto known = std::ranges::find_if(current, [&](const SessionTerm& entry) {
      return core::equal_ignoring_case(entry.original, note.original) ||
             core::equal_ignoring_case(entry.term, note.corrected);
    });
    if (known != current.end()) kind = known->kind;
    out.push_back(SessionTerm{note.original, note.corrected, kind, SessionTermSource::UserEdit, false});
  }
  return out;
}

// The spellings the run's correction job recorded for these notes; none outside a memory scope.
std::vector<std::string> remembered_spellings(const std::vector<vocabulary::CorrectionNote>& notes) {
  auto context = current_memory_job_context();
  if (!context || !context->collector) return {};
  // Looked up by a digest of the notes, so the spellings belong to exactly this set of notes.
  return context->collector->lookup(vocabulary::correction_notes_digest(notes));
}

}  // namespace

storage::StorageResult<std::vector<SessionTerm>> build_session_correction_vocabulary(
    const storage::StorageRoot& root, std::string_view session_id, const std::vector<vocabulary::CorrectionNote>& notes) {
  auto terms = vocabulary::load_session_vocabulary(root, session_id);
  if (!terms) return std::unexpected(terms.error());
  auto model = vocabulary::load_correction_notes(root, session_id);
  if (!model) return std::unexpected(model.error());
  // No remembered spellings are passed for the stored notes, so these candidates are not marked as
  // coming from memory.
  vocabulary::merge_session_terms(*terms, candidate_terms(*model, {}));
  auto user = vocabulary::load_user_correction_notes(root, session_id);
  if (!user) return std::unexpected(user.error());
  // Follows the model notes so that user notes can take a kind from them; the new terms are
  // complete before the merge changes the list they were matched against.
  vocabulary::merge_session_terms(*terms, user_note_terms(*user, *terms));
  vocabulary::merge_session_terms(*terms, candidate_terms(notes, remembered_spellings(notes)));
  return std::move(*terms);
}

}  // namespace quorvil::memory
