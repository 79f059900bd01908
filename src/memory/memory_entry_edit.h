// The panel's edit of one entry (its term, kind, meaning and the spellings of its aliases) and
// the details of where an entry was added and last edited. An edit that carries the revision
// the panel saw never overwrites a change made meanwhile in another application; one whose
// write broke off after the file was replaced is rolled back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "memory/memory_files.h"
#include "memory/memory_merge_write.h"

namespace quorvil::memory {

struct EntryEdit {
  std::string original;
  std::string term;
  std::string expected_revision;
  std::optional<std::vector<AliasSpellingEdit>> aliases;
  std::optional<std::string> meaning;  // normalised
  std::optional<MemoryEntryKind> kind;
};

// The rich edit in `folder`: malformed when another entry has the new term, edit_conflict when
// no entry has `original` and for every failure of the write or of its verification (after
// which a half-finished write is rolled back when it can be).
MemoryResult<void> apply_memory_entry_edit(const std::filesystem::path& folder, const EntryEdit& edit,
                                           MemoryFiles& files = disk_memory_files());

core::Task<core::Result<core::Json>> edit_memory_entry(host::AppHandle app, std::int64_t expected_user_id,
                                                       std::string original, std::string term,
                                                       std::optional<std::string> expected_revision,
                                                       std::optional<std::vector<AliasSpellingEdit>> aliases,
                                                       std::optional<std::string> meaning,
                                                       std::optional<MemoryEntryKind> kind);

// {added, lastEdited}: each origin with its source word, time and the meeting's current title,
// or the meeting marked unavailable.
core::Task<core::Result<core::Json>> get_memory_entry_details(std::int64_t expected_user_id, std::string term);

}  // namespace quorvil::memory
