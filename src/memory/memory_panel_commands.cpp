/*
 * Runs every panel command as work on the signed-in account's memory folder. A change packs its
 * work into a MemoryStep: run_memory_step runs it through locked and loads the snapshot it leaves,
 * and announce_memory_snapshot sends the event before the answer goes back. Most changes get there
 * through run_panel_change; adding an entry takes the same path itself, and opening the file uses
 * locked without a snapshot. The locks come in one order: the account switch guard, the active
 * account, then the memory lock.
 */
#include "memory/memory_panel_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "memory/memory_entry_changes.h"
#include "memory/memory_snapshot_json.h"
#include "memory/prompt_vocabulary.h"
#include "memory/vocabulary_file.h"
#include "platform/desktop_open/desktop_open.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

// Both account checks come before the memory lock, so a panel that still shows user 7 while user 9
// is signed in gets kAccountChanged and no folder is touched. The account guard is declared first
// and therefore outlives the memory lock, which keeps the account held for the whole of `work`.
core::Result<void> locked(std::int64_t expected_user_id, const std::function<core::Result<void>(const fs::path&)>& work) {
  storage::ActiveAccountReadGuard account;
  if (!account.scope()) return core::fail(std::string(kSignInForMemory));
  if (*account.scope() != expected_user_id) return core::fail(std::string(kAccountChanged));
  std::lock_guard lock(memory_lock());
  return work(memory_dir(expected_user_id));
}

// Takes the step by value because the coroutine can suspend while it waits for the guard, after
// the calling command has returned. The guard is given up only after the event has been sent.
core::Task<core::Result<core::Json>> run_panel_change(host::AppHandle app, std::int64_t expected_user_id, MemoryStep step) {
  auto account_switch = co_await storage::acquire_account_switch_read_guard();
  auto outcome = run_memory_step(expected_user_id, step);
  auto answer = announce_memory_snapshot(app, std::move(outcome));
  account_switch.unlock();
  co_return answer;
}

// `change` tells whether it altered the state. On false nothing is written and the step still
// succeeds, so the panel gets a fresh snapshot either way.
MemoryResult<void> change_state(const fs::path& folder, const std::function<bool(State&)>& change) {
  auto state = read_memory_state(folder);
  if (!state) return std::unexpected(state.error());
  if (!change(*state)) return {};
  return write_memory_state(folder, *state);
}

// The vocabulary file as a regular file, written from the template when missing.
MemoryResult<void> ensure_vocabulary_file(const fs::path& folder) {
  const fs::path path = folder / kVocabularyFileName;
  struct stat info {};
  // lstat looks at the name itself, so a symbolic link here is refused with ReadFailed instead of
  // being followed to its target.
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) return {};
    return std::unexpected(MemoryIssue::ReadFailed);
  }
  if (errno != ENOENT) return std::unexpected(MemoryIssue::ReadFailed);
  // Only a missing file gets this far. The memory has to load first, so a folder whose memory
  // cannot be read fails here and gets no template.
  if (auto loaded = load_memory(folder); !loaded) return std::unexpected(loaded.error());
  return replace_memory_file(path, kVocabularyTemplate);
}

}  // namespace

