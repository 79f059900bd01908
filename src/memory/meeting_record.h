// Handing a meeting's entries to the memory merge under the account and memory locks, and the
// "memory:updated" event that follows. Used by learning and by the speaker commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/app_handle.h"
#include "memory/account_memory.h"
#include "memory/memory_entry.h"
#include "storage/storage_root.h"

namespace quorvil::memory {

inline constexpr std::string_view kMemoryLearningTarget = "memory_learning";
inline constexpr std::string_view kCollectionSkipped = "Vocabulary collection was skipped";

// Actor quorvil when by the program, else user; the meeting location; recorded now; the
// meeting's title while an account is signed in and its record can be read.
MemoryOrigin new_meeting_origin(bool by_program, const std::string& session_id, MeetingSection section,
                                std::optional<std::string> item_id);
// The meeting's current name as the origin's title, when its record under `root` can be read.
void refresh_meeting_title(MemoryOrigin& origin, const storage::StorageRoot& root);

// Entries without provenance get one added in the meeting (the section follows the source when
// none is given). Failures are logged as kCollectionSkipped; nothing is returned.
void record_meeting_vocabulary(host::AppHandle app, const MemoryJobContext& context, const std::string& key,
                               const std::string& session_id, std::optional<MeetingSection> section,
                               std::optional<std::string> item_id, const std::vector<MemoryEntry>& entries);

}  // namespace quorvil::memory
