/*
 * Plans and writes changes to one memory entry, keeping the vocabulary text and the state stored
 * beside it in step. An upsert loads the folder, checks the caller's revision, works out the new
 * text and state in memory and hands both to commit_memory_change. Alias and meaning changes are
 * made on a copy of the entry during that planning, so a refused edit leaves the disk as it was.
 * The roll-back compares the whole text and state instead of a revision, and removes the
 * vocabulary file itself when there was none before.
 */
#include "memory/memory_merge_write.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/sha256.h"
#include "memory/memory_entry_changes.h"
#include "memory/vocabulary_file.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

// Terms are compared by entry_key, so two spellings with one key are the same entry here. The
// result points into `entries` and holds only while that vector is unchanged; null when no entry
// matches.
const MemoryEntry* first_with_key(const std::vector<MemoryEntry>& entries, const std::string& key) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const MemoryEntry& e) { return entry_key(e.term) == key; });
  return it == entries.end() ? nullptr : &*it;
}

// Steps 4 to 8 of the upsert: the entries it touches and the entry it stores.
struct UpsertTargets {
  // Both pointers lead into loaded.entries. They can name the same entry, when a replaced term has
  // the key of the new term.
  const MemoryEntry* holder = nullptr;    // already has the new term
  const MemoryEntry* replaced = nullptr;  // has one of the replaced terms
};

UpsertTargets find_targets(const LoadedMemory& loaded, const UpsertRequest& request) {
  UpsertTargets targets;
  targets.holder = first_with_key(loaded.entries, entry_key(request.term));
  for (const auto& term : request.replaced) {
    // The first replaced term that some entry has wins, in the order of the request; later ones
    // are not looked up. When none matches, the last assignment leaves null.
    if ((targets.replaced = first_with_key(loaded.entries, entry_key(term)))) break;
  }
  return targets;
}

// The holder must have the exact spelling and kind asked for, not just the same key. Aliases or a
// meaning in the request count as a change even when they equal what is stored, and a replaced
// entry under another key still has to be removed.
bool nothing_to_do(const UpsertTargets& targets, const UpsertRequest& request) {
  const auto* holder = targets.holder;
  if (!holder || holder->term != request.term || holder->kind != request.kind) return false;
  if (request.aliases || request.meaning) return false;
  return !targets.replaced || entry_key(targets.replaced->term) == entry_key(request.term);
}

// The entry that already has the new term is the base before the replaced one; without either a
// fresh manual entry is made. Only the alias edits can fail.
MemoryResult<MemoryEntry> updated_entry(const UpsertTargets& targets, const UpsertRequest& request) {
  const MemoryEntry* target = targets.holder ? targets.holder : targets.replaced;
  MemoryEntry updated;
  if (target) {
    updated = *target;
    updated.provenance = record_memory_edit_provenance(*target, request.origin, request.term);
  } else {
    updated = MemoryEntry{request.term, request.kind, MemorySource::Manual,
                          MemoryProvenance{request.origin, std::nullopt, std::nullopt, std::nullopt, {}}};
  }
  if (request.aliases) {
    // The merge starts from the stored entry, not from `updated`, because it records the edit in
    // the provenance itself; its result then replaces `updated` whole. The entry sent with the
    // request serves only when there is no target.
    auto merged = merge_alias_spellings(target ? *target : request.aliases->entry, request.term, request.kind,
                                        request.origin, request.aliases->edits);
    if (!merged) return std::unexpected(merged.error());
    updated = std::move(*merged);
  }
  // A meaning in the request wins. Without one, the replaced entry's meaning is carried over only
  // if the updated entry has none, so joining two entries does not lose the only meaning there is.
  // An empty stored meaning counts as one and is kept.
  if (request.meaning) {
    set_memory_meaning(updated, *request.meaning);
  } else if (!updated.provenance->meaning && targets.replaced && targets.replaced->provenance &&
             targets.replaced->provenance->meaning) {
    updated.provenance->meaning = targets.replaced->provenance->meaning;
  }
  updated.term = request.term;
  updated.kind = request.kind;
  updated.source = MemorySource::Manual;
  return updated;
}

}  // namespace

