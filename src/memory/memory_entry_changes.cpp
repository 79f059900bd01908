/*
 * Changes single entries by working on copies of the loaded entries and state, producing the new
 * file text, and handing text and state together to commit_memory_change. The loaded memory stays
 * untouched until then because the undo record and the commit both need the earlier version. A
 * stop before the commit therefore leaves nothing half done.
 */
#include "memory/memory_entry_changes.h"

#include <algorithm>

#include "core/clock.h"
#include "memory/vocabulary_file.h"

namespace quorvil::memory {
namespace {

std::vector<MemoryEntry>::iterator find_key(std::vector<MemoryEntry>& entries, const std::string& key) {
  return std::find_if(entries.begin(), entries.end(), [&](const MemoryEntry& e) { return entry_key(e.term) == key; });
}

}  // namespace

MemoryOrigin memory_panel_origin() {
  return MemoryOrigin{MemoryActor::User, MemoryLocation{}, core::unix_millis(core::now_utc()), std::nullopt};
}

// Keeps the text before the change, absent when there was no file, next to the revision of the
// text after it, so that the file can later be compared with what this change wrote. The observed
// and suppressed sets are the earlier ones too.
Undo undo_record(const LoadedMemory& loaded, const std::string& new_text) {
  return Undo{loaded.text, vocabulary_revision(new_text), loaded.state.observed, loaded.state.suppressed, {}};
}

ObservedEntries observed_entries(const std::vector<MemoryEntry>& entries) {
  ObservedEntries observed;
  for (const auto& entry : entries) observed.insert_or_assign(entry_key(entry.term), entry);
  return observed;
}

MemoryResult<void> apply_memory_entry_replacement(const std::filesystem::path& folder, const std::string& term,
                                                  const std::optional<std::string>& replacement,
                                                  const MemoryOrigin& origin, MemoryFiles& files) {
  auto loaded = load_memory(folder, files);
  if (!loaded) return std::unexpected(loaded.error());
  const std::string key = entry_key(term);
  std::vector<MemoryEntry> entries = loaded->entries;
  const auto found = find_key(entries, key);
  if (found == entries.end()) return std::unexpected(MemoryIssue::EditConflict);
  State state = loaded->state;
  state.notice.reset();
  std::optional<std::string> new_key;
  if (!replacement) {
    entries.erase(found);
    state.suppressed.insert(key);
  } else {
    new_key = entry_key(*replacement);
    if (!is_valid_memory_term(*new_key)) return std::unexpected(MemoryIssue::Malformed);
    // The entry itself is skipped, so a respelling that keeps its own key is not taken for a
    // duplicate.
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it != found && entry_key(it->term) == *new_key) return std::unexpected(MemoryIssue::Malformed);
    if (found->term == *new_key) return {};
    // Done before the term is overwritten, since the provenance is made from the entry with its
    // old term.
    found->provenance = record_memory_edit_provenance(*found, origin, *new_key);
    found->term = *new_key;
    found->source = MemorySource::Manual;
    state.suppressed.erase(*new_key);
    state.suppressed.insert(key);
  }
  // `new_key` is none for a removal, so one call serves both cases.
  const std::string text = rewrite_entry_bullets(loaded->text.value_or(""), key, new_key);
  state.undo = undo_record(*loaded, text);
  // Rebuilt as a whole from the edited copies, so a removed entry drops out and a renamed one is
  // recorded under its new key.
  state.observed = observed_entries(entries);
  return commit_memory_change(folder, *loaded, text, std::move(state), files);
}

MemoryResult<void> replace_memory_entry(const std::filesystem::path& folder, const std::string& term,
                                        const std::optional<std::string>& replacement, MemoryFiles& files) {
  return apply_memory_entry_replacement(folder, term, replacement, memory_panel_origin(), files);
}

MemoryResult<void> insert_memory_entry(const std::filesystem::path& folder, const std::string& term,
                                       MemoryEntryKind kind, const MemoryOrigin& origin, MemoryFiles& files) {
  const std::string key = entry_key(term);
  if (!is_valid_memory_term(key)) return std::unexpected(MemoryIssue::Malformed);
  auto loaded = load_memory(folder, files);
  if (!loaded) return std::unexpected(loaded.error());
  if (std::any_of(loaded->entries.begin(), loaded->entries.end(),
                  [&](const MemoryEntry& e) { return entry_key(e.term) == key; }))
    return {};
  // The key itself becomes the term, so what is compared and what is stored agree.
  MemoryEntry entry{key, kind, MemorySource::Manual, MemoryProvenance{origin, std::nullopt, std::nullopt, std::nullopt, {}}};
  const std::string text = insert_entry_bullets(loaded->text.value_or(std::string(kVocabularyTemplate)), {entry});
  State state = loaded->state;
  state.notice.reset();
  state.suppressed.erase(key);
  // Moves the entry away, so this has to follow the building of the text from it.
  state.observed.insert_or_assign(key, std::move(entry));
  state.undo = undo_record(*loaded, text);
  return commit_memory_change(folder, *loaded, text, std::move(state), files);
}

}  // namespace quorvil::memory
