/*
 * Builds the vocabulary view of one meeting from its correction notes, its stored terms, the
 * account's memory, the selected learned terms and the user's edits. The terms are first merged
 * into one list, and each becomes a row; speaker names, removals, drafts and groups then reshape
 * the rows, and superseded or alias rows are dropped before the final selection and ordering. The
 * order of these passes matters, because each one works on the rows the previous one left. Notes
 * are referred to by their position in the list in force, which must not change during a build.
 * The finished view is turned into JSON separately.
 */
#include "vocabulary_commands/meeting_memory_view.h"

#include <algorithm>
#include <unordered_map>
#include <variant>

#include "core/code_points.h"
#include "core/log.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "meeting_vocabulary/vocabulary_edits.h"
#include "memory/account_memory.h"
#include "memory/correction_candidates.h"
#include "memory/learned_terms.h"
#include "memory/memory_command_errors.h"
#include "summary/summary_corrections.h"
#include "summary/summary_document_loader.h"
#include "summary/summary_rendering.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_text.h"
#include "vocabulary/session_vocabulary.h"

namespace quorvil::vocabulary_commands {

namespace {

using vocabulary::CorrectionNote;
using vocabulary::SessionTerm;

// Moves a storage result into the command's error type: the error keeps only its memory error
// code, and a value is moved through.
template <class T>
core::Result<T> coded(storage::StorageResult<T> read) {
  if (!read) return std::unexpected(core::Error{memory::memory_error_code(read.error()), {}});
  return std::move(*read);
}

// Wraps the text as a JSON storage error first, so that it gets its code from the same mapping as
// real storage failures.
core::Error coded_text(std::string text) {
  return core::Error{memory::memory_error_code(storage::SessionStorageError::json(std::move(text))), {}};
}

memory::MemoryEntryKind entry_kind(vocabulary::SessionTermKind kind) {
  return kind == vocabulary::SessionTermKind::Name ? memory::MemoryEntryKind::Name : memory::MemoryEntryKind::Term;
}
vocabulary::SessionTermKind term_kind(memory::MemoryEntryKind kind) {
  return kind == memory::MemoryEntryKind::Name ? vocabulary::SessionTermKind::Name : vocabulary::SessionTermKind::Term;
}
// The two enumerations list the same sources in the same order.
memory::MemorySource entry_source(vocabulary::SessionTermSource source) {
  // The cast goes by position, here and in the reverse function below. A source added to or moved
  // in just one enumeration would silently turn into a different source.
  return static_cast<memory::MemorySource>(static_cast<int>(source));
}
vocabulary::SessionTermSource term_source(memory::MemorySource source) {
  return static_cast<vocabulary::SessionTermSource>(static_cast<int>(source));
}

const memory::MemoryEntry* memory_entry_named(const std::vector<memory::MemoryEntry>& entries, std::string_view term) {
  // The comparison is exact, including case. The pointer leads into the given vector and is valid
  // only while that vector is unchanged.
  auto found = std::ranges::find(entries, term, &memory::MemoryEntry::term);
  return found == entries.end() ? nullptr : &*found;
}

memory::MemoryEntry entry_part(const std::vector<memory::MemoryEntry>& entries, std::string_view term,
                               memory::MemoryEntryKind kind, memory::MemorySource source) {
  // A remembered entry is returned as a copy with its own kind and source; the two arguments only
  // serve a term the memory does not hold. Callers that need a fixed kind or source set it
  // afterwards.
  if (const auto* found = memory_entry_named(entries, term)) return *found;
  return memory::MemoryEntry{std::string(term), kind, source, std::nullopt};
}

std::vector<std::string_view> line_texts(const speaker_evidence::SpeakerState& snapshot) {
  // The views borrow the text of the snapshot's lines, so the snapshot must outlive them.
  std::vector<std::string_view> texts;
  texts.reserve(snapshot.lines.size());
  for (const auto& line : snapshot.lines) texts.emplace_back(line.text);
  return texts;
}

std::uint64_t transcript_changes(const speaker_evidence::SpeakerState& snapshot, const std::vector<CorrectionNote>& notes) {
  return vocabulary::count_correction_note_changes(line_texts(snapshot), notes);
}

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The characters the notes' whole-word matching counts as part of a word.
bool is_word_byte(char c) {
  // Bytes of non-ASCII UTF-8 characters are not word bytes, so "Zoë" yields the word "Zo". The
  // notes' first words and the transcript are split by this same test, which keeps the two sides
  // comparable.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The first word of a note's original as the notes match it (trimmed, ASCII case folded), or
// nothing where the original does not start with a word character.
std::optional<std::string> leading_word(const CorrectionNote& note) {
  // For " GPT-4 Turbo" the trimmed text starts with three word bytes, and the result is "gpt".
  const std::string original = core::trim_unicode_whitespace(note.original);
  std::size_t end = 0;
  while (end < original.size() && is_word_byte(original[end])) ++end;
  if (end == 0) return std::nullopt;
  return core::to_lower_ascii(std::string_view(original).substr(0, end));
}

// The place among the notes in force of the note that respells a term's heard spelling.
std::optional<std::size_t> note_of(const SessionTerm& term, const std::vector<CorrectionNote>& in_force) {
  // A term whose heard and used spellings are the same respells nothing, so no note belongs to it.
  if (term.original == term.term) return std::nullopt;
  auto note = std::ranges::find_if(in_force, [&](const CorrectionNote& n) {
    // Both spellings must match exactly; the first such note supplies the position.
    return n.original == term.original && n.corrected == term.term;
  });
  if (note == in_force.end()) return std::nullopt;
  return static_cast<std::size_t>(note - in_force.begin());
}

using WordLines = std::unordered_map<std::string, std::vector<std::size_t>>;

// One pass over the transcript: for each word asked for, the lines where it stands whole.
void find_word_lines(const std::vector<storage::TranscriptLine>& lines, WordLines& lines_of) {
  // The caller puts the wanted words in as keys; this pass fills their line lists and adds no keys
  // of its own.
  if (lines_of.empty()) return;
  std::string word;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view text = lines[index].text;
    std::size_t at = 0;
    while (at < text.size()) {
      if (!is_word_byte(text[at])) {
        ++at;
        continue;
      }
      word.clear();
      while (at < text.size() && is_word_byte(text[at])) word += fold_ascii(text[at++]);
      auto found = lines_of.find(word);
      if (found != lines_of.end() && (found->second.empty() || found->second.back() != index)) found->second.push_back(index);
    }
  }
}

// The transcript changes of each note a term row shows, by its place among the notes in force.
// A note changes a line only where its original stands whole-word, so only the lines holding
// the original's first word are counted; an original that does not start with a word
// character is counted over every line.
std::vector<std::uint64_t> term_note_changes(const speaker_evidence::SpeakerState& snapshot,
                                             const std::vector<SessionTerm>& terms,
                                             const std::vector<CorrectionNote>& in_force) {
  // These vectors run parallel to the notes in force: words holds the first word to look up, and
  // shown marks the notes that at least one term refers to.
  std::vector<std::optional<std::string>> words(in_force.size());
  std::vector<bool> shown(in_force.size(), false);
  WordLines lines_of;
  for (const auto& term : terms) {
    const auto index = note_of(term, in_force);
    // Several terms can lead to the same note, which needs preparing only once.
    if (!index || shown[*index]) continue;
    shown[*index] = true;
    words[*index] = leading_word(in_force[*index]);
    // Notes that start with the same word share one key and so one list of lines.
    if (words[*index]) lines_of.try_emplace(*words[*index]);
  }
  find_word_lines(snapshot.lines, lines_of);
  std::vector<std::uint64_t> changes(in_force.size(), 0);
  std::vector<std::string_view> texts;
  for (std::size_t index = 0; index < in_force.size(); ++index) {
    if (!shown[index]) continue;
    texts.clear();
    if (words[index]) {
      // The key was inserted in the first loop for every shown note with a leading word, so at()
      // finds it; an empty list means the word stands in no line.
      for (const auto line : lines_of.at(*words[index])) texts.emplace_back(snapshot.lines[line].text);
    } else {
      for (const auto& line : snapshot.lines) texts.emplace_back(line.text);
    }
    // Each note is counted alone, so its number does not depend on what other notes do to the same
    // line. Notes that no term shows keep 0.
    changes[index] = vocabulary::count_correction_note_changes(texts, {in_force[index]});
  }
  return changes;
}

// The names of a participants line that are corrected spellings of the notes in force,
// matched as the participant line's correction matches them (escaped, lower-cased).
std::uint64_t participant_occurrences(const std::string& line, const std::vector<CorrectionNote>& in_force) {
  std::set<std::string> corrected;
  // The rendered line holds names in escaped Markdown, so the corrected spellings are escaped too
  // before the two are compared.
  for (const auto& note : in_force) corrected.insert(core::to_lower_unicode(summary::escape_markdown_text(note.corrected)));
  std::uint64_t count = 0;
  // A match adds 1 for each item: with "Acme" as a corrected spelling, the items "ACME", "Ben" and
  // "acme" give 2.
  for (const auto item : summary::split_participant_items(line)) count += corrected.contains(core::to_lower_unicode(item));
  return count;
}

std::uint64_t document_occurrences(const summary::Document& document, const speaker_evidence::SpeakerState& snapshot,
                                   const std::vector<CorrectionNote>& in_force) {
  const summary::RenderContext context{snapshot.names.assignments, snapshot.lines};
  std::uint64_t count = 0;
  // Literal text is searched as it stands, while the participants piece has to be rendered first
  // to get its names. Other kinds of piece add nothing.
  for (const auto& piece : document.body) {
    if (const auto* literal = std::get_if<summary::LiteralPiece>(&piece)) {
      count += count_vocabulary_occurrences(literal->text, in_force);
    } else if (std::holds_alternative<summary::ParticipantsPiece>(piece)) {
      count += participant_occurrences(summary::render_summary_piece(context, piece), in_force);
    }
  }
  return count;
}

// Steps 1 to 3: the notes in force and the corrected places of the meeting's texts.
core::Result<std::uint64_t> corrected_occurrences(const storage::StorageRoot& root, std::string_view session_id,
                                                  const speaker_evidence::SpeakerState& snapshot,
                                                  const std::vector<CorrectionNote>& merged,
                                                  const std::vector<CorrectionNote>& in_force) {
  auto todos = QV_TRY(coded(todos::read_session_todos(root, session_id)));
  // The transcript is counted by the changes the notes would make to its lines, whereas the to-dos
  // and the summary are counted by the vocabulary spellings found in them.
  std::uint64_t count = transcript_changes(snapshot, in_force);
  for (const auto& todo : todos) {
    // The description is corrected with the full merged list, but only spellings of the notes in
    // force are counted in the result. The corrected text is temporary and is not stored.
    count += count_vocabulary_occurrences(vocabulary::apply_correction_notes_to_text(todo.description, merged), in_force);
  }
  auto document = QV_TRY(coded(summary::load_summary_document(root, session_id)));
  if (document) count += document_occurrences(*document, snapshot, in_force);
  return count;
}

std::optional<memory::Selection> selected_terms(const storage::StorageRoot& root, std::string_view session_id,
                                                const speaker_evidence::SpeakerState& snapshot) {
  auto loaded = memory::load_vocabulary_selection(root, session_id, snapshot.lines);
  // A selection that cannot be read is logged and treated like one that does not exist, so the
  // view is still built, without learned terms.
  if (!loaded) {
    core::log::warn(kMemoryCommandsLogTarget, kSelectionUnreadableLog, {{"error", loaded.error().message}});
    return std::nullopt;
  }
  if (!*loaded) return std::nullopt;
  memory::Selection selected{(*loaded)->evidence, (*loaded)->policy, {}};
  // The chosen terms arrive as pointers and are copied, so the returned selection does not depend
  // on the loaded data.
  for (const auto* term : memory::select_learned_terms((*loaded)->terms)) selected.terms.push_back(*term);
  return selected;
}

std::optional<std::string> offered_undo_token(const meeting_vocabulary::VocabularyEdits& edits, std::int64_t user,
                                              std::optional<std::string> token) {
  // Only an undo that also reaches into the account's memory needs the check below; any other
  // token is passed on as it is.
  if (!token || !edits.undo || !edits.undo->library_undo) return token;
  auto available = memory_undo_available(user, *edits.undo->library_undo);
  // If the check itself fails, the token is withheld and the view still succeeds.
  if (!available) {
    core::log::warn(kMemoryCommandsLogTarget, kUndoCheckFailedLog, {{"error", available.error().message}});
    return std::nullopt;
  }
  return *available ? token : std::nullopt;
}

// Holds references only, so the objects behind them must outlive it. The note changes are indexed
// by position in in_force, and both must come from the same list.
struct ViewInputs {
  const std::vector<memory::MemoryEntry>& memory;
  const std::optional<memory::Selection>& selection;
  const std::vector<CorrectionNote>& in_force;
  const speaker_evidence::SpeakerState& snapshot;
  const std::vector<std::uint64_t>& note_changes;
};

// Step 9.1: one row per term of the list.
MemoryViewEntry term_row(const SessionTerm& term, const ViewInputs& in) {
  MemoryViewEntry row;
  const auto* remembered = memory_entry_named(in.memory, term.term);
  // A remembered entry takes precedence over the meeting's own kind and source, and it brings its
  // provenance along.
  row.entry = remembered ? *remembered
                         : memory::MemoryEntry{term.term, entry_kind(term.kind), entry_source(term.source), std::nullopt};
  // When both the memory and the meeting know the term from a correction, the meeting's kind is
  // the one shown.
  if (remembered && remembered->source == memory::MemorySource::Correction &&
      term.source == vocabulary::SessionTermSource::Correction) {
    row.entry.kind = entry_kind(term.kind);
  }
  if (in.selection) {
    auto scored = std::ranges::find(in.selection->terms, term.term, &memory::ScoredTerm::term);
    if (scored != in.selection->terms.end() && scored->provenance) {
      // A row without provenance takes over the whole of the scored term's.
      if (!row.entry.provenance) {
        row.entry.provenance = scored->provenance;
      } else if (!row.entry.provenance->last_edited ||
                 row.entry.provenance->last_edited->actor == memory::MemoryActor::Quorvil) {
        row.entry.provenance->aliases = scored->provenance->aliases;
      }
    }
  }
  row.original = term.original;
  row.previous = term.term;
  if (const auto note = note_of(term, in.in_force)) row.occurrences = in.note_changes[*note];
  // This needs the occurrences set just above. For a remembered "Akme" to "Acme", the mark is
  // shown when the note changes 3 places in the transcript, but not when it changes 0.
  row.from_memory = term.from_memory && term.original != term.term && row.occurrences > 0;
  return row;
}

void take_out_first(std::vector<MemoryViewEntry>& rows, const std::string& spelling, MemoryViewEntry& taken, bool& found) {
  // A row whose heard spelling matches is preferred to one whose term matches. If neither exists,
  // the output row is left untouched.
  auto at = std::ranges::find(rows, spelling, &MemoryViewEntry::original);
  if (at == rows.end()) at = std::ranges::find_if(rows, [&](const MemoryViewEntry& r) { return r.entry.term == spelling; });
  found = at != rows.end();
  if (!found) return;
  taken = std::move(*at);
  rows.erase(at);
}

// Step 9.2: the names the user gave speakers of the transcript.
void add_speaker_rows(std::vector<MemoryViewEntry>& rows, const ViewInputs& in) {
  for (const auto& assignment : in.snapshot.names.assignments) {
    if (assignment.kind != storage::DecisionKind::Manual) continue;
    // A name counts only if its speaker has at least one line in the transcript.
    const bool speaks = std::ranges::any_of(in.snapshot.lines, [&](const storage::TranscriptLine& line) {
      return line.speaker_identity && *line.speaker_identity == assignment.identity;
    });
    if (!speaks) continue;
    auto name = memory::normalize_session_term(assignment.name);
    if (!name) continue;
    MemoryViewEntry row;
    bool found = false;
    // The row is taken out and appended again below, so two speakers with the same name end up as
    // one row.
    take_out_first(rows, *name, row, found);
    if (found) {
      // The old source is kept because the next line overwrites it and the kind decision depends
      // on it.
      const auto was = row.entry.source;
      row.entry.source = memory::MemorySource::UserEdit;
      // The kind turns into a name only for a row that respells nothing and was not entered or
      // edited by the user; otherwise the kind already there is kept.
      if (row.original == row.entry.term && was != memory::MemorySource::Manual && was != memory::MemorySource::UserEdit) {
        row.entry.kind = memory::MemoryEntryKind::Name;
      }
    } else {
      row.entry = entry_part(in.memory, *name, memory::MemoryEntryKind::Name, memory::MemorySource::UserEdit);
      // A remembered entry may bring another kind or source, so both are set again; its provenance
      // is what remains from the memory.
      row.entry.kind = memory::MemoryEntryKind::Name;
      row.entry.source = memory::MemorySource::UserEdit;
      row.entry.term = *name;
      row.original = *name;
      row.previous = *name;
    }
    rows.push_back(std::move(row));
  }
}

bool named_by(const std::vector<std::string>& spellings, const std::string& spelling) {
  return std::ranges::find(spellings, spelling) != spellings.end();
}

// Steps 9.3 and 9.4: the removed spellings, the drafts waiting for review and the groups.
void apply_edits(std::vector<MemoryViewEntry>& rows, const meeting_vocabulary::VocabularyEdits& edits,
                 const ViewInputs& in) {
  // Removal runs before drafts are added, so a draft still appears even if its spelling is among
  // the removed ones.
  std::erase_if(rows, [&](const MemoryViewEntry& r) { return named_by(edits.removed, r.entry.term) || named_by(edits.removed, r.original); });
  for (const auto& draft : edits.drafts) {
    auto first = std::ranges::find(rows, draft.original, &MemoryViewEntry::original);
    // The count is copied out before the erase below, which drops the row and invalidates the
    // iterator.
    const std::uint64_t occurrences = first == rows.end() ? 0 : first->occurrences;
    // Erasing by heard spelling and by term makes the draft replace each row it overlaps, so the
    // two do not stand side by side.
    std::erase_if(rows, [&](const MemoryViewEntry& r) { return r.original == draft.original || r.entry.term == draft.term; });
    MemoryViewEntry row;
    row.entry = entry_part(in.memory, draft.term, entry_kind(draft.kind), memory::MemorySource::UserEdit);
    row.entry.term = draft.term;
    row.entry.kind = entry_kind(draft.kind);
    row.entry.source = memory::MemorySource::UserEdit;
    row.original = draft.original;
    row.previous = draft.previous;
    row.from_memory = draft.from_memory;
    row.pending = true;
    row.occurrences = occurrences;
    rows.push_back(std::move(row));
  }
  for (const auto& group : edits.groups) {
    // Groups come after the removal pass, so they have to be checked against the removed spellings
    // themselves.
    if (named_by(edits.removed, group.original) || named_by(edits.removed, group.entry.term)) continue;
    MemoryViewEntry row;
    row.entry = group.entry;
    row.original = group.original;
    row.previous = group.entry.term;
    // The memory mark is read from the rows the group is about to replace, so this has to come
    // before the erase. Drafts were added earlier, and a group can replace them too.
    row.from_memory = std::ranges::any_of(rows, [&](const MemoryViewEntry& r) { return r.original == group.original && r.from_memory; });
    std::erase_if(rows, [&](const MemoryViewEntry& r) { return r.original == group.original || r.entry.term == group.entry.term; });
    rows.push_back(std::move(row));
  }
}

// Steps 10 and 11: rows a model note respells away, and the alias spellings of memory entries.
void drop_superseded_rows(std::vector<MemoryViewEntry>& rows, const std::vector<CorrectionNote>& model_notes) {
  std::erase_if(rows, [&](const MemoryViewEntry& r) {
    // Drafts and rows that show a respelling stay. A plain "Akme" row goes once a model note turns
    // "Akme" into "Acme".
    if (r.pending || r.original != r.entry.term) return false;
    return std::ranges::any_of(model_notes, [&](const CorrectionNote& n) { return n.original == r.entry.term && n.corrected != r.entry.term; });
  });
  // The aliases of all rows are collected before any row is erased, so the outcome does not depend
  // on row order. With "Akme" as an alias of "Acme", a separate "akme" row disappears.
  std::set<std::string> hidden;
  for (const auto& row : rows) {
    if (!row.entry.provenance) continue;
    for (const auto& alias : row.entry.provenance->aliases) hidden.insert(core::to_lower_unicode(alias.term));
  }
  std::erase_if(rows, [&](const MemoryViewEntry& r) { return hidden.contains(core::to_lower_unicode(r.entry.term)); });
}

}  // namespace

// Failures to read the notes, edits, to-dos, summary, memory or term list end the build with a
// coded error. An unreadable selection or a failed undo check only leaves its part out.
core::Result<MeetingVocabularyView> build_meeting_vocabulary_view(const storage::StorageRoot& root,
                                                                  std::int64_t expected_user,
                                                                  std::string_view session_id,
                                                                  const speaker_evidence::SpeakerState& snapshot) {
  auto merged = QV_TRY(coded(vocabulary::load_merged_correction_notes(root, session_id)));
  auto edits = QV_TRY(coded(meeting_vocabulary::load_vocabulary_edits(root, session_id)));
  // The merged list is kept beside this one because the to-do descriptions are still corrected
  // with all merged notes.
  const auto in_force = find_unlisted_note(merged, edits.removed);
  const auto corrected = QV_TRY(corrected_occurrences(root, session_id, snapshot, merged, in_force));

  auto memory = QV_TRY(memory::read_account_memory());
  // Stops when the memory belongs to an account other than the expected one, so entries of two
  // accounts do not mix in one view.
  if (memory.account_id && *memory.account_id != expected_user) {
    return std::unexpected(core::Error{std::string(memory::kAccountChanged), {}});
  }
  // A full memory (its entry limit reached) is still read whole; only an unusable one ends the view.
  if (memory.warning && *memory.warning != memory::MemoryIssue::Full) {
    return std::unexpected(core::Error{memory::memory_issue_code(*memory.warning), {}});
  }

  auto terms = QV_TRY(coded(vocabulary::load_session_vocabulary(root, session_id)));
  std::vector<SessionTerm> additions;
  for (const auto& candidate : memory::correction_vocabulary_candidates(in_force)) {
    additions.push_back({candidate.original, candidate.entry.term, term_kind(candidate.entry.kind),
                         vocabulary::SessionTermSource::Correction, false});
  }
  // The merge changes only the local list; the meeting's stored vocabulary is not rewritten by
  // building a view.
  vocabulary::merge_session_terms(terms, additions);
  // The rows and the undo token below follow this second read, while the notes in force and the
  // corrected count come from the first.
  edits = QV_TRY(coded(meeting_vocabulary::load_vocabulary_edits(root, session_id)));
  const auto selection = selected_terms(root, session_id, snapshot);
  if (selection) {
    additions.clear();
    for (const auto& scored : selection->terms) {
      additions.push_back({scored.original, scored.term, term_kind(scored.kind), term_source(scored.source), scored.used_from_memory});
    }
    // Learned terms are merged after the corrections, so on a match they replace the term, kind
    // and source of an entry the user did not edit.
    vocabulary::merge_session_terms(terms, additions);
  }
  auto token = current_undo_token(edits);
  if (!token) return std::unexpected(coded_text(token.error().message));

  // Has to follow both merges, because a merge can change a term's spellings and with them the
  // note that belongs to it.
  const auto note_changes = term_note_changes(snapshot, terms, in_force);
  const ViewInputs in{memory.entries, selection, in_force, snapshot, note_changes};
  MeetingVocabularyView view{std::string(session_id), expected_user, {}, corrected, offered_undo_token(edits, expected_user, *token)};
  for (const auto& term : terms) view.entries.push_back(term_row(term, in));
  add_speaker_rows(view.entries, in);
  // Comes after the speaker rows so that removals, drafts and groups apply to them as well, and
  // before the superseded rows are dropped, because that step spares rows marked as pending.
  apply_edits(view.entries, edits, in);
  auto model_notes = QV_TRY(coded(vocabulary::load_correction_notes(root, session_id)));
  drop_superseded_rows(view.entries, model_notes);
  keep_selected_entries(view.entries, selection);
  order_memory_view_entries(view.entries, selection);
  return view;
}

core::Json meeting_memory_view_json(const MeetingVocabularyView& view) {
  core::Json entries = core::Json::array();
  for (const auto& row : view.entries) {
    core::Json entry = core::Json::object();
    entry["term"] = row.entry.term;
    entry["kind"] = memory::to_json(row.entry.kind);
    entry["source"] = memory::to_json(row.entry.source);
    // Provenance is left out when a row has none, whereas the undo token below is always present
    // and becomes null.
    if (row.entry.provenance) entry["provenance"] = memory::to_json(*row.entry.provenance);
    entry["original"] = row.original;
    entry["fromMemory"] = row.from_memory;
    entry["pending"] = row.pending;
    entry["previous"] = row.previous;
    entry["occurrences"] = row.occurrences;
    entries.push_back(std::move(entry));
  }
  core::Json answer = core::Json::object();
  answer["accountId"] = view.account_id;
  answer["sessionId"] = view.session_id;
  answer["entries"] = std::move(entries);
  answer["correctedOccurrences"] = view.corrected_occurrences;
  answer["undoToken"] = view.undo_token ? core::Json(*view.undo_token) : core::Json(nullptr);
  return answer;
}

}  // namespace quorvil::vocabulary_commands
