/*
 * Runs the panel's edit of an entry and builds the details of its origins. An edit goes through
 * run_memory_step as a step on the account's folder: a plain change of the term takes the rename
 * route, anything richer is upserted and then checked against what the folder shows. The details
 * are read under the account and memory guards, described after both are released, and answered
 * only if the account is still the same.
 */
#include "memory/memory_entry_edit.h"

#include <algorithm>
#include <mutex>

#include "memory/account_memory.h"
#include "memory/memory_entry_changes.h"
#include "memory/memory_origin_details.h"
#include "memory/memory_panel_commands.h"
#include "memory/prompt_vocabulary.h"
#include "memory/vocabulary_file.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "storage/storage_root.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

// After a failed or finished upsert: edit_conflict for any failure, a broken-off write rolled
// back first when the folder still shows exactly that write.
MemoryResult<void> verify_edit(const fs::path& folder, const LoadedMemory& before, bool upserted, MemoryFiles& files) {
  const auto conflict = std::unexpected(MemoryIssue::EditConflict);
  auto after = load_memory(folder, files);
  if (!after) return conflict;
  // An unchanged memory is a finished edit that had nothing to write. After a real change the
  // folder must offer an undo token; a missing one is taken as a conflict.
  if (upserted) {
    if (after->text == before.text && after->state == before.state) return {};
    if (auto token = memory_undo_token(folder, files); !token) return conflict;
    return {};
  }
  // Same text as before: the failed write did not reach the file, so there is nothing to roll
  // back.
  if (after->text == before.text) return conflict;
  const auto& undo = after->state.undo;
  // The undo record ties the file to this write: it must start from the old text and end at the
  // revision on disk. With old text T0 and written text T1, a file at T1 is rolled back, while one
  // since changed to T2 has another revision and is left alone.
  if (undo && undo->raw == before.text && undo->after == vocabulary_revision(after->text))
    (void)roll_back_memory_write(folder, before, *after, files);
  return conflict;
}

// The pointer leads into `loaded` and is valid only while that is alive and its entries unchanged.
const MemoryEntry* entry_of(const LoadedMemory& loaded, const std::string& key) {
  auto it = std::find_if(loaded.entries.begin(), loaded.entries.end(),
                         [&](const MemoryEntry& e) { return entry_key(e.term) == key; });
  return it == loaded.entries.end() ? nullptr : &*it;
}

core::Status account_status(const storage::ActiveAccountReadGuard& account, std::int64_t expected_user_id) {
  if (!account.scope()) return core::fail(std::string(kSignInForMemory));
  if (*account.scope() != expected_user_id) return core::fail(std::string(kAccountChanged));
  return {};
}

// The entry's provenance (one made for display from its source when it has none).
core::Result<MemoryProvenance> provenance_of(std::int64_t expected_user_id, const std::string& term) {
  storage::ActiveAccountReadGuard account;
  if (auto status = account_status(account, expected_user_id); !status) return std::unexpected(status.error());
  std::lock_guard lock(memory_lock());
  auto loaded = load_memory(memory_dir(expected_user_id));
  if (!loaded) return core::fail(memory_issue_code(loaded.error()));
  const MemoryEntry* entry = entry_of(*loaded, entry_key(term));
  if (!entry) return core::fail(memory_issue_code(MemoryIssue::EditConflict));
  if (entry->provenance) return *entry->provenance;
  // Manual and user_edit count as the user's; correction, speaker and terminology as the
  // program's. The time stays empty, as the entry carries none.
  const bool by_user = entry->source == MemorySource::Manual || entry->source == MemorySource::UserEdit;
  return MemoryProvenance{MemoryOrigin{by_user ? MemoryActor::User : MemoryActor::Quorvil,
                                       LegacyLocation{entry->source}, std::nullopt, std::nullopt},
                          std::nullopt, std::nullopt, std::nullopt, {}};
}

// The account checked once more, with the memory lock taken and released.
core::Status account_still(std::int64_t expected_user_id) {
  storage::ActiveAccountReadGuard account;
  if (auto status = account_status(account, expected_user_id); !status) return std::unexpected(status.error());
  std::lock_guard lock(memory_lock());
  return {};
}

}  // namespace

