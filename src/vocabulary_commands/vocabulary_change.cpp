/*
 * Turns one requested change of a meeting's vocabulary into a plan and hands that plan on for
 * publishing. apply_session_vocabulary_change reads the session's state, the vocabulary rows and
 * the stored edits, then visits the requested mode; the modes that build on the stored edits
 * receive their own copy. Refusals and read failures travel as storage errors and are reduced to a
 * memory code at the end. Additions and edits also pass through record_undo, which needs the
 * finished plan and its replacements and has to run before the edits are moved into the
 * publication.
 */
#include "vocabulary_commands/vocabulary_change.h"

#include <algorithm>
#include <filesystem>

#include "core/clock.h"
#include "memory/memory_command_errors.h"
#include "memory/memory_merge_write.h"
#include "memory/prompt_vocabulary.h"
#include "memory/vocabulary_file.h"
#include "storage/session_metadata.h"
#include "storage/session_record.h"
#include "vocabulary_commands/meeting_files.h"
#include "vocabulary_commands/meeting_memory_view.h"
#include "vocabulary_commands/term_removal.h"
#include "vocabulary_commands/vocabulary_change_checks.h"

namespace quorvil::vocabulary_commands {

namespace change_mode_steps {

namespace fs = std::filesystem;
using meeting_vocabulary::VocabularyDraft;
using meeting_vocabulary::VocabularyEdits;
using vocabulary::SessionTermKind;
using Rows = std::vector<MemoryViewEntry>;

// The meeting as the modes see it.
struct ChangeContext {
  // These are references into data owned by apply_session_vocabulary_change or its caller, so a
  // context must not outlive that call.
  const storage::StorageRoot& root;
  const VocabularyChangeArguments& arguments;
  const MeetingSnapshot& snapshot;
  const Rows& rows;
};

// The checks put a memory code in the error's message; wrapping it as a storage error lets the
// plan functions return refusals and read failures through one type.
storage::SessionStorageError refusal(const core::Error& error) { return memory_code_error(error.message); }

// Every kind other than Name counts as Term, here and in term_kind below, so a comparison of kinds
// made through them only tells names from the rest.
memory::MemoryEntryKind entry_kind(SessionTermKind kind) {
  return kind == SessionTermKind::Name ? memory::MemoryEntryKind::Name : memory::MemoryEntryKind::Term;
}
SessionTermKind term_kind(memory::MemoryEntryKind kind) {
  return kind == memory::MemoryEntryKind::Name ? SessionTermKind::Name : SessionTermKind::Term;
}
// Converts by number, so the enumerators of both enums must keep the same values; one inserted in
// the middle of either enum would silently change sources.
vocabulary::SessionTermSource term_source(memory::MemorySource source) {
  return static_cast<vocabulary::SessionTermSource>(static_cast<int>(source));
}

// True only when normalising leaves the text as it is, so a spelling that would need tidying is
// refused, not quietly altered.
bool normal_spelling(const std::string& text) {
  auto normal = memory::normalize_session_term(text);
  return normal && *normal == text;
}

// The normalised meaning, or the invalid-correction refusal.
storage::StorageResult<std::optional<std::string>> checked_meaning(const std::optional<std::string>& meaning) {
  // An absent meaning is a success holding an empty optional, which the modes read as "no meaning
  // given"; only a meaning that is present and cannot be normalised is refused.
  if (!meaning) return std::optional<std::string>{};
  auto normal = memory::normalize_vocabulary_term(*meaning);
  if (!normal) return std::unexpected(memory_code_error(kInvalidCorrection));
  return std::optional(std::move(*normal));
}

// Each call reads the clock anew, so two origins made during one change can carry slightly
// different times.
memory::MemoryOrigin user_origin(std::string_view session_id) {
  return memory::MemoryOrigin{memory::MemoryActor::User,
                              memory::MeetingLocation{std::string(session_id), memory::MeetingSection::Correction, std::nullopt},
                              core::unix_millis(core::now_utc()), std::nullopt};
}

// The upsert for the account memory, tied to the revision the caller expects. `replaced` lists the
// spellings whose keys the new entry takes over, and an addition passes none.
memory::UpsertRequest memory_record(const ChangeContext& c, const std::string& term, SessionTermKind kind,
                                    const std::optional<std::string>& meaning, std::vector<std::string> replaced) {
  std::vector<std::string> keys;
  for (const auto& spelling : replaced) {
    auto key = memory::entry_key(spelling);
    // The spellings of one row often coincide, so repeated keys are dropped and the first order is
    // kept: {"Kestrel", "Kestrl", "Kestrl"} gives no more than two keys.
    if (std::ranges::find(keys, key) == keys.end()) keys.push_back(std::move(key));
  }
  return memory::UpsertRequest{c.arguments.expected_memory_revision, std::move(keys), memory::entry_key(term),
                               entry_kind(kind), user_origin(c.arguments.session_id), std::nullopt, meaning};
}

// Adds a term, or lands on an existing row when plan_term_addition finds one. The row decides
// whether the addition becomes a draft or just a change of kind or meaning.
storage::StorageResult<VocabularyChangePlan> plan_add(const ChangeContext& c, VocabularyEdits edits,
                                                      const VocabularyAddChange& add) {
  const auto meaning = QV_TRY(checked_meaning(add.meaning));
  auto planned = plan_term_addition(c.rows, add.term, add.original, add.kind);
  if (!planned) return std::unexpected(refusal(planned.error()));
  const TermAddition& addition = *planned;
  const auto& row = addition.row;
  // A spelling added again must not stay listed as removed, and older drafts for the same original
  // or the same term give way to the one that may be pushed below.
  std::erase_if(edits.removed, [&](const std::string& s) { return s == addition.original || s == add.term; });
  std::erase_if(edits.drafts, [&](const VocabularyDraft& d) { return d.original == addition.original || d.term == add.term; });

  VocabularyChangePlan plan;
  plan.memory = memory_record(c, add.term, add.kind, meaning, {});
  // Set only when no row existed, since an addition that lands on a row brings no new spelling for
  // the undo to take away.
  if (!row) plan.added = addition.original;
  // A draft is needed for a new row, a pending one, or one whose term or original differs. With a
  // settled row "Kestrl" shown as "Kestrel", adding "Kestrel" resolves to the original "Kestrl",
  // matches on both counts and pushes no draft.
  if (!row || row->pending || row->entry.term != add.term || row->original != addition.original) {
    edits.drafts.push_back({addition.original, addition.previous, add.term, add.kind, addition.from_memory});
  } else if (meaning || add.kind != term_kind(row->entry.kind)) {
    plan.kind_change = QV_TRY(snapshot_kind_change(c.root, c.arguments.session_id, addition.original, addition.previous, add.kind));
  }
  // The list entry carries the previous spelling, not add.term; where the spelling changes, the
  // new one is held by the draft.
  plan.term_list.push_back(QV_TRY(upsert_session_term(
      c.root, c.arguments.session_id,
      {addition.original, addition.previous, add.kind, vocabulary::SessionTermSource::UserEdit, addition.from_memory})));
  plan.edits = std::move(edits);
  return plan;
}

std::vector<memory::AliasSpellingEdit> memory_alias_edits(const std::vector<AliasSpellingEdit>& edits) {
  std::vector<memory::AliasSpellingEdit> out;
  for (const auto& edit : edits) out.push_back({edit.original, edit.term});
  return out;
}

// The respelling settled at once: the term and its aliases carried through the meeting's files.
storage::StorageResult<VocabularyChangePlan> plan_alias_edit(const ChangeContext& c, VocabularyEdits edits,
                                                             const VocabularyEditChange& edit, const MemoryViewEntry& row,
                                                             const std::optional<std::string>& meaning) {
  // Unlike the other edits, this path pushes no draft and leaves term_list empty: the new
  // spellings go into the files through run_term_correction and into a group in the edits.
  const auto& session_id = c.arguments.session_id;
  const auto alias_edits = memory_alias_edits(*edit.aliases);
  const auto origin = user_origin(session_id);
  auto merged = memory::merge_alias_spellings(row.entry, edit.term, entry_kind(edit.kind), origin, alias_edits);
  if (!merged) return std::unexpected(memory_code_error(kInvalidCorrection));
  // The meaning is stored on the merged entry only when that entry has provenance; the upsert
  // built below carries it as well.
  if (meaning && merged->provenance) memory::set_memory_meaning(*merged, *meaning);

  std::vector<TermCorrectionRequest> requests;
  auto request = [&](const std::string& from, const std::string& to) {
    // An unchanged spelling makes no request, so an alias edit that keeps every spelling skips the
    // correction run altogether.
    if (from != to) requests.push_back({session_id, from, to, {from}});
  };
  // The term goes first and starts from row.previous, not from the row's current term, which may
  // be a draft's spelling; the aliases follow in the order given.
  request(row.previous, edit.term);
  for (const auto& alias : *edit.aliases) request(alias.original, alias.term);

  VocabularyChangePlan plan;
  if (!requests.empty()) {
    plan.files = QV_TRY(run_term_correction(c.root, requests, c.snapshot));
    const auto folder = QV_TRY(meeting_folder(c.root, session_id));
    // The correction may itself have rewritten the edits record. Its version then replaces the
    // loaded one, as the group and draft changes below would otherwise start from an outdated
    // record.
    if (const auto* rewritten = find_vocabulary_edits_replacement(plan.files, folder)) {
      auto parsed = meeting_vocabulary::parse_vocabulary_edits(rewritten->content);
      if (!parsed) return std::unexpected(storage::SessionStorageError::json(parsed.error().message));
      edits = std::move(*parsed);
    }
  }
  // Dropping the old group first keeps one group for each original. The draft of this original
  // goes too, because the respelling no longer waits for anything.
  std::erase_if(edits.groups, [&](const auto& g) { return g.original == edit.original; });
  edits.groups.push_back({edit.original, std::move(*merged)});
  std::erase_if(edits.drafts, [&](const VocabularyDraft& d) { return d.original == edit.original; });
  auto upsert = memory_record(c, edit.term, edit.kind, meaning, {row.entry.term, row.previous, row.original});
  // The upsert takes the row's entry from before the merge along with the alias edits.
  upsert.aliases = memory::AliasEdits{alias_edits, row.entry};
  plan.memory = std::move(upsert);
  plan.edits = std::move(edits);
  return plan;
}

// Edits a row that must still match both the original and the term the caller saw. The checks run
// before either path is planned, so a refused edit reads no further files.
storage::StorageResult<VocabularyChangePlan> plan_edit(const ChangeContext& c, VocabularyEdits edits,
                                                       const VocabularyEditChange& edit) {
  const auto meaning = QV_TRY(checked_meaning(edit.meaning));
  if (!normal_spelling(edit.term)) return std::unexpected(memory_code_error(kInvalidCorrection));
  auto found = find_view_entry(c.rows, edit.original, edit.expected_term);
  if (!found) return std::unexpected(refusal(found.error()));
  const MemoryViewEntry row = **found;
  auto clear = check_term_merge_conflict(c.rows, edit.original, edit.term, entry_kind(edit.kind), edit.aliases.has_value());
  if (!clear) return std::unexpected(refusal(clear.error()));
  // The presence of the list decides, not its length: an empty alias list still takes the alias
  // path.
  if (edit.aliases) return plan_alias_edit(c, std::move(edits), edit, row, meaning);

  VocabularyChangePlan plan;
  plan.memory = memory_record(c, edit.term, edit.kind, meaning, {row.entry.term, row.previous, row.original});
  std::erase_if(edits.drafts, [&](const VocabularyDraft& d) { return d.original == edit.original; });
  // The old draft is already gone here, so going back to the previous spelling leaves none. With
  // "Kestrl" drafted as "Kestrel", an edit to "Kestrl" equals row.previous, pushes nothing and can
  // only count as a change of kind or meaning.
  if (row.previous != edit.term) {
    edits.drafts.push_back({edit.original, row.previous, edit.term, edit.kind, row.from_memory});
  } else if (meaning || edit.kind != term_kind(row.entry.kind)) {
    plan.kind_change = QV_TRY(snapshot_kind_change(c.root, c.arguments.session_id, edit.original, row.previous, edit.kind));
  }
  plan.term_list.push_back(QV_TRY(upsert_session_term(
      c.root, c.arguments.session_id,
      {edit.original, row.previous, edit.kind, vocabulary::SessionTermSource::UserEdit, row.from_memory})));
  plan.edits = std::move(edits);
  return plan;
}

// The stored edits are not passed in, because rewrite_meeting_artifacts returns the edits record
// to publish together with the files to put back.
storage::StorageResult<VocabularyChangePlan> plan_remove(const ChangeContext& c, const VocabularyRemoveChange& remove) {
  auto found = find_view_entry(c.rows, remove.original, remove.expected_term);
  if (!found) return std::unexpected(refusal(found.error()));
  const MemoryViewEntry& row = **found;
  // Built from the row as shown, so it holds the term now in force; the spelling before it goes
  // separately as row.previous.
  const vocabulary::SessionTerm term{row.original, row.entry.term, term_kind(row.entry.kind), term_source(row.entry.source),
                                     row.from_memory};
  auto rewrite = QV_TRY(rewrite_meeting_artifacts(c.root, c.arguments.session_id, term, row.previous, c.snapshot));
  VocabularyChangePlan plan;
  plan.memory = removal_memory_change(row.entry.term, row.previous, row.from_memory);
  plan.edits = std::move(rewrite.edits);
  plan.files = std::move(rewrite.replacements);
  return plan;
}

// Touches the drafts alone: the plan keeps its default of no memory change and has no files to
// replace.
storage::StorageResult<VocabularyChangePlan> plan_reviewed(VocabularyEdits edits, const VocabularyReviewedChange& reviewed) {
  auto dropped = meeting_vocabulary::drop_vocabulary_drafts(edits, select_reviewable_terms(edits.drafts, reviewed.terms));
  if (!dropped) return std::unexpected(storage::SessionStorageError::json(dropped.error().message));
  VocabularyChangePlan plan;
  plan.edits = std::move(edits);
  return plan;
}

// Step 5 of an addition or an edit: the undo of the change, its added spelling and, without a
// kind change, the files it rewrites.
storage::StorageStatus record_undo(const ChangeContext& c, const VocabularyEdits& before, VocabularyChangePlan& plan,
                                   const std::vector<FileReplacement>& replacements) {
  // Compares against the record as it was loaded, so `before` must not contain any of the mode's
  // changes.
  auto recorded = meeting_vocabulary::record_vocabulary_undo(plan.edits, before, plan.kind_change);
  if (!recorded) return std::unexpected(storage::SessionStorageError::json(recorded.error().message));
  meeting_vocabulary::set_undo_added_spelling(plan.edits, plan.added);
  // Plain additions and edits always replace the term list, so they stop here only for a change of
  // kind. An alias edit also stops here when no spelling changed and there is nothing to replace.
  if (plan.kind_change || replacements.empty()) return {};
  const auto folder = QV_TRY(meeting_folder(c.root, c.arguments.session_id));
  return record_projection_undo(folder, c.arguments.session_id, c.root, c.snapshot.transcript, replacements, plan.edits);
}

std::string code_of(const storage::SessionStorageError& error) { return memory::memory_error_code(error); }
core::Error coded(std::string code) { return core::Error{std::move(code), {}}; }

}  // namespace change_mode_steps

core::Result<memory::MemorySnapshot> apply_session_vocabulary_change(const storage::StorageRoot& root,
                                                                     const VocabularyChangeArguments& arguments,
                                                                     const MeetingSnapshot& snapshot) {
  using namespace change_mode_steps;
  const auto& session_id = arguments.session_id;
  auto metadata = storage::load_session_metadata(root, session_id);
  if (!metadata) return std::unexpected(coded(code_of(metadata.error())));
  // Checked before any planning, so a busy meeting is refused without building the view.
  if (storage::is_busy_session_state(metadata->state)) return std::unexpected(coded(std::string(kMeetingBusy)));
  auto view = build_meeting_vocabulary_view(root, arguments.expected_user, session_id, snapshot.state);
  if (!view) return std::unexpected(std::move(view).error());
  auto edits = meeting_vocabulary::load_vocabulary_edits(root, session_id);
  if (!edits) return std::unexpected(coded(code_of(edits.error())));
  const VocabularyEdits before = *edits;

  const ChangeContext context{root, arguments, snapshot, view->entries};
  const auto& change = arguments.change;
  storage::StorageResult<VocabularyChangePlan> plan = std::visit(
      [&](const auto& mode) -> storage::StorageResult<VocabularyChangePlan> {
        using Mode = std::decay_t<decltype(mode)>;
        // Each mode's type keeps only its own branch, so a new alternative in the variant needs a
        // branch here; without one the lambda would end without returning a plan.
        if constexpr (std::is_same_v<Mode, VocabularyAddChange>) return plan_add(context, *edits, mode);
        if constexpr (std::is_same_v<Mode, VocabularyEditChange>) return plan_edit(context, *edits, mode);
        if constexpr (std::is_same_v<Mode, VocabularyRemoveChange>) return plan_remove(context, mode);
        if constexpr (std::is_same_v<Mode, VocabularyReviewedChange>) return plan_reviewed(*edits, mode);
        if constexpr (std::is_same_v<Mode, VocabularyUndoChange>) {
          return undo_session_vocabulary_change(root, session_id, mode.token, *edits, snapshot);
        }
      },
      change);
  if (!plan) return std::unexpected(coded(code_of(plan.error())));

  // The term list comes first and the other files follow in the mode's order. Both are moved out
  // of the plan, which is why record_undo receives the replacements as a separate argument.
  std::vector<FileReplacement> replacements = std::move(plan->term_list);
  std::ranges::move(plan->files, std::back_inserter(replacements));
  const bool adds_or_edits = std::holds_alternative<VocabularyAddChange>(change) || std::holds_alternative<VocabularyEditChange>(change);
  // Removals, reviews and undos record no undo at this point. For the other two, plan->edits must
  // receive it before the move below.
  if (adds_or_edits) {
    auto recorded = record_undo(context, before, *plan, replacements);
    if (!recorded) return std::unexpected(coded(code_of(recorded.error())));
  }
  VocabularyPublication publication{arguments.expected_user, arguments.expected_memory_revision, std::move(plan->memory),
                                    session_id, std::move(plan->edits), std::move(replacements),
                                    adds_or_edits || std::holds_alternative<VocabularyRemoveChange>(change)};
  auto published = publish_vocabulary_change(root, std::move(publication));
  // The publication's error message is read as a memory code and takes the same route as the
  // plans' refusals, so callers get one form of error.
  if (!published) return std::unexpected(coded(code_of(memory_code_error(published.error().message))));
  return published;
}

}  // namespace quorvil::vocabulary_commands
