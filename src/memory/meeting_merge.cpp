/*
 * Plans a meeting's additions on working copies of the vocabulary text and state, and writes only
 * when something changed. Planning makes two passes over the incoming entries: the first folds
 * their aliases into entries already held, the second adds what is still unknown. The known keys
 * are gathered between the two, so that a spelling just folded in as an alias is not added again
 * as an entry. The finished text, state, notice and undo record are then committed together.
 */
#include "memory/meeting_merge.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "memory/vocabulary_file.h"

namespace quorvil::memory {
namespace {

// Per entry, and applied both when aliases are folded in and when an entry is added.
constexpr std::size_t kAliasLimit = 4;

std::set<std::string> alias_keys(const MemoryEntry& entry) {
  std::set<std::string> keys;
  if (entry.provenance)
    for (const auto& alias : entry.provenance->aliases) keys.insert(entry_key(alias.term));
  return keys;
}

bool has_aliases(const MemoryEntry& entry) { return entry.provenance && !entry.provenance->aliases.empty(); }

// Null unless the program itself added the entry from a meeting. The pointer leads into the entry
// and is valid only as long as that is.
const MeetingLocation* meeting_origin(const MemoryEntry& entry) {
  if (!entry.provenance || entry.provenance->added.actor != MemoryActor::Quorvil) return nullptr;
  return std::get_if<MeetingLocation>(&entry.provenance->added.location);
}

// Keeps a reference to the loaded memory, which must outlive it and is never altered. Removed
// entries therefore stay in the loaded list and are tracked by key, and loops over that list have
// to skip them.
class Merge {
 public:
  explicit Merge(const LoadedMemory& loaded)
      : m_loaded(loaded), m_text(loaded.text.value_or(std::string(kVocabularyTemplate))), m_state(loaded.state) {}

  // Folds the incoming aliases into the entry that holds the term, either as its own term or as an
  // alias. Without such an entry nothing happens here and the term is left to the adding pass.
  void merge_aliases(const MemoryEntry& incoming) {
    const std::string key = entry_key(incoming.term);
    if (!has_aliases(incoming) || !is_valid_memory_term(key) || m_state.suppressed.contains(key)) return;
    const MemoryEntry* target = find_target(incoming, key);
    if (!target) return;
    const MemoryEntry before = record(*target);
    MemoryEntry merged = before;
    // An entry without provenance takes over the incoming one, emptied of aliases so that the loop
    // below applies the limit and the duplicate checks to them.
    if (!merged.provenance) {
      merged.provenance = incoming.provenance;
      merged.provenance->aliases.clear();
    }
    auto& aliases = merged.provenance->aliases;
    for (const auto& alias : incoming.provenance->aliases) {
      // Aliases already held keep their places: with three held and two new ones arriving, only
      // the first new one gets in.
      if (aliases.size() >= kAliasLimit) break;
      const std::string alias_key = entry_key(alias.term);
      // Arises when the target was found through an alias: incoming "jon" with alias "john" can
      // lead to the entry "john", which must not list itself.
      if (alias_key == target->term) continue;
      if (std::any_of(aliases.begin(), aliases.end(), [&](const MemoryAlias& a) { return entry_key(a.term) == alias_key; }))
        continue;
      aliases.push_back(alias);
    }
    // Taken after the merge and covering old and new aliases alike. A separate entry whose term is
    // now an alias is absorbed, provided it has the same kind, came from terminology or a
    // correction, and has no aliases of its own.
    const std::set<std::string> absorbed_keys = alias_keys(merged);
    for (const auto& other : m_loaded.entries) {
      if (&other == target || removed(other) || !absorbed_keys.contains(other.term)) continue;
      if (!candidate(other, incoming) || has_aliases(record(other))) continue;
      remove_entry(other.term);
      m_changed = true;
    }
    if (merged != before) {
      m_state.observed[target->term] = std::move(merged);
      m_changed = true;
    }
  }

  // Has to run after the alias pass and before the first addition, since it reads the records as
  // that pass left them.
  void collect_known_keys() {
    for (const auto& entry : m_loaded.entries) {
      if (removed(entry)) continue;
      m_known.insert(entry.term);
      for (const auto& key : alias_keys(record(entry))) m_known.insert(key);
    }
  }

  // Each refusal comes before the text, the observed records or the added list are touched, so an
  // entry that is turned away removes nothing.
  void add(const MemoryEntry& incoming) {
    const std::string key = entry_key(incoming.term);
    if (!is_valid_memory_term(key) || m_state.suppressed.contains(key) || m_known.contains(key)) return;
    MemoryEntry entry{key, incoming.kind, incoming.source, incoming.provenance};
    if (entry.provenance && entry.provenance->aliases.size() > kAliasLimit) entry.provenance->aliases.resize(kAliasLimit);
    // Taken after the cut to four, so an alias that was cut off neither replaces an entry nor
    // counts as known.
    const std::set<std::string> aliases = alias_keys(entry);
    std::vector<std::string> replaced;
    for (const auto& other : m_loaded.entries)
      if (!removed(other) && aliases.contains(other.term) && candidate(other, entry) && !has_aliases(record(other)))
        replaced.push_back(other.term);
    // The size before this entry goes in. With 100 loaded and one replaced it is 99 and the entry
    // fits; with none replaced it is 100 and the entry is refused.
    const std::ptrdiff_t total = std::ssize(m_loaded.entries) + std::ssize(m_added) - std::ssize(m_removed) -
                                 std::ssize(replaced);
    if (total >= static_cast<std::ptrdiff_t>(kMemoryEntryLimit)) return;
    if (const auto* meeting = meeting_origin(entry)) {
      // The counter lives in the state under the session, so repeated merges of one meeting share
      // the same allowance. An entry that replaces others neither uses it up nor is stopped by it.
      auto& counter = m_state.meeting_additions[meeting->session_id];
      if (replaced.empty()) {
        if (counter >= kMeetingAdditionLimit) return;
        ++counter;
      }
    }
    for (const auto& gone : replaced) remove_entry(gone);
    m_known.insert(key);
    // Later entries of the same merge are checked against these as well.
    m_known.insert(aliases.begin(), aliases.end());
    m_added.push_back(std::move(entry));
  }