MemoryResult<void> apply_memory_entry_edit(const fs::path& folder, const EntryEdit& edit, MemoryFiles& files) {
  auto before = load_memory(folder, files);
  if (!before) return std::unexpected(before.error());
  const std::string original = entry_key(edit.original);
  const std::string term = entry_key(edit.term);
  // Equal keys pass, so an edit can change the meaning or the aliases and keep the term.
  if (original != term && entry_of(*before, term)) return std::unexpected(MemoryIssue::Malformed);
  const MemoryEntry* found = entry_of(*before, original);
  if (!found) return std::unexpected(MemoryIssue::EditConflict);
  // A kind left out of the edit keeps the one the entry has.
  UpsertRequest request{edit.expected_revision, {original}, term, edit.kind.value_or(found->kind),
                        memory_panel_origin(), std::nullopt, edit.meaning};
  if (edit.aliases) request.aliases = AliasEdits{*edit.aliases, *found};
  // The error itself is dropped: verify_edit looks at the folder and answers edit_conflict for a
  // failed write whatever its cause.
  const bool upserted = upsert_memory_entry(folder, request, files).has_value();
  return verify_edit(folder, *before, upserted, files);
}

core::Task<core::Result<core::Json>> edit_memory_entry(host::AppHandle app, std::int64_t expected_user_id,
                                                       std::string original, std::string term,
                                                       std::optional<std::string> expected_revision,
                                                       std::optional<std::vector<AliasSpellingEdit>> aliases,
                                                       std::optional<std::string> meaning,
                                                       std::optional<MemoryEntryKind> kind) {
  auto account_switch = co_await storage::acquire_account_switch_read_guard();
  std::optional<std::string> normal_meaning;
  if (meaning) {
    // Normalised before the memory is touched, so a meaning with no usable form ends the call with
    // nothing read or written.
    normal_meaning = normalize_vocabulary_term(*meaning);
    if (!normal_meaning) co_return core::fail(memory_issue_code(MemoryIssue::Malformed));
  }
  const bool plain = !aliases && !meaning && !kind;
  // A richer edit needs the revision the panel saw; this test also makes the dereference in the
  // last branch of the step valid.
  if (!plain && !expected_revision) co_return core::fail(memory_issue_code(MemoryIssue::EditConflict));
  // The step refers to the coroutine's own parameters and locals, so it has to run before the
  // coroutine ends, as it does in the call below.
  MemoryStep step = [&](const fs::path& folder) -> MemoryResult<void> {
    if (plain && !expected_revision) return replace_memory_entry(folder, original, term);
    if (plain) return rename_memory_entry_checked(folder, *expected_revision, original, term, memory_panel_origin());
    return apply_memory_entry_edit(folder, EntryEdit{original, term, *expected_revision, aliases, normal_meaning, kind});
  };
  auto answer = announce_memory_snapshot(app, run_memory_step(expected_user_id, step));
  // Released after the announcement, so no account switch falls between the write and the event.
  account_switch.unlock();
  co_return answer;
}

core::Task<core::Result<core::Json>> get_memory_entry_details(std::int64_t expected_user_id, std::string term) {
  auto account_switch = co_await storage::acquire_account_switch_read_guard();
  auto provenance = provenance_of(expected_user_id, term);
  if (!provenance) co_return std::unexpected(provenance.error());

  // The memory lock is free from here on, so describing the origins does not hold up other changes
  // to the memory.
  const std::string scope = storage::account_scope_for_user(expected_user_id);
  const auto sessions = storage::resolve_sessions_root();
  const auto root = storage::StorageRoot::account(expected_user_id, sessions.path() / scope);
  core::Json out = core::Json::object();
  out["added"] = memory_origin_details_to_json(describe_memory_origin(provenance->added, scope, root));
  out["lastEdited"] = provenance->last_edited
                          ? memory_origin_details_to_json(describe_memory_origin(*provenance->last_edited, scope, root))
                          : core::Json(nullptr);

  // provenance_of gave up its account guard on return, so the account is compared again before the
  // details are handed out.
  auto again = account_still(expected_user_id);
  if (!again) co_return std::unexpected(again.error());
  account_switch.unlock();
  co_return out;
}

}  // namespace quorvil::memory
