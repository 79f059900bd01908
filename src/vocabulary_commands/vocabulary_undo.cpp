// The term-list steps of a vocabulary change and the undo of the meeting's last change.
#include <algorithm>
#include <filesystem>

#include "memory/session_correction_vocabulary.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary_commands/meeting_files.h"
#include "vocabulary_commands/projection_check.h"
#include "vocabulary_commands/vocabulary_change.h"

namespace quorvil::vocabulary_commands {

namespace undo_steps {

namespace fs = std::filesystem;
using meeting_vocabulary::VocabularyEdits;
using meeting_vocabulary::VocabularyKindUndo;

// Only pairs the target path with its new content; nothing is written until the replacement is
// published.
FileReplacement term_list_replacement(const fs::path& folder, const std::vector<vocabulary::SessionTerm>& terms) {
  return {folder / fs::path("data/vocabulary.json"), vocabulary::session_vocabulary_json(terms)};
}

// The term list as the kind change left it, back to its entry before the change.
storage::StorageResult<FileReplacement> reverse_kind_change(const storage::StorageRoot& root, std::string_view session_id,
                                                            const fs::path& folder, const VocabularyKindUndo& change) {
  auto terms = QV_TRY(vocabulary::load_session_vocabulary(root, session_id));
  // The entry must still have the spelling, term and kind the change gave it. If one of them
  // differs by now, the undo is stale and fails rather than overwrite a later change.
  auto entry = std::ranges::find_if(terms, [&](const vocabulary::SessionTerm& t) {
    return t.original == change.original && t.term == change.term && t.kind == change.applied;
  });
  if (entry == terms.end()) return std::unexpected(memory_code_error(kStaleCorrection));
  // A previous entry means the change altered an existing one, which is restored whole. Without
  // one the change had added the entry, so it is erased.
  if (change.previous) {
    *entry = *change.previous;
  } else {
    terms.erase(entry);
  }
  return term_list_replacement(folder, terms);
}

}  // namespace undo_steps

// Records what reverse_kind_change needs later, so it has to run before the new term list is
// written. The lookup ignores the kind, as that is what is about to change: for a Name entry about
// to become Term, the applied kind is Term and the previous entry is the one with Name. With no
// such entry, previous stays empty.
storage::StorageResult<meeting_vocabulary::VocabularyKindUndo> snapshot_kind_change(const storage::StorageRoot& root,
                                                                std::string_view session_id, const std::string& original,
                                                                const std::string& term, vocabulary::SessionTermKind kind) {
  using namespace undo_steps;
  const auto terms = QV_TRY(vocabulary::load_session_vocabulary(root, session_id));
  VocabularyKindUndo change{original, term, kind, std::nullopt};
  auto found = std::ranges::find_if(terms, [&](const vocabulary::SessionTerm& t) { return t.original == original && t.term == term; });
  if (found != terms.end()) change.previous = *found;
  return change;
}

// Merges the addition into a list rebuilt from the meeting's correction notes, and returns the
// whole file's new content rather than a patch.
storage::StorageResult<FileReplacement> upsert_session_term(const storage::StorageRoot& root, std::string_view session_id,
                                                            const vocabulary::SessionTerm& addition) {
  using namespace undo_steps;
  const auto folder = QV_TRY(meeting_folder(root, session_id));
  const auto notes = QV_TRY(vocabulary::load_merged_correction_notes(root, session_id));
  auto terms = QV_TRY(memory::build_session_correction_vocabulary(root, session_id, notes));
  vocabulary::merge_session_terms(terms, {addition});
  return term_list_replacement(folder, terms);
}

// Builds a plan that puts the meeting back to before its last change, and writes nothing itself.
// The edits are taken by value because their parts are moved into the plan.
storage::StorageResult<VocabularyChangePlan> undo_session_vocabulary_change(const storage::StorageRoot& root,
                                                                            std::string_view session_id,
                                                                            const std::string& token,
                                                                            meeting_vocabulary::VocabularyEdits edits,
                                                                            const MeetingSnapshot& snapshot) {
  using namespace undo_steps;
  auto current = meeting_vocabulary::current_undo_token(edits);
  if (!current) return std::unexpected(storage::SessionStorageError::json(current.error().message));
  // No undo on record and a token for some other change are answered alike, as a stale correction.
  if (!*current || **current != token) return std::unexpected(memory_code_error(kStaleCorrection));
  const auto folder = QV_TRY(meeting_folder(root, session_id));
  // Taken out first, since the next steps move the rest of the edits into the plan.
  auto undo = std::move(*edits.undo);
  VocabularyChangePlan plan;
  plan.edits = std::move(edits);
  // Moving from an optional leaves it engaged, so without the reset the plan would carry an
  // emptied undo.
  plan.edits.undo.reset();
  plan.edits.drafts = std::move(undo.drafts);
  plan.edits.removed = std::move(undo.removed);
  // Terms the undone change had added join the restored removed list: with A removed before and B
  // added by the change, the list becomes A, B.
  plan.edits.removed.insert(plan.edits.removed.end(), undo.added.begin(), undo.added.end());
  plan.edits.groups = std::move(undo.groups);
  // Kept as it is when the undo holds no earlier projection.
  if (undo.spelling_projection) plan.edits.spelling_projection = std::move(undo.spelling_projection);
  if (undo.projections) {
    // Whole earlier file contents are put back below, so the check comes first and its failure
    // ends the undo before a file is planned.
    QV_TRY(check_projection_current(root, session_id, snapshot.transcript, *undo.projections));
    for (const auto& file : undo.projections->files) {
      // A file the change created stays: the publication replaces files, it never deletes one.
      if (file.before) plan.files.push_back({folder / fs::path(file.path), *file.before});
    }
  }
  if (undo.kind_change) {
    plan.term_list.push_back(QV_TRY(reverse_kind_change(root, session_id, folder, *undo.kind_change)));
  }
  // The publication compares this token with the memory's own and answers an edit conflict if the
  // memory has changed since.
  if (undo.library_undo) plan.memory = UndoMemoryChange{*undo.library_undo};
  return plan;
}

}  // namespace quorvil::vocabulary_commands
