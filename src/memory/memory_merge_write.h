// Changing one entry with everything it carries: the merge-write behind the panel's add and
// edit (term, kind, meaning, the spellings of its aliases, earlier spellings it replaces), the
// revision-checked rename, the token of the last change and the roll-back of a write whose
// bookkeeping could not be finished. Every write is refused unless the memory still has the
// revision the caller saw. The caller holds the memory lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json_read.h"
#include "memory/memory_entry.h"
#include "memory/memory_files.h"
#include "memory/memory_issue.h"
#include "memory/memory_store.h"

namespace quorvil::memory {

// The new spelling of one alias, by position: the spelling the front end saw and the one it is
// to have.
struct AliasSpellingEdit {
  std::string original;
  std::string term;
  bool operator==(const AliasSpellingEdit&) const = default;
};

// The alias edits of an upsert and the entry they respell when the upsert creates one.
struct AliasEdits {
  std::vector<AliasSpellingEdit> edits;
  MemoryEntry entry;
};

constexpr auto json_variants(MemoryEntryKind) {
  return core::variants<MemoryEntryKind>("VocabularyKind",
                                         {{MemoryEntryKind::Name, "name"}, {MemoryEntryKind::Term, "term"}});
}

struct UpsertRequest {
  std::string expected_revision;
  std::vector<std::string> replaced;  // keys, in order
  std::string term;                   // a key
  MemoryEntryKind kind = MemoryEntryKind::Term;
  MemoryOrigin origin;
  std::optional<AliasEdits> aliases;
  std::optional<std::string> meaning;  // normalised; "" allowed
};

// The new text and state of an upsert on `loaded`, before anything is written; none when
// nothing changes.
struct UpsertPlan {
  std::string text;
  State state;
};
MemoryResult<std::optional<UpsertPlan>> plan_memory_upsert(const LoadedMemory& loaded, const UpsertRequest& request);

// Reads the folder, plans the upsert and commits it.
MemoryResult<void> upsert_memory_entry(const std::filesystem::path& folder, const UpsertRequest& request,
                                       MemoryFiles& files = disk_memory_files());

// The rename of `original` to `term` when the memory has `expected_revision`; onto a term that
// another entry holds, the renamed entry is removed instead (the two merge).
MemoryResult<void> rename_memory_entry_checked(const std::filesystem::path& folder, const std::string& expected_revision,
                                               const std::string& original, const std::string& term,
                                               const MemoryOrigin& origin, MemoryFiles& files = disk_memory_files());

// `entry` with its aliases respelled by `edits` (which neither add nor remove one), its term,
// kind and source set. edit_conflict when the edits do not match the aliases; malformed for an
// invalid, repeated or colliding spelling.
MemoryResult<MemoryEntry> merge_alias_spellings(const MemoryEntry& entry, const std::string& term, MemoryEntryKind kind,
                                                const MemoryOrigin& origin, const std::vector<AliasSpellingEdit>& edits);

// A non-empty meaning is set; an empty one is removed, or kept empty while the entry has aliases.
void set_memory_meaning(MemoryEntry& entry, const std::string& meaning);

// The SHA-256 of the compact undo record while the file still has the revision it left; none
// otherwise.
MemoryResult<std::optional<std::string>> memory_undo_token(const std::filesystem::path& folder,
                                                           MemoryFiles& files = disk_memory_files());

// Writes `before` back when the folder still holds `expected` (else edit_conflict); a `before`
// without a file deletes the vocabulary file again through a pending record.
MemoryResult<void> roll_back_memory_write(const std::filesystem::path& folder, const LoadedMemory& before,
                                          const LoadedMemory& expected, MemoryFiles& files = disk_memory_files());

}  // namespace quorvil::memory

namespace quorvil::core {

// A two-string array (original first) or an object with exactly `original` and `term`.
template <>
struct JsonRead<memory::AliasSpellingEdit> {
  static Result<memory::AliasSpellingEdit> read(const Json& value);
};

}  // namespace quorvil::core