// The revision is checked first, so a caller with an old view gets EditConflict even when its term
// is invalid too. `loaded` is left unchanged, which lets the undo record be built from it
// afterwards.
MemoryResult<std::optional<UpsertPlan>> plan_memory_upsert(const LoadedMemory& loaded, const UpsertRequest& request) {
  if (vocabulary_revision(loaded.text) != request.expected_revision) return std::unexpected(MemoryIssue::EditConflict);
  if (!is_valid_memory_term(request.term)) return std::unexpected(MemoryIssue::Malformed);
  const UpsertTargets targets = find_targets(loaded, request);
  if (nothing_to_do(targets, request)) return std::optional<UpsertPlan>{};
  auto updated = updated_entry(targets, request);
  if (!updated) return std::unexpected(updated.error());

  const std::string key = entry_key(request.term);
  const MemoryEntry* target = targets.holder ? targets.holder : targets.replaced;
  const bool both_differ = targets.holder && targets.replaced &&
                           entry_key(targets.holder->term) != entry_key(targets.replaced->term);
  // An entry that keeps its kind is respelled where it stands in the text. A change of kind, or a
  // holder and a replaced entry with different keys, takes the old bullets out and inserts one new
  // entry instead. With holder "a" and replaced "b", a request for "a" removes both and inserts
  // "a".
  const bool in_place = target && target->kind == request.kind && !both_differ;
  std::string text = loaded.text.value_or(std::string(kVocabularyTemplate));
  if (in_place) text = rewrite_entry_bullets(text, entry_key(target->term), request.term);

  // The erasing below works on this copy, so the targets, which point into loaded.entries, stay
  // valid through the loop. If both are the same entry, the second pass finds nothing more to
  // erase.
  std::vector<MemoryEntry> entries = loaded.entries;
  EntryKeys suppressed = loaded.state.suppressed;
  for (const MemoryEntry* gone : std::array{targets.holder, targets.replaced}) {
    if (!gone) continue;
    const std::string gone_key = entry_key(gone->term);
    if (!in_place) text = rewrite_entry_bullets(text, gone_key, std::nullopt);
    std::erase_if(entries, [&](const MemoryEntry& e) { return entry_key(e.term) == gone_key; });
    // A key that goes away is suppressed; the key being stored is not. Changing key "b" to "a"
    // adds "b" to the set, and the erase after the loop lifts "a" if an earlier change had
    // suppressed it.
    if (gone_key != key) suppressed.insert(gone_key);
  }
  if (!in_place) text = insert_entry_bullets(text, {*updated});
  entries.push_back(std::move(*updated));
  suppressed.erase(key);

  State state = loaded.state;
  state.notice.reset();
  // The undo record needs the finished text, so it is built before the text is moved into the
  // plan. Likewise the observed entries are taken after the updated one was added.
  state.undo = undo_record(loaded, text);
  state.suppressed = std::move(suppressed);
  state.observed = observed_entries(entries);
  return std::optional(UpsertPlan{std::move(text), std::move(state)});
}

MemoryResult<void> upsert_memory_entry(const fs::path& folder, const UpsertRequest& request, MemoryFiles& files) {
  auto loaded = load_memory(folder, files);
  if (!loaded) return std::unexpected(loaded.error());
  auto plan = plan_memory_upsert(*loaded, request);
  if (!plan) return std::unexpected(plan.error());
  // An empty plan is a success without a write, so the revision and the undo record stay as they
  // were.
  if (!*plan) return {};
  return commit_memory_change(folder, *loaded, (*plan)->text, std::move((*plan)->state), files);
}

