/*
 * Brings the account's memory in line with a settled spelling: it checks the account, takes the
 * memory lock, reads at the expected revision, then renames, inserts or leaves the entries and
 * answers a fresh snapshot. Both locks are held until the snapshot has been read, so no other
 * holder of the memory lock can change the memory in between.
 */
#include "memory/memory_correction.h"

#include <algorithm>
#include <mutex>

#include "memory/memory_entry_changes.h"
#include "memory/memory_merge_write.h"
#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "storage/account_scope.h"

namespace quorvil::memory {

namespace {

core::Error correction_coded(std::string_view code) { return core::Error{std::string(code), {}}; }
core::Error correction_issue_error(MemoryIssue issue) { return correction_coded(memory_issue_code(issue)); }

// The memory as read now, when it still has the expected revision.
core::Result<LoadedMemory> read_at_revision(const std::filesystem::path& folder, const std::string& expected,
                                            MemoryFiles& files) {
  auto loaded = load_memory(folder, files);
  if (!loaded) return std::unexpected(correction_issue_error(loaded.error()));
  if (vocabulary_revision(loaded->text) != expected) return std::unexpected(correction_issue_error(MemoryIssue::EditConflict));
  return std::move(*loaded);
}

// The first listed spelling with an entry, the spellings in order and the entries in file order.
const std::string* first_remembered(const std::vector<std::string>& spellings, const std::vector<MemoryEntry>& entries) {
  // The order of the spellings decides: for {"Ana", "Anna"} and a file listing Anna before Ana,
  // the answer is "Ana". The pointer goes into `spellings`, so it outlives a reload of the
  // entries.
  for (const auto& spelling : spellings) {
    const std::string key = entry_key(spelling);
    if (std::ranges::any_of(entries, [&](const MemoryEntry& e) { return entry_key(e.term) == key; })) return &spelling;
  }
  return nullptr;
}

}  // namespace

core::Result<MemorySnapshot> update_memory_for_correction(const CorrectionMemoryUpdate& update, MemoryFiles& files) {
  storage::ActiveAccountReadGuard account;
  if (!account.scope()) return std::unexpected(correction_coded(kSignInForMemory));
  // Checked under the account's read guard and before the folder is derived, so another account's
  // memory is not opened.
  if (*account.scope() != update.expected_user) return std::unexpected(correction_coded(kAccountChanged));
  std::lock_guard lock(memory_lock());
  const auto folder = memory_dir(update.expected_user);

  auto loaded = QV_TRY(read_at_revision(folder, update.expected_revision, files));
  MemoryResult<void> written;
  if (const std::string* spelling = first_remembered(update.spellings, loaded.entries)) {
    // Read again right before the rename, so a file changed since the first read ends in
    // edit_conflict here; the rename is handed the same revision.
    loaded = QV_TRY(read_at_revision(folder, update.expected_revision, files));
    // An exact match needs no write: `written` starts as a success and the snapshot is answered
    // unchanged.
    if (*spelling != update.canonical) {
      written = rename_memory_entry_checked(folder, update.expected_revision, *spelling, update.canonical, update.origin,
                                            files);
    }
  } else {
    const std::string key = entry_key(update.canonical);
    // `canonical` need not be among the spellings, so it can be remembered even though none of
    // them is; then nothing is written.
    if (std::ranges::none_of(loaded.entries, [&](const MemoryEntry& e) { return entry_key(e.term) == key; })) {
      written = insert_memory_entry(folder, update.canonical, update.kind, update.origin, files);
    }
  }
  if (!written) return std::unexpected(correction_issue_error(written.error()));
  return load_memory_snapshot(folder, update.expected_user);
}

}  // namespace quorvil::memory
