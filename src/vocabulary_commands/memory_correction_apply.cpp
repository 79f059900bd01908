/*
 * Turns a previewed correction into new file contents held in memory, teaches the account memory
 * the settled spelling, and publishes the files last. The stamp checks, the correction pass, the
 * entry kind and the folder lookup all come before the memory update, so a refusal from one of
 * them leaves the memory unchanged. After that update no error is returned: the publication's
 * result travels beside the new memory snapshot.
 */
#include "vocabulary_commands/memory_correction_apply.h"

#include <algorithm>

#include "memory/meeting_record.h"
#include "memory/memory_correction.h"
#include "storage/file_replace.h"
#include "vocabulary/session_vocabulary.h"
#include "vocabulary_commands/meeting_files.h"

namespace quorvil::vocabulary_commands {

namespace {

memory::MemoryEntryKind correction_entry_kind(vocabulary::SessionTermKind kind) {
  return kind == vocabulary::SessionTermKind::Name ? memory::MemoryEntryKind::Name : memory::MemoryEntryKind::Term;
}

storage::StorageStatus check_correction_stamp(const storage::StorageRoot& root, const TermCorrectionRequest& request,
                                   const std::string& stamp) {
  if (QV_TRY(correction_stamp(root, request)) != stamp) return std::unexpected(memory_code_error(kStaleCorrection));
  return {};
}

}  // namespace

storage::StorageResult<memory::MemoryEntryKind> correction_term_kind(const storage::StorageRoot& root,
                                                                     const TermCorrectionRequest& request) {
  const auto edits = QV_TRY(meeting_vocabulary::load_vocabulary_edits(root, request.session_id));
  for (const auto& draft : edits.drafts) {
    if (draft.term == request.canonical) return correction_entry_kind(draft.kind);
  }
  if (auto terms = vocabulary::load_session_vocabulary(root, request.session_id)) {
    for (const auto& term : *terms) {
      // Variants are compared with the term's original, not with its term: for original "Jon" and
      // variant "Jhon", a term "Jon" matches, and so does one whose original is "Jhon".
      if (term.term == request.original || std::ranges::find(request.variants, term.original) != request.variants.end()) {
        return correction_entry_kind(term.kind);
      }
    }
  }
  return memory::MemoryEntryKind::Term;
}

storage::StorageResult<MeetingCorrectionOutcome> apply_term_correction_to_meeting(
    const storage::StorageRoot& root, const TermCorrectionRequest& request, const std::string& stamp,
    std::int64_t expected_user, const std::string& expected_memory_revision, const MeetingSnapshot& snapshot) {
  QV_TRY(check_correction_stamp(root, request, stamp));
  auto replacements = QV_TRY(run_term_correction(root, {request}, snapshot));
  // The pass worked from the meeting's files, so the stamp is computed again to catch a change
  // made while it ran.
  QV_TRY(check_correction_stamp(root, request, stamp));
  const auto kind = QV_TRY(correction_term_kind(root, request));
  const auto folder = QV_TRY(meeting_folder(root, request.session_id));

  memory::CorrectionMemoryUpdate update{expected_user, expected_memory_revision, {request.original}, request.canonical,
                                        kind,
                                        memory::new_meeting_origin(false, request.session_id,
                                                                   memory::MeetingSection::Correction, std::nullopt)};
  // The original stays first: "Jon" with variants "Jhon" and "Jonn" gives the spellings "Jon",
  // "Jhon", "Jonn".
  update.spellings.insert(update.spellings.end(), request.variants.begin(), request.variants.end());
  auto memory = memory::update_memory_for_correction(update);
  if (!memory) return std::unexpected(memory_code_error(memory.error().message));

  std::vector<storage::PublicationItem> items;
  items.reserve(replacements.size());
  for (auto& replacement : replacements) items.push_back({std::move(replacement.target), std::move(replacement.content)});
  // The publication is not passed through QV_TRY, which would lose the snapshot of a memory
  // already changed.
  return MeetingCorrectionOutcome{std::move(*memory), storage::publish_session_files(items, folder)};
}

}  // namespace quorvil::vocabulary_commands
