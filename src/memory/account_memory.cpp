/*
 * Reads the signed-in account's vocabulary memory into snapshots and derives from them the hint
 * list and the context a job works with. A snapshot is loaded under the account guard and the
 * process-wide memory lock, then used as a plain copy without either. new_memory_job_context
 * copies its entries into a shared context, which current_memory_job_context finds again through a
 * task-local slot.
 */
#include "memory/account_memory.h"

#include <set>

#include "core/code_points.h"
#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "storage/account_scope.h"

namespace quorvil::memory {

// One mutex for the whole process. It is not recursive, so code holding it must not call
// read_account_memory, which takes it too.
std::mutex& memory_lock() {
  static std::mutex lock;
  return lock;
}

MemorySnapshot load_memory_snapshot(const std::filesystem::path& folder, std::optional<std::int64_t> account_id) {
  MemorySnapshot snapshot;
  snapshot.account_id = account_id;
  auto loaded = load_memory(folder);
  if (!loaded) {
    snapshot.warning = loaded.error();
    // The state is read on its own so the on/off setting survives unreadable entries; if it fails
    // as well, the memory counts as off.
    auto state = read_memory_state(folder);
    snapshot.enabled = state && state->enabled;
    return snapshot;
  }
  snapshot.enabled = loaded->state.enabled;
  snapshot.entries = std::move(loaded->entries);
  snapshot.notice = loaded->state.notice;
  snapshot.can_undo = loaded->state.undo.has_value();
  snapshot.revision = vocabulary_revision(loaded->text);
  // Full is a notice, not a failure: the entries stay in the snapshot and new_memory_job_context
  // still uses them.
  if (snapshot.entries.size() >= 100) snapshot.warning = MemoryIssue::Full;
  // Counts hints, not entries: aliases add to it, while duplicates, unusable terms and the hint
  // limit reduce it.
  snapshot.used_count = collect_vocabulary_hints({}, snapshot.entries).size();
  return snapshot;
}

core::Result<MemorySnapshot> read_account_memory() {
  // The account is noted before the guard is taken and compared after, so a switch in between
  // gives an error instead of another account's memory. Being signed out from the start is an
  // empty snapshot, not an error.
  const auto expected = storage::active_account_scope();
  if (!expected) return MemorySnapshot{};
  storage::ActiveAccountReadGuard account;
  if (!account.scope()) return core::fail(std::string(kSignInForMemory));
  if (*account.scope() != *expected) return core::fail(std::string(kAccountChanged));
  std::lock_guard lock(memory_lock());
  return load_memory_snapshot(memory_dir(*expected), *expected);
}

std::optional<std::string> normalize_session_term(std::string_view text) {
  std::string key = entry_key(text);
  if (!is_valid_memory_term(key)) return std::nullopt;
  // At most 49 code points and four spaces pass, so five single-spaced words are still accepted.
  if (core::utf8_to_code_points(key).size() >= 50) return std::nullopt;
  if (std::count(key.begin(), key.end(), ' ') > 4) return std::nullopt;
  return key;
}

std::vector<std::string> collect_vocabulary_hints(const std::vector<std::string>& extra,
                                                  const std::vector<MemoryEntry>& entries) {
  std::vector<std::string> out;
  std::set<std::string> taken;
  const auto take = [&](const std::string& candidate) {
    if (out.size() >= kVocabularyHintLimit) return;
    auto normal = normalize_session_term(candidate);
    // Duplicates are judged on the normalised form, and the first one keeps its place.
    if (normal && taken.insert(*normal).second) out.push_back(std::move(*normal));
  };
  for (const auto& spelling : extra) take(spelling);
  // Two passes put the user's own entries ahead of the others, so the limit cuts those others
  // first; aliases directly follow their term.
  for (const bool by_user : {true, false}) {
    for (const auto& entry : entries) {
      if ((entry.source == MemorySource::Manual || entry.source == MemorySource::UserEdit) != by_user) continue;
      take(entry.term);
      if (entry.provenance)
        for (const auto& alias : entry.provenance->aliases) take(alias.term);
    }
  }
  return out;
}

void MemoryCollector::record(const std::string& digest, std::vector<std::string> spellings) {
  std::lock_guard lock(m_mutex);
  // At the limit new digests are dropped, but a known one can still be updated.
  if (!m_spellings.contains(digest) && m_spellings.size() >= kDigestLimit) return;
  m_spellings[digest] = std::move(spellings);
}

std::vector<std::string> MemoryCollector::lookup(const std::string& digest) const {
  std::lock_guard lock(m_mutex);
  auto it = m_spellings.find(digest);
  // An unknown digest and one recorded with no spellings both give an empty list.
  return it == m_spellings.end() ? std::vector<std::string>{} : it->second;
}

// Never returns null. Without a readable, signed-in account the context stays empty; with the
// memory off or damaged it has the account but no entries.
std::shared_ptr<MemoryJobContext> new_memory_job_context() {
  auto context = std::make_shared<MemoryJobContext>();
  auto snapshot = read_account_memory();
  if (!snapshot || !snapshot->account_id) return context;
  context->account = snapshot->account_id;
  const bool usable = !snapshot->warning || *snapshot->warning == MemoryIssue::Full;
  if (snapshot->enabled && usable) context->entries = std::move(snapshot->entries);
  return context;
}

namespace context_detail {
const core::TaskLocal<MemoryJobContext>& context_slot() {
  static const core::TaskLocal<MemoryJobContext> slot;
  return slot;
}
}  // namespace context_detail

std::shared_ptr<MemoryJobContext> current_memory_job_context() { return context_detail::context_slot().get(); }

}  // namespace quorvil::memory
