/*
 * Records vocabulary entries from a meeting in the account's memory. Entries without provenance
 * first receive an origin naming the meeting, then the merge runs under the account guard and the
 * memory lock, and finally the update is announced. A failed merge is logged and ends the work
 * without an announcement, and the caller is not told.
 */
#include "memory/meeting_record.h"

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/log.h"
#include "memory/meeting_merge.h"
#include "memory/memory_snapshot_json.h"
#include "memory/memory_origin_details.h"
#include "memory/vocabulary_file.h"
#include "storage/account_scope.h"

namespace quorvil::memory {
namespace {

MeetingSection section_for(MemorySource source) {
  if (source == MemorySource::Correction) return MeetingSection::Correction;
  if (source == MemorySource::Speaker) return MeetingSection::Speaker;
  return MeetingSection::Transcript;
}

// The merge under the locks; the failure's text.
std::optional<std::string> merge_for_account(const MemoryJobContext& context, const std::string& key,
                                             const std::vector<MemoryEntry>& entries) {
  // Taken before the memory lock, the order that lock requires, and held until return so the
  // account cannot change during the merge. The context must have an account, as it is
  // dereferenced here without a check.
  storage::ActiveAccountReadGuard account;
  if (!account.scope()) return std::string(kSignInForMemory);
  if (*account.scope() != *context.account) return std::string(kAccountChanged);
  std::lock_guard lock(memory_lock());
  const auto folder = context.memory_folder.value_or(memory_dir(*context.account));
  auto merged = merge_meeting_vocabulary(folder, key, entries);
  if (!merged) return memory_issue_code(merged.error());
  return std::nullopt;
}

}  // namespace

// Changes the origin only when a title is found; otherwise any title it already has stays.
void refresh_meeting_title(MemoryOrigin& origin, const storage::StorageRoot& root) {
  const auto* meeting = std::get_if<MeetingLocation>(&origin.location);
  if (!meeting) return;
  if (auto title = origin_meeting_title(*meeting, root)) origin.meeting_title = std::move(title);
}

MemoryOrigin new_meeting_origin(bool by_program, const std::string& session_id, MeetingSection section,
                                std::optional<std::string> item_id) {
  MemoryOrigin origin{by_program ? MemoryActor::Quorvil : MemoryActor::User,
                      MeetingLocation{session_id, section, std::move(item_id)}, core::unix_millis(core::now_utc()),
                      std::nullopt};
  // Without an active account the origin is still complete except for its title.
  if (const auto scope = storage::active_account_scope()) {
    refresh_meeting_title(origin, storage::StorageRoot::account(
                                      *scope, storage::configured_sessions_root() / storage::account_scope_for_user(*scope)));
  }
  return origin;
}

void record_meeting_vocabulary(host::AppHandle app, const MemoryJobContext& context, const std::string& key,
                               const std::string& session_id, std::optional<MeetingSection> section,
                               std::optional<std::string> item_id, const std::vector<MemoryEntry>& entries) {
  std::vector<MemoryEntry> handed;
  for (const auto& entry : entries) {
    // Works on a copy, and an entry that already has provenance keeps it unchanged.
    MemoryEntry copy = entry;
    if (!copy.provenance) {
      copy.provenance = MemoryProvenance{
          new_meeting_origin(entry.source != MemorySource::UserEdit, session_id,
                             section.value_or(section_for(entry.source)), item_id),
          std::nullopt, std::nullopt, std::nullopt, {}};
    }
    handed.push_back(std::move(copy));
  }
  if (context.account) {
    if (auto failed = merge_for_account(context, key, handed)) {
      core::log::warn(kMemoryLearningTarget, kCollectionSkipped, {{"error", *failed}});
      return;
    }
  }
  // Reached without an account too, and also when the merge found nothing to change.
  if (!entries.empty()) emit_memory_updated(app, context.account);
}

}  // namespace quorvil::memory
