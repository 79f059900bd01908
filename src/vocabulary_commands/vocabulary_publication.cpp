/*
 * Publishes a vocabulary change to the account memory and the meeting's files together. The memory
 * change is first applied to a planned overlay, which yields the resulting memory, its undo token
 * and the list of writes without touching the real files. Then a publication record is made, the
 * memory is written, and the meeting's files follow. A failure after the memory was written leads
 * to a roll-back towards the state loaded at the start. The account guard and the memory lock are
 * held from before that first load until the answer is read.
 */
#include "vocabulary_commands/vocabulary_publication.h"

#include <mutex>

#include "core/log.h"
#include "memory/memory_entry_changes.h"
#include "memory/memory_publication.h"
#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "storage/file_replace.h"

namespace quorvil::vocabulary_commands {

namespace {

constexpr std::string_view kLogTarget = "vocabulary_publication";
namespace fs = std::filesystem;
using memory::MemoryIssue;

core::Error coded(std::string_view code) { return core::Error{std::string(code), {}}; }
core::Error issue_error(MemoryIssue issue) { return coded(memory::memory_issue_code(issue)); }

// The meeting folder of the account the guard holds, without taking the account lock again.
storage::StorageResult<fs::path> guarded_meeting_folder(const storage::StorageRoot& root, storage::UserId user,
                                                        std::string_view session_id) {
  // The id becomes a folder name, so one that is not a plain component is refused before it is
  // joined to a path.
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(storage::SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  if (root.kind() != storage::StorageRoot::Kind::ActiveAccount) {
    return QV_TRY(storage::scoped_storage_root(root)) / std::string(session_id);
  }
  return root.path() / storage::account_scope_for_user(user) / std::string(session_id);
}

// Applies the change through the given files object. The caller passes the planned overlay, so the
// writes made here are collected rather than carried out.
memory::MemoryResult<void> apply_change(const fs::path& folder, const memory::LoadedMemory& loaded,
                                        const MemoryChange& change, memory::MemoryFiles& files) {
  if (const auto* upsert = std::get_if<memory::UpsertRequest>(&change)) {
    return memory::upsert_memory_entry(folder, loaded, *upsert, files);
  }
  if (const auto* removal = std::get_if<RemoveMemorySpellings>(&change)) {
    // The outer loop runs over the spellings, so an entry matching the first spelling wins even if
    // one matching the second stands earlier in the memory. At most one entry is removed, and it
    // is named by its own stored term, not by the spelling asked for.
    for (const auto& spelling : removal->spellings) {
      const std::string key = memory::entry_key(spelling);
      for (const auto& entry : loaded.entries) {
        if (memory::entry_key(entry.term) == key) return memory::replace_memory_entry(folder, entry.term, std::nullopt, files);
      }
    }
    // No entry with either spelling is a success that changes nothing, so removing the meeting
    // term still goes through.
    return {};
  }
  if (const auto* undo = std::get_if<UndoMemoryChange>(&change)) {
    auto token = memory::memory_undo_token(folder, files);
    if (!token) return std::unexpected(token.error());
    // The token must name the memory's latest change; if another change came after it, undoing the
    // last one would take back the wrong change.
    if (*token != undo->token) return std::unexpected(MemoryIssue::EditConflict);
    return memory::undo_last_memory_change(folder, files);
  }
  return {};
}

// Compares content only. The state is left out, so failed_memory_write compares it separately.
bool same_memory(const memory::LoadedMemory& a, const memory::LoadedMemory& b) {
  return a.text == b.text && a.entries == b.entries;
}

// A failed write of the memory leaves it as it was read, or its partial write is rolled back.
core::Error failed_memory_write(const fs::path& folder, const memory::LoadedMemory& loaded, MemoryIssue issue,
                                memory::MemoryFiles& files) {
  auto after = memory::load_memory(folder, files);
  // Nothing of the write landed, so the original issue can be reported without a roll-back.
  if (after && same_memory(*after, loaded) && after->state == loaded.state) return issue_error(issue);
  if (after && memory::roll_back_memory_write(folder, loaded, *after, files)) return issue_error(issue);
  // The memory could not be read again or put back, so its content is unknown and the caller gets
  // the sync code instead of the original issue.
  return coded(kSyncFailed);
}

// Puts the edits record last and drops a replacement aimed at the same path, so the list holds
// that file once, with the content of edits_json.
std::vector<storage::PublicationItem> publication_items(const fs::path& folder, std::vector<FileReplacement> replacements,
                                                        std::string edits_json) {
  const fs::path edits_path = folder / fs::path(meeting_vocabulary::kVocabularyEditsPath);
  std::vector<storage::PublicationItem> items;
  for (auto& replacement : replacements) {
    if (meeting_relative_path(folder, replacement.target) == meeting_vocabulary::kVocabularyEditsPath) continue;
    items.push_back({std::move(replacement.target), std::move(replacement.content)});
  }
  items.push_back({edits_path, std::move(edits_json)});
  return items;
}

}  // namespace

// Puts the current term first, so the previous spelling is tried only when no memory entry has the
// term.
MemoryChange removal_memory_change(const std::string& term, const std::string& previous, bool from_memory) {
  if (from_memory) return NoMemoryChange{};
  return RemoveMemorySpellings{{term, previous}};
}

core::Result<memory::MemorySnapshot> publish_vocabulary_change(const storage::StorageRoot& root,
                                                               VocabularyPublication publication,
                                                               memory::MemoryFiles& files) {
  storage::ActiveAccountReadGuard account;
  if (!account.scope()) return std::unexpected(coded(memory::kSignInForMemory));
  const storage::UserId user = *account.scope();
  // The account may have been switched since the request was made; the change must not reach the
  // memory of the user now signed in.
  if (user != publication.expected_user) return std::unexpected(coded(memory::kAccountChanged));
  std::lock_guard memory_guard(memory::memory_lock());

  const fs::path memory_folder = memory::memory_dir(user);
  auto loaded = memory::load_memory(memory_folder, files);
  if (!loaded) return std::unexpected(issue_error(loaded.error()));
  const bool changes_memory = !std::holds_alternative<NoMemoryChange>(publication.change);
  // A change that leaves the memory alone skips the revision check, so an outdated memory revision
  // does not block an edit of the meeting only.
  if (changes_memory && memory::vocabulary_revision(loaded->text) != publication.expected_memory_revision) {
    return std::unexpected(coded(kEditConflict));
  }
  // The change is planned first and written only once the record that lets a kill be
  // completed is in place.
  memory::PlannedMemoryFiles planned(files);
  memory::LoadedMemory after = *loaded;
  if (changes_memory) {
    if (auto applied = apply_change(memory_folder, *loaded, publication.change, planned); !applied) {
      return std::unexpected(issue_error(applied.error()));
    }
    // Loading through the overlay gives the memory as it will stand after the planned writes,
    // while the disk still holds the old one.
    auto read = memory::load_memory(memory_folder, planned);
    if (!read) return std::unexpected(issue_error(read.error()));
    after = std::move(*read);
  }
  // False also for a requested change without effect, such as removing a spelling the memory does
  // not have.
  const bool changed = !same_memory(after, *loaded);
  if (publication.record_library_undo && publication.edits.undo) {
    std::optional<std::string> token;
    // A library undo is stored only if this publication really altered the memory and was not
    // itself an undo. Otherwise the empty token below clears the link, so a later meeting undo
    // leaves the memory alone.
    if (changed && !std::holds_alternative<UndoMemoryChange>(publication.change)) {
      // The token is read from the overlay because the change it belongs to is not on disk yet.
      auto read = memory::memory_undo_token(memory_folder, planned);
      if (!read) return std::unexpected(issue_error(read.error()));
      token = std::move(*read);
    }
    publication.edits.undo->library_undo = std::move(token);
  }

  auto folder = guarded_meeting_folder(root, user, publication.session_id);
  auto edits_json = meeting_vocabulary::write_vocabulary_edits_json(publication.edits);
  // Both results are checked before the first real write, so a bad folder or unserializable edits
  // leave the memory and the meeting as they were.
  if (!folder) return std::unexpected(core::Error{folder.error().message(), {}});
  if (!edits_json) return std::unexpected(core::Error{storage::SessionStorageError::json(edits_json.error().message).message(), {}});
  const auto items = publication_items(*folder, std::move(publication.replacements), std::move(*edits_json));
  const memory::MemoryChangeWrites writes{memory_folder, memory::vocabulary_revision(loaded->text),
                                          memory::vocabulary_revision(after.text), planned.writes()};
  std::optional<memory::MemoryPublicationRecord> record;
  // Without memory writes there is nothing to tie to the meeting's files, so no record is made and
  // only those files are published.
  if (!writes.writes.empty()) {
    auto recorded = memory::record_memory_publication(*folder, user, writes, items);
    if (!recorded) return std::unexpected(core::Error{recorded.error().message(), {}});
    record.emplace(std::move(*recorded));
    if (auto written = memory::make_memory_writes(writes, files); !written) {
      return std::unexpected(failed_memory_write(memory_folder, *loaded, written.error(), files));
    }
  }
  if (auto published = storage::publish_session_files(items, *folder); !published) {
    // Only a changed memory has to go back; the roll-back is given both the loaded state and the
    // state the writes were meant to produce.
    if (changed) {
      auto rolled_back = memory::roll_back_memory_write(memory_folder, *loaded, after, files);
      if (!rolled_back) {
        core::log::error(kLogTarget, kRollBackFailedLog,
                         {{"error", memory::memory_issue_code(rolled_back.error())},
                          {"publication", published.error().message()}});
        return std::unexpected(coded(kSyncFailed));
      }
    }
    return std::unexpected(core::Error{published.error().message(), {}});
  }
  // Read while the memory lock is still held, so no other holder of that lock can slip a change in
  // between the publication and the answer.
  return memory::load_memory_snapshot(memory_folder, user);
}

}  // namespace quorvil::vocabulary_commands
