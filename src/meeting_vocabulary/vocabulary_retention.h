// Keeping a meeting's vocabulary and the account memory in step with a person's edit of a to-do
// or a summary note that respells a word: the meeting's vocabulary files record the new
// spelling, a remembered spelling stays as the memory knows it, and the other new spellings go
// to memory learning. Reports nothing to its caller: its own failures end in the log.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/app_handle.h"
#include "memory/memory_entry.h"
#include "memory/memory_origin.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::meeting_vocabulary {

inline constexpr std::string_view kRetentionFailedLog = "Could not retain original vocabulary spelling";

// One word of the old text and the entry of the word that replaced it.
using SpellingEdit = std::pair<std::string, memory::MemoryEntry>;

// Each edit's draft (keyed by the meeting term the old word stands for, or by the word) replaces
// the drafts of that key, its term joins the meeting's term list; data/vocabulary_edits.json and
// data/vocabulary.json are published together. The caller holds the speaker storage lock.
storage::StorageStatus write_retained_spellings(const storage::StorageRoot& root, std::string_view session_id,
                                                const std::vector<SpellingEdit>& edits);

// Blocking. The memory context is the running task's, or a new one.
void publish_with_vocabulary_retention(const host::AppHandle& app, std::string_view session_id,
                                       memory::MeetingSection section, std::string_view item_id,
                                       std::string_view before, std::string_view after);

}  // namespace quorvil::meeting_vocabulary
