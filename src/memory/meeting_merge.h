// Folding a meeting's learned names and terms into the account's vocabulary memory: at most
// 10 entries added per meeting and 100 in the file, spelling variants folded into the entries
// that hold them, removed terms never brought back, one addition notice and one undo record
// for the whole merge, all committed through the change protocol. The caller holds the memory
// lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "memory/memory_entry.h"
#include "memory/memory_files.h"
#include "memory/memory_state.h"
#include "memory/memory_store.h"

namespace quorvil::memory {

inline constexpr std::size_t kMeetingAdditionLimit = 10;
inline constexpr std::size_t kMemoryEntryLimit = 100;

// What a merge would write: the new vocabulary text, the state and the notice (none for an
// alias-only merge).
struct MergePlan {
  std::string text;
  State state;
  std::optional<AdditionNotice> notice;
};

// The merge's work on a loaded memory, before anything is written; none when nothing changes.
std::optional<MergePlan> plan_meeting_merge(const LoadedMemory& loaded, const std::string& scored_key,
                                            const std::vector<MemoryEntry>& entries);

// The notice when entries were added; none when the memory is off, nothing changed or only
// aliases were merged (then committed all the same).
MemoryResult<std::optional<AdditionNotice>> merge_meeting_vocabulary(const std::filesystem::path& folder,
                                                                     const std::string& scored_key,
                                                                     const std::vector<MemoryEntry>& entries,
                                                                     MemoryFiles& files = disk_memory_files());

}  // namespace quorvil::memory