// The snapshot is loaded under the same locks as the step, so no other holder of the memory lock
// can change the folder between the two. `locked` carries no value, so the snapshot leaves through
// the captured variable and is returned only when the step succeeded.
core::Result<MemorySnapshot> run_memory_step(std::int64_t expected_user_id, const MemoryStep& step) {
  MemorySnapshot snapshot;
  auto done = locked(expected_user_id, [&](const fs::path& folder) -> core::Result<void> {
    if (auto stepped = step(folder); !stepped) return core::fail(memory_issue_code(stepped.error()));
    snapshot = load_memory_snapshot(folder, expected_user_id);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return snapshot;
}

// A failed outcome passes through with its error and sends no event, so windows reread only after
// a step that succeeded.
core::Result<core::Json> announce_memory_snapshot(host::AppHandle app, core::Result<MemorySnapshot> outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  emit_memory_updated(app, outcome->account_id);
  return memory_snapshot_to_json(*outcome);
}

core::Task<core::Result<core::Json>> set_memory_enabled(host::AppHandle app, std::int64_t expected_user_id, bool enabled) {
  MemoryStep step = [enabled](const fs::path& folder) {
    return change_state(folder, [enabled](State& state) {
      // Setting the value it already has skips the write; the snapshot and the event still follow.
      if (state.enabled == enabled) return false;
      state.enabled = enabled;
      return true;
    });
  };
  return run_panel_change(app, expected_user_id, std::move(step));
}

core::Task<core::Result<core::Json>> dismiss_memory_notice(host::AppHandle app, std::int64_t expected_user_id,
                                                           std::string id) {
  MemoryStep step = [id = std::move(id)](const fs::path& folder) {
    return change_state(folder, [&id](State& state) {
      // A notice that is gone or has been replaced by a newer one counts as dismissed already: the
      // call succeeds and the newer notice stays.
      if (!state.notice || state.notice->id != id) return false;
      state.notice.reset();
      return true;
    });
  };
  return run_panel_change(app, expected_user_id, std::move(step));
}

core::Task<core::Result<core::Json>> undo_memory_change(host::AppHandle app, std::int64_t expected_user_id,
                                                        std::optional<std::string> notice_id) {
  MemoryStep step = [notice_id = std::move(notice_id)](const fs::path& folder) -> MemoryResult<void> {
    // With an id, undo applies only to the change the panel was showing. If it sends "n1" while
    // the state already holds notice "n2", the answer is EditConflict and the newer change is not
    // undone. Without an id the last change is undone unchecked.
    if (notice_id) {
      auto loaded = load_memory(folder);
      if (!loaded) return std::unexpected(loaded.error());
      const auto& notice = loaded->state.notice;
      if (!notice || notice->id != *notice_id) return std::unexpected(MemoryIssue::EditConflict);
    }
    return undo_last_memory_change(folder);
  };
  return run_panel_change(app, expected_user_id, std::move(step));
}

core::Task<core::Result<core::Json>> remove_memory_entry(host::AppHandle app, std::int64_t expected_user_id,
                                                         std::string term) {
  MemoryStep step = [term = std::move(term)](const fs::path& folder) {
    return replace_memory_entry(folder, term, std::nullopt);
  };
  return run_panel_change(app, expected_user_id, std::move(step));
}

core::Task<core::Result<core::Json>> add_memory_entry(host::AppHandle app, std::int64_t expected_user_id,
                                                      std::string term, MemoryEntryKind kind,
                                                      std::optional<std::string> meaning) {
  auto account_switch = co_await storage::acquire_account_switch_read_guard();
  std::optional<std::string> normal_meaning;
  if (meaning) {
    // An explanation that does not normalize is refused here, before the memory lock is taken or
    // any file is read.
    normal_meaning = normalize_vocabulary_term(*meaning);
    if (!normal_meaning) co_return core::fail(memory_issue_code(MemoryIssue::Malformed));
  }
  // Capturing by reference works because run_memory_step calls the step and finishes with it
  // before this coroutine goes on, so the captured values are still alive.
  MemoryStep step = [&](const fs::path& folder) -> MemoryResult<void> {
    if (!normal_meaning) return insert_memory_entry(folder, term, kind, memory_panel_origin());
    auto loaded = load_memory(folder);
    if (!loaded) return std::unexpected(loaded.error());
    const std::string key = entry_key(term);
    // With a meaning given, an entry that already has this key is left as it is, and the call
    // succeeds without a write.
    if (std::any_of(loaded->entries.begin(), loaded->entries.end(),
                    [&](const MemoryEntry& e) { return entry_key(e.term) == key; }))
      return {};
    UpsertRequest request{vocabulary_revision(loaded->text), {}, key, kind, memory_panel_origin(), std::nullopt,
                          normal_meaning};
    return upsert_memory_entry(folder, request);
  };
  auto answer = announce_memory_snapshot(app, run_memory_step(expected_user_id, step));
  account_switch.unlock();
  co_return answer;
}

core::Task<core::Status> open_memory_file(std::int64_t expected_user_id) {
  auto account_switch = co_await storage::acquire_account_switch_read_guard();
  fs::path path;
  auto prepared = locked(expected_user_id, [&](const fs::path& folder) -> core::Result<void> {
    path = folder / kVocabularyFileName;
    if (auto ready = ensure_vocabulary_file(folder); !ready) return core::fail(memory_issue_code(ready.error()));
    return {};
  });
  if (!prepared) co_return std::unexpected(prepared.error());
  // The memory lock was released when `locked` returned, so a slow desktop launch does not block
  // other memory work. The closure holds its own copy of the path.
  auto open = [path] { return platform::open_with_default_application(path); };
  auto opened = co_await core::Runtime::global().run_blocking(std::move(open));
  account_switch.unlock();
  if (!opened) co_return core::fail(std::string(kOpenMemoryFailed) + opened.error().message);
  co_return core::Status{};
}

}  // namespace quorvil::memory
