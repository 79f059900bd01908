// The user's changes of single entries of the vocabulary memory: removing or renaming the entry
// of a spelling and adding one, each recorded so that the last change can be undone
// (undo_last_memory_change, memory_store.h) and each written through the change protocol,
// which refuses when the user's editor changed the file meanwhile. The caller holds the memory
// lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "memory/memory_entry.h"
#include "memory/memory_files.h"
#include "memory/memory_issue.h"
#include "memory/memory_state.h"
#include "memory/memory_store.h"

namespace quorvil::memory {

// A change made in the memory panel: actor user, location the memory, now, no title.
MemoryOrigin memory_panel_origin();

// Removes (no replacement) or renames the first entry whose key is `term`'s key, attributing a
// rename to `origin`. edit_conflict when no entry has the key; malformed when the new spelling
// is invalid or another entry has it; a rename to the very same text writes nothing.
MemoryResult<void> apply_memory_entry_replacement(const std::filesystem::path& folder, const std::string& term,
                                                  const std::optional<std::string>& replacement,
                                                  const MemoryOrigin& origin, MemoryFiles& files = disk_memory_files());
// apply_memory_entry_replacement with the panel's origin.
MemoryResult<void> replace_memory_entry(const std::filesystem::path& folder, const std::string& term,
                                        const std::optional<std::string>& replacement,
                                        MemoryFiles& files = disk_memory_files());

// Adds a manual entry at the end of its kind's section (from the template when there is no
// file); a spelling already remembered is done without writing. Malformed before any read.
MemoryResult<void> insert_memory_entry(const std::filesystem::path& folder, const std::string& term,
                                       MemoryEntryKind kind, const MemoryOrigin& origin,
                                       MemoryFiles& files = disk_memory_files());

// The undo record of a change from `loaded` to `new_text`.
Undo undo_record(const LoadedMemory& loaded, const std::string& new_text);
// One record per entry by key; of two entries with one key the later wins.
ObservedEntries observed_entries(const std::vector<MemoryEntry>& entries);

}  // namespace quorvil::memory