  bool changed() const { return m_changed || !m_added.empty(); }
  const std::vector<MemoryEntry>& added() const { return m_added; }

  // The text and state the merge leaves, with its notice (when it added entries).
  std::pair<std::string, State> result(const std::string& scored_key, std::optional<AdditionNotice>& notice) const {
    std::string text = insert_entry_bullets(m_text, m_added);
    State state = m_state;
    EntryKeys added_keys;
    std::vector<std::string> terms;
    // An entry without a meeting origin counts as a value of its own here, so the notice names a
    // session only when all added entries come from that one.
    std::set<std::optional<std::string>> sessions;
    for (const auto& entry : m_added) {
      state.observed[entry.term] = entry;
      added_keys.insert(entry.term);
      terms.push_back(entry.term);
      const auto* meeting = meeting_origin(entry);
      sessions.insert(meeting ? std::optional(meeting->session_id) : std::nullopt);
    }
    notice.reset();
    if (!terms.empty()) {
      std::string joined;
      for (const auto& term : terms) joined += (joined.empty() ? "" : "\n") + term;
      notice = AdditionNotice{vocabulary_revision(scored_key + ":" + joined), terms,
                              sessions.size() == 1 ? *sessions.begin() : std::nullopt};
    }
    // An alias-only merge stores no notice, which also clears an earlier one.
    state.notice = notice;
    // Takes the text and records from the loaded memory, not from the working copies, so they
    // predate the whole merge. The text is empty of value if none was loaded.
    state.undo = Undo{m_loaded.text, vocabulary_revision(text), m_loaded.state.observed, m_loaded.state.suppressed,
                      std::move(added_keys)};
    return {std::move(text), std::move(state)};
  }

 private:
  // The observed record of a loaded entry (as this merge has changed it), or the entry.
  const MemoryEntry& record(const MemoryEntry& entry) const {
    // The working state comes first, so aliases folded in earlier in this merge are seen by later
    // steps.
    auto it = m_state.observed.find(entry.term);
    return it == m_state.observed.end() ? entry : it->second;
  }
  bool removed(const MemoryEntry& entry) const { return m_removed.contains(entry.term); }
  bool candidate(const MemoryEntry& entry, const MemoryEntry& incoming) const {
    const MemorySource source = record(entry).source;
    return entry.kind == incoming.kind && (source == MemorySource::Terminology || source == MemorySource::Correction);
  }
  const MemoryEntry* find_target(const MemoryEntry& incoming, const std::string& key) const {
    // Two passes, so that an entry with the term itself wins over an earlier one that merely has
    // it as an alias.
    for (const auto& entry : m_loaded.entries)
      if (!removed(entry) && entry.term == key && candidate(entry, incoming)) return &entry;
    for (const auto& entry : m_loaded.entries)
      if (!removed(entry) && alias_keys(record(entry)).contains(key) && candidate(entry, incoming)) return &entry;
    return nullptr;
  }
  // Does not mark the merge as changed; the alias pass does so itself, and in the adding pass the
  // new entry shows it. The key is not suppressed either, as the spelling lives on as an alias.
  void remove_entry(const std::string& key) {
    m_text = rewrite_entry_bullets(m_text, key, std::nullopt);
    m_state.observed.erase(key);
    m_removed.insert(key);
  }

  const LoadedMemory& m_loaded;
  std::string m_text;
  State m_state;
  std::set<std::string> m_removed;
  std::set<std::string> m_known;
  std::vector<MemoryEntry> m_added;
  bool m_changed = false;
};

}  // namespace

std::optional<MergePlan> plan_meeting_merge(const LoadedMemory& loaded, const std::string& scored_key,
                                            const std::vector<MemoryEntry>& entries) {
  Merge merge(loaded);
  for (const auto& entry : entries) merge.merge_aliases(entry);
  merge.collect_known_keys();
  for (const auto& entry : entries) merge.add(entry);
  if (!merge.changed()) return std::nullopt;
  MergePlan plan;
  std::tie(plan.text, plan.state) = merge.result(scored_key, plan.notice);
  return plan;
}

MemoryResult<std::optional<AdditionNotice>> merge_meeting_vocabulary(const std::filesystem::path& folder,
                                                                     const std::string& scored_key,
                                                                     const std::vector<MemoryEntry>& entries,
                                                                     MemoryFiles& files) {
  auto loaded = load_memory(folder, files);
  if (!loaded) return std::unexpected(loaded.error());
  if (!loaded->state.enabled) return std::optional<AdditionNotice>();
  auto plan = plan_meeting_merge(*loaded, scored_key, entries);
  if (!plan) return std::optional<AdditionNotice>();
  // The state is read again just before the commit, so a memory switched off during planning is
  // left alone. Only the enabled flag of this second reading is used.
  auto again = read_memory_state(folder, files);
  if (!again) return std::unexpected(again.error());
  if (!again->enabled) return std::optional<AdditionNotice>();
  if (auto committed = commit_memory_change(folder, *loaded, plan->text, std::move(plan->state), files); !committed)
    return std::unexpected(committed.error());
  return std::move(plan->notice);
}

}  // namespace quorvil::memory