MemoryResult<void> rename_memory_entry_checked(const fs::path& folder, const std::string& expected_revision,
                                               const std::string& original, const std::string& term,
                                               const MemoryOrigin& origin, MemoryFiles& files) {
  auto loaded = load_memory(folder, files);
  if (!loaded) return std::unexpected(loaded.error());
  if (vocabulary_revision(loaded->text) != expected_revision) return std::unexpected(MemoryIssue::EditConflict);
  const std::string new_key = entry_key(term);
  const std::string old_key = entry_key(original);
  std::optional<std::string> replacement = term;
  // Looks for a different entry that has the new key. A rename that changes only the spelling has
  // new_key equal to old_key, never matches here and stays a plain rename.
  for (const auto& entry : loaded->entries) {
    const std::string key = entry_key(entry.term);
    if (key == new_key && key != old_key) {
      replacement.reset();
      break;
    }
  }
  // The folder is passed on, not the loaded memory, so the revision check above holds for this
  // write only while the caller keeps the memory lock.
  return apply_memory_entry_replacement(folder, original, replacement, origin, files);
}

// The checks all come before the copy is made, so a failure returns no half-edited entry. The
// edits must match the aliases in number, order and exact spelling; an entry without provenance
// has no aliases and accepts only an empty list.
MemoryResult<MemoryEntry> merge_alias_spellings(const MemoryEntry& entry, const std::string& term, MemoryEntryKind kind,
                                                const MemoryOrigin& origin, const std::vector<AliasSpellingEdit>& edits) {
  const std::vector<MemoryAlias> none;
  const auto& aliases = entry.provenance ? entry.provenance->aliases : none;
  if (!is_valid_memory_term(entry_key(term)) || edits.size() != aliases.size())
    return std::unexpected(MemoryIssue::EditConflict);
  for (std::size_t i = 0; i < edits.size(); ++i)
    if (edits[i].original != aliases[i].term) return std::unexpected(MemoryIssue::EditConflict);

  const std::string entry_term_key = entry_key(entry.term);
  // Starting with the entry's own new key refuses an alias equal to the term, and the failed
  // insert below refuses two aliases with one key.
  std::set<std::string> taken{entry_key(term)};
  for (const auto& edit : edits) {
    const std::string key = entry_key(edit.term);
    const bool respelled = edit.term != edit.original;
    // An alias may not take the key another alias had before the edit, even if that one moves
    // away. Swapping "a" and "b" is therefore Malformed: the first edit's key "b" is the other's
    // original.
    const bool collides = std::any_of(edits.begin(), edits.end(), [&](const AliasSpellingEdit& other) {
      return other.original != edit.original && entry_key(other.original) == key;
    });
    // The old and new terms are barred too: no alias may be respelled to the entry's previous
    // term, and a changed term may not be the previous spelling of an alias. For term "x" with
    // alias "y", renaming to "y" fails even when the alias becomes "z".
    if (!is_valid_memory_term(key) || !taken.insert(key).second || (respelled && key == entry_term_key) || collides ||
        (term != entry.term && entry_key(term) == entry_key(edit.original)))
      return std::unexpected(MemoryIssue::Malformed);
  }

  MemoryEntry merged = entry;
  merged.provenance = record_memory_edit_provenance(entry, origin, term);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& edit : edits) pairs.emplace_back(edit.original, edit.term);
  respell_memory_provenance(*merged.provenance, pairs);
  // Sets the aliases by position after the respelling by pairs, so each ends with exactly the
  // spelling its edit asked for. Both lengths bound the loop.
  for (std::size_t i = 0; i < edits.size() && i < merged.provenance->aliases.size(); ++i)
    merged.provenance->aliases[i].term = edits[i].term;
  merged.term = term;
  merged.kind = kind;
  merged.source = MemorySource::Manual;
  return merged;
}

