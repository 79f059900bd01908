// The two operations every change of a memory folder goes through. `load_memory` reads the
// vocabulary file and the state, finishes or drops a change that was broken off and reconciles
// the state with the file as the user left it; `commit_memory_change` writes the previous
// copy, the state with a pending record, the new vocabulary file and the final state, in an
// order that every interruption leaves repairable by the next load, and refuses when the
// vocabulary file no longer holds the loaded text (the user's editor wins). Callers hold the
// memory lock from the load through the commit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "memory/memory_entry.h"
#include "memory/memory_files.h"
#include "memory/memory_issue.h"
#include "memory/memory_state.h"

namespace quorvil::memory {

struct LoadedMemory {
  std::vector<MemoryEntry> entries;  // file order, completed from the state
  std::optional<std::string> text;   // none: no vocabulary file
  State state;
};

MemoryResult<LoadedMemory> load_memory(const std::filesystem::path& folder, MemoryFiles& files = disk_memory_files());

MemoryResult<void> commit_memory_change(const std::filesystem::path& folder, const LoadedMemory& loaded,
                                        const std::string& new_text, State new_state,
                                        MemoryFiles& files = disk_memory_files());

// Reverses the latest change: edit_conflict without an undo record or when the file has
// been changed since; a change that found no file writes the template back.
MemoryResult<void> undo_last_memory_change(const std::filesystem::path& folder, MemoryFiles& files = disk_memory_files());

// A change the user made in the vocabulary file: actor user, location the file, now.
MemoryOrigin hand_edit_origin();

// The entry's provenance (one with a legacy origin when it has none) with `last_edited` set to
// `origin` and its quotations re-spelled from the entry's term to `new_term`.
MemoryProvenance record_memory_edit_provenance(const MemoryEntry& entry, const MemoryOrigin& origin,
                                               const std::string& new_term);

// Each (old, new) spelling pair applied to the example context and the alias quotes, which
// are then cut to 360 characters.
void respell_memory_provenance(MemoryProvenance& provenance,
                               const std::vector<std::pair<std::string, std::string>>& spelling_pairs);

}  // namespace quorvil::memory
