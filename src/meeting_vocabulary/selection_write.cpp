/*
 * Turns the model's final answer into a stored selection. The account check comes first, then the
 * answer is evaluated against the context, and the result is written inside the speaker-state
 * callback. The evidence fingerprint travels from the context through the selection to the writer,
 * which compares it with the current lines and notes. Errors come back as text and end in a single
 * log warning.
 */
#include "meeting_vocabulary/selection_write.h"

#include "core/clock.h"
#include "core/log.h"
#include "memory/account_memory.h"
#include "memory/meeting_record.h"
#include "meeting_vocabulary/vocabulary_scores.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/file_replace.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::meeting_vocabulary {
namespace {

// The step's failure, if any.
std::optional<std::string> score_and_write(const storage::StorageRoot& root, const VocabularyScoringContext& context,
                                           std::string_view session_id, std::string_view answer) {
  // Evaluated before the speaker state is taken, so an unreadable answer ends here without
  // touching storage. An answer with an empty score list still gives a selection, one with no
  // terms.
  auto selection = evaluate_vocabulary_scores(context, answer, core::unix_millis(core::now_utc()));
  if (!selection) return selection.error().message;
  // The id becomes a directory name in vocabulary_selection_path, which joins it without a check
  // of its own.
  if (!storage::is_plain_path_component(session_id)) return std::string(storage::kInvalidSessionId);
  if (auto scoped = storage::ensure_scoped_storage_root(root); !scoped) return scoped.error().message();
  // The callback can only return a storage status, so the writer's message leaves through this
  // variable.
  std::optional<std::string> write_error;
  auto done = speaker_evidence::with_consistent_speaker_state(
      root, session_id,
      [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& resolved) -> storage::StorageStatus {
        // Passes the lines of the state just read, not context.transcript; otherwise the
        // fingerprint comparison could not notice a changed transcript.
        auto written = write_vocabulary_selection(resolved, session_id, state.lines, *selection);
        if (!written) write_error = written.error().message;
        return {};
      });
  if (!done) return done.error().message();
  return write_error;
}

}  // namespace

core::Result<std::filesystem::path> vocabulary_selection_path(const storage::StorageRoot& root,
                                                              std::string_view session_id) {
  auto base = storage::scoped_storage_root(root);
  if (!base) return core::fail(base.error().message());
  return *base / session_id / "data" / "vocabulary_selection.json";
}

core::Result<SelectionWrite> write_vocabulary_selection(const storage::StorageRoot& root, std::string_view session_id,
                                                        const std::vector<storage::TranscriptLine>& lines,
                                                        const memory::Selection& selection) {
  auto notes = vocabulary::load_correction_notes(root, session_id);
  if (!notes) return core::fail(notes.error().message());
  if (memory::transcript_evidence_fingerprint(lines, *notes) != selection.evidence) return SelectionWrite::Unchanged;
  // A meeting keeps its first selection; one that cannot be read is replaced.
  if (auto existing = memory::load_vocabulary_selection(root, session_id, lines); existing && *existing) {
    return SelectionWrite::Unchanged;
  }
  // Titles are filled in on a copy because the caller's selection is const. Terms without a
  // supporting line have no provenance and are left as they are.
  memory::Selection titled = selection;
  for (auto& term : titled.terms)
    if (term.provenance) memory::refresh_meeting_title(term.provenance->added, root);
  const std::string bytes = memory::selection_to_text(titled);
  const auto path = QV_TRY(vocabulary_selection_path(root, session_id));
  if (auto written = storage::write_file_atomic(path, bytes); !written) return core::fail(written.error().message());
  return SelectionWrite::Written;
}

void apply_vocabulary_scores(const storage::StorageRoot& root, const VocabularyScoringContext& context,
                             std::string_view session_id, std::string_view answer) {
  auto memory = memory::read_account_memory();
  // The account may have changed since the request was built, so its id is compared with the one
  // stored in the context. These cases return without a warning.
  if (!memory || !memory->enabled || memory->account_id != context.account_id) return;
  if (auto error = score_and_write(root, context, session_id, answer)) {
    core::log::warn(kSelectionLogTarget, kSelectionSkipped, {{"error", *error}});
  }
}

}  // namespace quorvil::meeting_vocabulary
