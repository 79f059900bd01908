/*
 * Works out what a meeting's files become when a term is taken out of its vocabulary.
 * removal_pairs first lists which spellings had been turned into which, and these pairs drive the
 * rest: whether recorded earlier contents can come back, which spellings get a note that keeps
 * them, and what is listed as removed. The replacements and the changed edits are answered side by
 * side, with nothing written here. The undo steps come last because they need the finished edits
 * and replacements.
 */
#include "vocabulary_commands/term_removal.h"

#include <algorithm>
#include <span>

#include "core/sha256.h"
#include "core/unicode_case.h"
#include "todos/meeting_markdown.h"
#include "vocabulary_commands/meeting_files.h"
#include "vocabulary_commands/preview_completion.h"

namespace quorvil::vocabulary_commands {

namespace {

namespace fs = std::filesystem;
using meeting_vocabulary::SpellingPair;
using vocabulary::CorrectionNote;

// A pair is the source spelling first, then what it was shown as. For original "Jon", previous
// "John" and a note "Jhon" to "John", the pairs are Jon/John and Jhon/John. When previous equals
// the original, only aliases can add pairs.
std::vector<SpellingPair> removal_pairs(const vocabulary::SessionTerm& term, const std::string& previous,
                                        const std::vector<CorrectionNote>& notes,
                                        const meeting_vocabulary::VocabularyEdits& edits) {
  std::vector<SpellingPair> pairs;
  if (previous != term.original) {
    pairs.push_back({term.original, previous});
    for (const auto& note : notes) {
      if (lower_case_equal(note.corrected, previous) && !lower_case_equal(note.original, term.original) &&
          note.original != note.corrected) {
        pairs.push_back({note.original, previous});
      }
    }
  }
  auto group = std::ranges::find(edits.groups, term.original, &meeting_vocabulary::SessionAliasGroup::original);
  if (group != edits.groups.end() && group->entry.provenance) {
    // An alias contributes the source of the first note that leads exactly to its term; an alias
    // without such a note is skipped.
    for (const auto& alias : group->entry.provenance->aliases) {
      auto note = std::ranges::find_if(
          notes, [&](const CorrectionNote& n) { return n.corrected == alias.term && n.original != n.corrected; });
      if (note != notes.end()) pairs.push_back({note->original, alias.term});
    }
  }
  return pairs;
}

// The projection may cover fewer spellings than the pairs, but not one outside them, or restoring
// would also undo another correction. Sources match ignoring case, targets exactly. Empty lists
// are refused up front because all_of is true for an empty range.
bool projection_is_for(const meeting_vocabulary::SpellingProjection& projection, const std::vector<SpellingPair>& pairs) {
  if (pairs.empty() || projection.spellings.empty()) return false;
  return std::ranges::all_of(projection.spellings, [&](const SpellingPair& projected) {
    return std::ranges::any_of(pairs, [&](const SpellingPair& p) { return lower_case_equal(projected[0], p[0]) && projected[1] == p[1]; });
  });
}

// Each group whose projected files are all still as the projection wrote them gets its earlier
// contents back.
storage::StorageStatus restore_groups(const fs::path& folder, const meeting_vocabulary::SpellingProjection& projection,
                                      std::vector<FileReplacement>& out) {
  const std::span<const std::string_view> groups[] = {kSummaryGroup, kTodoGroup, kActionItemGroup};
  for (const auto group : groups) {
    std::vector<const meeting_vocabulary::ProjectionUndoFile*> files;
    for (const auto& file : projection.files) {
      if (std::ranges::find(group, file.path) != group.end()) files.push_back(&file);
    }
    // A group is restored whole or not at all: one file that is missing, unreadable or has a
    // different digest keeps its entire group as it is. That way later edits are not overwritten
    // and related files stay in step.
    const bool untouched = !files.empty() && std::ranges::all_of(files, [&](const auto* file) {
      auto content = read_meeting_file(folder, file->path);
      return content && *content && core::sha256_hex(**content) == file->expected;
    });
    if (!untouched) continue;
    for (const auto* file : files) {
      // A file with no recorded earlier content gets no replacement, though it still had to match
      // for the group to qualify.
      if (file->before) out.push_back({folder / fs::path(file->path), *file->before});
    }
  }
  return {};
}

}  // namespace

storage::StorageResult<MeetingRewrite> rewrite_meeting_artifacts(const storage::StorageRoot& root,
                                                                 std::string_view session_id,
                                                                 const vocabulary::SessionTerm& term,
                                                                 const std::string& previous,
                                                                 const MeetingSnapshot& snapshot) {
  const auto folder = QV_TRY(meeting_folder(root, session_id));
  MeetingRewrite rewrite;
  rewrite.edits = QV_TRY(meeting_vocabulary::load_vocabulary_edits(root, session_id));
  // This copy must be taken before the edits change, since the undo is recorded against it below.
  const auto before = rewrite.edits;
  auto notes = QV_TRY(vocabulary::load_user_correction_notes(root, session_id));
  const auto pairs = removal_pairs(term, previous, notes, rewrite.edits);
  auto& out = rewrite.replacements;
  if (const auto& projection = rewrite.edits.spelling_projection; projection && projection_is_for(*projection, pairs)) {
    QV_TRY(restore_groups(folder, *projection, out));
  }

  notes = QV_TRY(vocabulary::load_user_correction_notes(root, session_id));
  auto terms = QV_TRY(vocabulary::load_session_vocabulary(root, session_id));
  // Each source spelling ends up with exactly one note, mapping it to itself: "Jon" to "John"
  // becomes "Jon" to "Jon". Erasing first also clears case variants and keeps a repeated pair from
  // adding a second note.
  for (const auto& [kept, _] : pairs) {
    std::erase_if(notes, [&](const CorrectionNote& n) { return eq_ignore_case(n.original, kept); });
    notes.push_back(vocabulary::new_user_spelling_note(kept, kept));
    auto entry = std::ranges::find_if(terms, [&](const vocabulary::SessionTerm& t) { return lower_case_equal(t.original, kept); });
    // The first term entry with this original stays in the list, but shows its original spelling
    // again and counts as a user edit.
    if (entry != terms.end()) {
      entry->term = kept;
      entry->source = vocabulary::SessionTermSource::UserEdit;
    }
  }
  // Checked after the loop, because a pair whose source had no note adds one and can push the list
  // past 200.
  if (notes.size() > kUserNoteLimit) return std::unexpected(memory_code_error(kInvalidCorrection));
  auto model = QV_TRY(vocabulary::load_correction_notes(root, session_id));
  const auto merged = vocabulary::merge_correction_notes(model, notes);
  out.push_back({folder / "data" / "user_correction_notes.json", QV_TRY(vocabulary::serialize_correction_notes(notes))});
  out.push_back({folder / "data" / "vocabulary.json", vocabulary::session_vocabulary_json(terms)});
  // Rendered with the merged notes, so the notes just added that keep a spelling take part in the
  // new transcript.
  out.push_back({folder / "transcript.md", todos::render_transcript_markdown(snapshot.state.lines, merged)});
  if (auto preview = QV_TRY(complete_summary_preview(root, session_id))) {
    out.push_back({folder / fs::path(kSummaryPreviewPath), std::move(*preview)});
  }

  auto& removed = rewrite.edits.removed;
  removed.insert(removed.end(), {term.original, previous, term.term});
  for (const auto& pair : pairs) removed.push_back(pair[0]);
  // Sorting comes first because std::unique only drops neighbouring duplicates, and the same
  // spelling can arrive as original, previous, term and pair source.
  std::ranges::sort(removed);
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  std::erase_if(rewrite.edits.drafts, [&](const auto& d) { return d.original == term.original; });
  auto recorded = meeting_vocabulary::record_vocabulary_undo(rewrite.edits, before, std::nullopt);
  if (!recorded) return std::unexpected(storage::SessionStorageError::json(recorded.error().message));
  // Runs after the last replacement is added, since the undo is recorded for the whole list.
  if (!out.empty()) QV_TRY(record_projection_undo(folder, session_id, root, snapshot.transcript, out, rewrite.edits));
  return rewrite;
}

}  // namespace quorvil::vocabulary_commands
