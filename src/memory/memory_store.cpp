/*
 * Keeps a vocabulary file and its JSON state in step through load, commit and undo. A load reads
 * both, settles a pending record, raises the meeting counts, rebuilds the entry records and prunes
 * the notice, then writes the state if that changed it. A commit compares the file with the loaded
 * text and writes the state twice: with a pending record before the vocabulary file, and without
 * one after it. Undo is a load followed by an ordinary commit of the text kept in the undo record.
 * The revision of the file's text links the two files, deciding whether a pending or undo record
 * still applies.
 */
#include "memory/memory_store.h"

#include <algorithm>

#include "memory/vocabulary_file.h"

namespace quorvil::memory {
namespace {

// The pointer refers into `entry`, so it is valid only as long as that record; a null result
// covers missing provenance, another actor and a location of another type.
const MeetingLocation* learned_in_meeting(const MemoryEntry& entry) {
  if (!entry.provenance || entry.provenance->added.actor != MemoryActor::Quorvil) return nullptr;
  return std::get_if<MeetingLocation>(&entry.provenance->added.location);
}

// A broken-off change is finished when its vocabulary file was written, dropped when not, and
// dropped with the undo record when someone else changed the file since.
void resolve_pending(State& state, const std::string& revision) {
  if (!state.pending) return;
  PendingWrite pending = std::move(*state.pending);
  // Cleared before the comparison so that no outcome keeps the record. With before A and after B,
  // a file at B takes the pending values, one at A keeps the older ones, and one at C also loses
  // its undo record.
  state.pending.reset();
  if (revision == pending.after) {
    state.observed = std::move(pending.observed);
    state.meeting_additions = std::move(pending.meeting_additions);
    state.suppressed = std::move(pending.suppressed);
    state.notice = std::move(pending.notice);
    state.undo = std::move(pending.undo);
  } else if (revision != pending.before) {
    state.undo.reset();
  }
}

void raise_meeting_counts(State& state) {
  std::map<std::string, std::uint64_t> counts;
  for (const auto& [key, record] : state.observed)
    if (const auto* meeting = learned_in_meeting(record)) ++counts[meeting->session_id];
  for (const auto& [session, count] : counts) {
    auto& stored = state.meeting_additions[session];
    // A count can rise but not fall, so additions later removed from the file still count: stored
    // 5 with 3 observed stays 5, stored 2 with 3 observed becomes 3.
    stored = std::max(stored, count);
  }
}

// Each entry of the file takes its record from `observed`; a changed or unknown one is marked
// as edited or written by hand.
void complete_entries(std::vector<MemoryEntry>& entries, State& state) {
  for (const auto& [key, record] : state.observed) {
    const bool in_file = std::any_of(entries.begin(), entries.end(), [&](const MemoryEntry& e) { return e.term == key; });
    if (!in_file) state.suppressed.insert(key);
  }
  ObservedEntries completed;
  for (auto& entry : entries) {
    auto it = state.observed.find(entry.term);
    if (it == state.observed.end()) {
      // The source stays as the parser set it, because there is no record to take one from.
      entry.provenance = MemoryProvenance{hand_edit_origin(), std::nullopt, std::nullopt, std::nullopt, {}};
    } else if (it->second.term == entry.term && it->second.kind == entry.kind) {
      entry.source = it->second.source;
      entry.provenance = it->second.provenance;
    } else {
      // An entry whose kind changed keeps its recorded source; the edit shows in the provenance,
      // which is built from the old record.
      entry.source = it->second.source;
      entry.provenance = record_memory_edit_provenance(it->second, hand_edit_origin(), entry.term);
    }
    state.suppressed.erase(entry.term);
    completed[entry.term] = entry;
  }
  state.observed = std::move(completed);
}

void reconcile_notice(State& state, const std::string& revision) {
  if (state.notice) {
    std::erase_if(state.notice->terms, [&](const std::string& term) { return !state.observed.contains(entry_key(term)); });
    if (state.notice->terms.empty()) state.notice.reset();
  }
  // Another revision means the file has moved on, and restoring the old text would overwrite newer
  // work. This comes before the next line because a notice is kept only while its change can be
  // undone.
  if (state.undo && state.undo->after != revision) state.undo.reset();
  if (!state.undo) state.notice.reset();
}

MemoryResult<void> require_loaded_text(const std::filesystem::path& folder, const LoadedMemory& loaded,
                                       MemoryFiles& files) {
  auto current = read_vocabulary_file(folder, files);
  if (!current) return std::unexpected(current.error());
  // Both sides are optional, so a file that appeared or vanished since the load is a conflict too,
  // even when it is empty.
  if (*current != loaded.text) return std::unexpected(MemoryIssue::EditConflict);
  return {};
}

}  // namespace

MemoryResult<LoadedMemory> load_memory(const std::filesystem::path& folder, MemoryFiles& files) {
  auto read_state = read_memory_state(folder, files);
  if (!read_state) return std::unexpected(read_state.error());
  auto text = read_vocabulary_file(folder, files);
  if (!text) return std::unexpected(text.error());
  auto entries = parse_vocabulary(text->value_or(""));
  if (!entries) return std::unexpected(entries.error());

  State state = *read_state;
  const std::string revision = vocabulary_revision(*text);
  // The order matters: settling the pending record may replace the records the next steps read,
  // the counts must be raised before complete_entries drops records of removed entries, and the
  // notice is checked against the rebuilt records.
  resolve_pending(state, revision);
  raise_meeting_counts(state);
  complete_entries(*entries, state);
  reconcile_notice(state, revision);
  if (state != *read_state) {
    if (auto written = write_memory_state(folder, state, files); !written) return std::unexpected(written.error());
  }
  return LoadedMemory{std::move(*entries), std::move(*text), std::move(state)};
}

MemoryResult<void> commit_memory_change(const std::filesystem::path& folder, const LoadedMemory& loaded,
                                        const std::string& new_text, State new_state, MemoryFiles& files) {
  // Size and syntax are checked before the first write, so rejected text leaves the folder as it
  // was.
  if (new_text.size() > kVocabularyFileLimit) return std::unexpected(MemoryIssue::Oversized);
  auto parsed = parse_vocabulary(new_text);
  if (!parsed) return std::unexpected(parsed.error());
  if (auto same = require_loaded_text(folder, loaded, files); !same) return same;
  if (loaded.text) {
    if (auto kept = files.replace(folder / kPreviousVocabularyFileName, *loaded.text); !kept) return kept;
  }
  if (auto same = require_loaded_text(folder, loaded, files); !same) return same;

  ObservedEntries observed;
  // The new text decides which entries exist, with their term and kind; `new_state.observed` lends
  // just source and provenance.
  for (auto& entry : *parsed) {
    if (auto it = new_state.observed.find(entry.term); it != new_state.observed.end()) {
      entry.source = it->second.source;
      entry.provenance = it->second.provenance;
    }
    observed[entry.term] = std::move(entry);
  }
  new_state.observed = std::move(observed);
  new_state.pending.reset();

  // Built on the loaded state, not the new one: if the run stops before the vocabulary file is
  // replaced, the next load drops the pending record and the old values are still there.
  State pending = loaded.state;
  pending.pending = PendingWrite{vocabulary_revision(loaded.text), vocabulary_revision(new_text), new_state.observed,
                                 new_state.meeting_additions,      new_state.suppressed,            new_state.notice,
                                 new_state.undo};
  if (auto written = write_memory_state(folder, pending, files); !written) return written;
  if (auto same = require_loaded_text(folder, loaded, files); !same) return same;
  if (auto replaced = files.replace(folder / kVocabularyFileName, new_text); !replaced) return replaced;
  // A failure here is returned although the vocabulary file is already new; the next load finds
  // the `after` revision and takes the values from the pending record.
  return write_memory_state(folder, new_state, files);
}

MemoryResult<void> undo_last_memory_change(const std::filesystem::path& folder, MemoryFiles& files) {
  auto loaded = load_memory(folder, files);
  if (!loaded) return std::unexpected(loaded.error());
  const auto& undo = loaded->state.undo;
  if (!undo || vocabulary_revision(loaded->text) != undo->after) return std::unexpected(MemoryIssue::EditConflict);
  // A copy, because `undo` refers into `loaded` and its text is still read after the copy's undo
  // record is cleared. The meeting counts are carried over, so undoing an addition does not lower
  // them.
  State state = loaded->state;
  state.observed = undo->observed;
  state.suppressed = undo->suppressed;
  state.suppressed.insert(undo->suppress_on_undo.begin(), undo->suppress_on_undo.end());
  state.notice.reset();
  state.undo.reset();
  const std::string text = undo->raw.value_or(std::string(kVocabularyTemplate));
  return commit_memory_change(folder, *loaded, text, std::move(state), files);
}

}  // namespace quorvil::memory
