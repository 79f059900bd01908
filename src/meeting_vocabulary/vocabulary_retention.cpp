/*
 * Carries the word respellings found between two versions of an edited text into the meeting's
 * files and the account memory. publish_with_vocabulary_retention compares the texts, has
 * write_retained_spellings update the meeting under the speaker state, then offers each edit to
 * the memory and passes the rest to learning. The steps are independent: a failure in the meeting
 * files or in a memory update is logged and the following steps still run.
 */
#include "meeting_vocabulary/vocabulary_retention.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/log.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "meeting_vocabulary/vocabulary_edits.h"
#include "memory/account_memory.h"
#include "memory/correction_candidates.h"
#include "memory/meeting_record.h"
#include "memory/memory_correction.h"
#include "memory/memory_snapshot_json.h"
#include "memory/session_correction_vocabulary.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/file_replace.h"
#include "storage/storage_root.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/session_vocabulary.h"

namespace quorvil::meeting_vocabulary {

namespace {

constexpr std::string_view kRetentionLogTarget = "vocabulary_retention";

vocabulary::SessionTermKind retained_term_kind(memory::MemoryEntryKind kind) {
  return kind == memory::MemoryEntryKind::Name ? vocabulary::SessionTermKind::Name : vocabulary::SessionTermKind::Term;
}

// The meeting term the old word stands for (its original or its term, case ignored), else the word.
std::string draft_key(const std::vector<vocabulary::SessionTerm>& terms, const std::string& word) {
  // Both sides are lowered with Unicode rules and the first match in list order wins. With a term
  // whose original is "Jon" and term "John", the word "jon" gives the key "John"; an unlisted word
  // is its own key.
  const std::string lowered = core::to_lower_unicode(word);
  for (const auto& term : terms) {
    if (core::to_lower_unicode(term.original) == lowered || core::to_lower_unicode(term.term) == lowered) return term.term;
  }
  return word;
}

void warn_retention(std::string_view error) {
  core::log::warn(kRetentionLogTarget, kRetentionFailedLog, {{"error", std::string(error)}});
}

// The remembered entry spelled like `word` (ASCII case ignored) while the memory is on.
const memory::MemoryEntry* remembered_spelling(const memory::MemorySnapshot& memory, const std::string& word) {
  if (!memory.enabled) return nullptr;
  const std::string lowered = core::to_lower_ascii(word);
  auto found = std::ranges::find_if(memory.entries,
                                    [&](const memory::MemoryEntry& e) { return core::to_lower_ascii(e.term) == lowered; });
  return found == memory.entries.end() ? nullptr : &*found;
}

// Whether the memory kept its spelling of the edit; false hands the edit to learning.
bool retain_remembered_spelling(const host::AppHandle& app, const SpellingEdit& edit, std::string_view session_id,
                                memory::MeetingSection section, std::string_view item_id) {
  auto memory = memory::read_account_memory();
  // An unreadable memory and a signed-out user both give false, so the edit still reaches
  // record_meeting_vocabulary.
  if (!memory || !memory->account_id) return false;
  // The lookup uses the replaced word, not the new one: the question is whether the memory already
  // knows the spelling the person changed.
  const memory::MemoryEntry* entry = remembered_spelling(*memory, edit.first);
  if (!entry) return false;
  // The term and kind sent are the remembered entry's own, not those of the edit's new word. The
  // snapshot's revision goes along to name the state this was decided on.
  memory::CorrectionMemoryUpdate update{
      *memory->account_id, memory->revision, {edit.first}, entry->term, entry->kind,
      memory::new_meeting_origin(false, std::string(session_id), section, std::string(item_id))};
  auto updated = memory::update_memory_for_correction(update);
  if (!updated) {
    warn_retention(updated.error().message);
  } else {
    memory::emit_memory_updated(app, memory->account_id);
  }
  // True even when the update failed: the memory knows the old word, so the new spelling is kept
  // out of learning either way.
  return true;
}

}  // namespace

storage::StorageStatus write_retained_spellings(const storage::StorageRoot& root, std::string_view session_id,
                                                const std::vector<SpellingEdit>& edits) {
  const auto notes = QV_TRY(vocabulary::load_merged_correction_notes(root, session_id));
  auto terms = QV_TRY(memory::build_session_correction_vocabulary(root, session_id, notes));
  auto record = QV_TRY(load_vocabulary_edits(root, session_id));
  std::vector<vocabulary::SessionTerm> additions;
  for (const auto& [word, entry] : edits) {
    // Keys are looked up in the term list as loaded; this call's additions are merged only after
    // the loop, so one edit's new term does not affect the key of the next.
    const std::string key = draft_key(terms, word);
    // Erasing before adding leaves one draft per key. If two edits share a key, the later one's
    // draft remains, though both still add a term.
    std::erase_if(record.drafts, [&](const VocabularyDraft& d) { return d.term == key; });
    record.drafts.push_back({entry.term, entry.term, key, retained_term_kind(entry.kind), false});
    additions.push_back(
        {word, entry.term, retained_term_kind(entry.kind), vocabulary::SessionTermSource::UserEdit, false});
  }
  vocabulary::merge_session_terms(terms, additions);
  // The edits are serialised before anything is published, so a text that cannot be written as
  // JSON leaves both files as they were.
  auto edits_json = write_vocabulary_edits_json(record);
  if (!edits_json) return std::unexpected(storage::SessionStorageError::json(edits_json.error().message));
  const auto edits_path = vocabulary_edits_path(root, session_id);
  return storage::publish_session_files({{edits_path, std::move(*edits_json)},
                                         {edits_path.parent_path() / "vocabulary.json",
                                          vocabulary::session_vocabulary_json(terms)}},
                                        storage::session_dir_path(root, session_id));
}

void publish_with_vocabulary_retention(const host::AppHandle& app, std::string_view session_id,
                                       memory::MeetingSection section, std::string_view item_id,
                                       std::string_view before, std::string_view after) {
  auto context = memory::current_memory_job_context();
  if (!context) context = memory::new_memory_job_context();
  const auto edits = memory::word_spelling_changes(before, after);
  const auto root = storage::resolve_sessions_root();
  // Without respellings the meeting's files are not touched.
  if (!edits.empty()) {
    auto written = speaker_evidence::with_consistent_speaker_state(
        root, session_id, [&](const speaker_evidence::SpeakerState&, const storage::StorageRoot& pinned) {
          // Uses the root handed to the callback, not the one resolved above, so reads and writes
          // go to the storage the speaker state was checked for.
          return write_retained_spellings(pinned, session_id, edits);
        });
    if (!written) warn_retention(written.error().message());
  }
  std::vector<memory::MemoryEntry> kept;
  // For an edit from "Jon" to "John", a remembered "jon" keeps "John" out of `kept`; otherwise the
  // entry for "John" goes to learning.
  for (const auto& edit : edits) {
    if (!retain_remembered_spelling(app, edit, session_id, section, item_id)) kept.push_back(edit.second);
  }
  // The hash of the new text makes the id repeatable: the same session, item and resulting text
  // give the same id, and a different text gives another.
  const std::string edit_id = fmt::format("edit:{}:{}:{}", session_id, item_id, core::sha256_hex(after));
  // Called even when `kept` is empty.
  memory::record_meeting_vocabulary(app, *context, edit_id, std::string(session_id), section, std::string(item_id),
                                    kept);
}

}  // namespace quorvil::meeting_vocabulary