void set_memory_meaning(MemoryEntry& entry, const std::string& meaning) {
  // The meaning is kept in the provenance, so an entry without one is given one first, under its
  // unchanged term.
  if (!entry.provenance) entry.provenance = record_memory_edit_provenance(entry, memory_panel_origin(), entry.term);
  if (!meaning.empty() || !entry.provenance->aliases.empty()) {
    entry.provenance->meaning = meaning;
  } else {
    entry.provenance->meaning.reset();
  }
}

MemoryResult<std::optional<std::string>> memory_undo_token(const fs::path& folder, MemoryFiles& files) {
  auto loaded = load_memory(folder, files);
  if (!loaded) return std::unexpected(loaded.error());
  const auto& undo = loaded->state.undo;
  if (!undo || undo->after != vocabulary_revision(loaded->text)) return std::optional<std::string>{};
  return std::optional<std::string>(core::sha256_hex(undo_to_json(*undo).dump()));
}

MemoryResult<void> roll_back_memory_write(const fs::path& folder, const LoadedMemory& before,
                                          const LoadedMemory& expected, MemoryFiles& files) {
  auto current = load_memory(folder, files);
  if (!current) return std::unexpected(current.error());
  // State is compared as well as text, so a later change that left the text alone also blocks the
  // roll-back.
  if (current->text != expected.text || current->state != expected.state)
    return std::unexpected(MemoryIssue::EditConflict);
  if (before.text) return commit_memory_change(folder, *current, *before.text, before.state, files);

  // A commit needs a text, so going back to no file takes its own route: write a pending record,
  // delete the file, write the restored state. The record holds the present revision, the revision
  // of an absent file and the earlier state's fields, and must be on disk before the deletion so
  // that a stop in between leaves a trace of what was meant.
  State way_back = current->state;
  way_back.pending = PendingWrite{vocabulary_revision(current->text), vocabulary_revision(std::nullopt),
                                  before.state.observed,               before.state.meeting_additions,
                                  before.state.suppressed,             before.state.notice,
                                  before.state.undo};
  if (auto written = write_memory_state(folder, way_back, files); !written) return written;
  // The file is read once more just before it is deleted, so that text changed since the load is
  // not thrown away.
  auto again = read_vocabulary_file(folder, files);
  if (!again) return std::unexpected(again.error());
  if (*again != current->text) return std::unexpected(MemoryIssue::EditConflict);
  std::error_code error;
  // remove returns false without an error when nothing was there; that counts as a failure as
  // well.
  if (!fs::remove(folder / kVocabularyFileName, error) || error) return std::unexpected(MemoryIssue::ReadFailed);
  State restored = before.state;
  // Cleared in case the earlier state carried a pending record of its own; this last write ends
  // the roll-back.
  restored.pending.reset();
  return write_memory_state(folder, restored, files);
}

}  // namespace quorvil::memory

namespace quorvil::core {

Result<memory::AliasSpellingEdit> JsonRead<memory::AliasSpellingEdit>::read(const Json& value) {
  memory::AliasSpellingEdit edit;
  if (value.is_array()) {
    if (value.size() != 2) return std::unexpected(invalid_length(value.size(), "tuple struct AliasSpellingEdit with 2 elements"));
    edit.original = QV_TRY(read_json<std::string>(value[0]));
    edit.term = QV_TRY(read_json<std::string>(value[1]));
    return edit;
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct AliasSpellingEdit"));
  static constexpr std::array<std::string_view, 2> kKeys{"original", "term"};
  // Unknown fields are reported before missing ones: an object with `original` and `x` fails for
  // `x`, not for the absent `term`.
  for (const auto& [key, field] : value.items())
    if (key != kKeys[0] && key != kKeys[1]) return std::unexpected(unknown_field(key, kKeys));
  if (!value.contains("original")) return std::unexpected(missing_field("original"));
  if (!value.contains("term")) return std::unexpected(missing_field("term"));
  edit.original = QV_TRY(read_json<std::string>(value["original"]));
  edit.term = QV_TRY(read_json<std::string>(value["term"]));
  return edit;
}

}  // namespace quorvil::core
