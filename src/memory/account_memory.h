// Reading the signed-in account's vocabulary memory as the front end and the model jobs see
// it, the memory's spellings as key terms, and the task-local memory context that lets the
// jobs of one run read the memory once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/task_local.h"
#include "memory/memory_entry.h"
#include "memory/memory_issue.h"
#include "memory/memory_state.h"

namespace quorvil::memory {

inline constexpr std::string_view kSignInForMemory = "Sign in to access meeting handoffs";
inline constexpr std::string_view kAccountChanged = "memory:account_changed";
inline constexpr std::size_t kVocabularyHintLimit = 100;

// The one process-wide lock of every read and write of a memory folder, taken under the read
// side of the active account lock and held only for file work.
std::mutex& memory_lock();

struct MemorySnapshot {
  std::optional<std::int64_t> account_id;
  bool enabled = false;
  std::vector<MemoryEntry> entries;
  std::optional<AdditionNotice> notice;
  std::optional<MemoryIssue> warning;
  std::string revision;
  bool can_undo = false;
  std::size_t used_count = 0;
};

// Never fails: a store that cannot be read gives its code as the warning. The caller holds
// the memory lock.
MemorySnapshot load_memory_snapshot(const std::filesystem::path& folder, std::optional<std::int64_t> account_id);
// The empty snapshot when signed out; kSignInForMemory or kAccountChanged when the account went
// away or changed before the locks were taken.
core::Result<MemorySnapshot> read_account_memory();

// White space collapsed; a valid memory term of fewer than 50 characters and at most 5 words.
std::optional<std::string> normalize_session_term(std::string_view text);
// The extra spellings, then the user's entries with their aliases, then the learned ones: each
// normalised spelling once, at most 100.
std::vector<std::string> collect_vocabulary_hints(const std::vector<std::string>& extra,
                                                  const std::vector<MemoryEntry>& entries);

// What the correction job records for one run: notes digest to remembered spellings.
class MemoryCollector {
 public:
  static constexpr std::size_t kDigestLimit = 8;
  void record(const std::string& digest, std::vector<std::string> spellings);
  std::vector<std::string> lookup(const std::string& digest) const;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<std::string>> m_spellings;
};

struct MemoryJobContext {
  std::optional<std::int64_t> account;
  std::vector<MemoryEntry> entries;  // empty when the memory is off or unreadable (but full is used)
  std::optional<std::filesystem::path> memory_folder;
  std::shared_ptr<MemoryCollector> collector = std::make_shared<MemoryCollector>();
};

// Reads the account memory once (read_account_memory).
std::shared_ptr<MemoryJobContext> new_memory_job_context();
// The running task's context, or null.
std::shared_ptr<MemoryJobContext> current_memory_job_context();

namespace context_detail {
const core::TaskLocal<MemoryJobContext>& context_slot();
}

// Runs `task` in the running task's memory context, or in a new one that ends with it.
template <class R>
core::Task<R> with_memory_scope(core::Task<R> task) {
  if (current_memory_job_context()) co_return co_await std::move(task);
  auto scoped = context_detail::context_slot().run_with(new_memory_job_context(), std::move(task));
  co_return co_await std::move(scoped);
}

}  // namespace quorvil::memory
