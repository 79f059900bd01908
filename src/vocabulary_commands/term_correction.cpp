/*
 * Turns a batch of corrections for one meeting into the complete set of new file contents.
 * check_requests stamps the files and refuses a bad batch, then the requests are applied in turn
 * to one CorrectionWork, whose notes, terms and pairs feed the later steps. The summary, preview,
 * transcript, to-dos and action items are gathered in a single list of replacements. The stamps
 * are then taken again, and a difference refuses the result. The vocabulary edits are serialized
 * last, because the projection and undo steps work on them after the other contents are known.
 */
#include "vocabulary_commands/term_correction.h"

#include <algorithm>
#include <limits>

#include "core/sha256.h"
#include "memory/session_correction_vocabulary.h"
#include "storage/session_metadata.h"
#include "storage/session_record.h"
#include "summary/summary_document_loader.h"
#include "summary/summary_publication.h"
#include "todos/meeting_markdown.h"
#include "vocabulary/correction_text.h"
#include "vocabulary_commands/meeting_files.h"
#include "vocabulary_commands/meeting_item_texts.h"
#include "vocabulary_commands/preview_completion.h"

namespace quorvil::vocabulary_commands {

namespace {

using vocabulary::CorrectionNote;

storage::SessionStorageError invalid() { return memory_code_error(kInvalidCorrection); }

// A correction without variants only confirms a spelling the drafts hold unchanged.
bool lacks_confirming_draft(const storage::StorageRoot& root, const std::vector<TermCorrectionRequest>& requests) {
  // Requests with variants are skipped here, so a batch made up of such requests passes without
  // loading the edits.
  for (const auto& request : requests) {
    if (!request.variants.empty()) continue;
    auto edits = meeting_vocabulary::load_vocabulary_edits(root, request.session_id);
    // Edits that cannot be loaded count as a missing draft, so the caller sees the
    // invalid-correction code and not the storage error.
    if (!edits) return true;
    const auto& c = request.canonical;
    // The three spellings are compared byte for byte: a draft that went from "Jon" to "John" does
    // not confirm "John", since its original differs.
    if (std::ranges::none_of(edits->drafts, [&](const auto& d) { return d.original == c && d.previous == c && d.term == c; })) {
      return true;
    }
  }
  return false;
}

// Rewrites literal text in place. Pieces of another kind are left exactly as they are, so the
// number and order of pieces stay the same.
void correct_pieces(std::vector<summary::Piece>& pieces, const std::vector<CorrectionNote>& notes) {
  for (auto& piece : pieces) {
    if (auto* literal = std::get_if<summary::LiteralPiece>(&piece)) {
      literal->text = vocabulary::apply_correction_notes_to_text(literal->text, notes);
    }
  }
}

// The summary files with the correction's notes in the document's texts; none without a document.
storage::StorageStatus add_corrected_summary(const storage::StorageRoot& root, std::string_view session_id,
                                             const speaker_evidence::SpeakerState& state,
                                             const std::vector<CorrectionNote>& retargeting,
                                             const std::vector<CorrectionNote>& confirmed,
                                             std::vector<FileReplacement>& out) {
  auto loaded = QV_TRY(summary::load_summary_document(root, session_id));
  if (!loaded) {
    // Without a document there is nothing to rewrite. A summary of the older form refuses the
    // whole correction, while a meeting with no summary at all simply adds no files.
    if (holds_older_summary(state)) return std::unexpected(memory_code_error(kLegacySummary));
    return {};
  }
  summary::Document document = std::move(*loaded);
  // Body, notes and citations already show corrected spellings, so they take the retargeting
  // notes, which start from the spellings shown now. The confirmed notes are only handed on to the
  // publication.
  correct_pieces(document.body, retargeting);
  for (auto& note : document.notes) correct_pieces(note.body, retargeting);
  for (auto& citation : document.citations) correct_pieces(citation.body, retargeting);
  // The revision stops at the largest 64-bit value; a plain increment there would wrap to 0 and
  // make the newest document look oldest.
  if (document.revision < std::numeric_limits<std::uint64_t>::max()) ++document.revision;
  // The evidence digest held in the speaker state wins; it is computed from the lines only when
  // the state has none.
  auto evidence = state.transcript_evidence ? *state.transcript_evidence : summary::transcript_evidence_digest(state.lines);
  auto publication = QV_TRY(
      summary::build_summary_publication(root, session_id, document, state.names, state.lines, evidence, confirmed));
  for (auto& entry : publication.entries) {
    // An entry without content adds no replacement, so its target is not among the answered files.
    if (entry.content) out.push_back({std::move(entry.target), std::move(*entry.content)});
  }
  return {};
}

// Fills `stamps` with one stamp per request, in request order; stamps_changed relies on equal
// indexes. The emptiness check must come first because the next steps call front().
storage::StorageStatus check_requests(const storage::StorageRoot& root, const std::vector<TermCorrectionRequest>& requests,
                                      std::vector<std::string>& stamps) {
  if (requests.empty()) return std::unexpected(invalid());
  for (const auto& request : requests) {
    if (request.session_id != requests.front().session_id) return std::unexpected(invalid());
  }
  // Stamps are taken before the session state and the drafts are read, so a change made after this
  // point shows up when the stamps are compared at the end.
  for (const auto& request : requests) stamps.push_back(QV_TRY(correction_stamp(root, request)));
  for (const auto& request : requests) {
    // A request without variants is allowed only when original and canonical are identical bytes:
    // "Acme" to "Acme" may confirm, "acme" to "Acme" needs a variant.
    if (!is_valid_term_correction(request, request.original == request.canonical)) return std::unexpected(invalid());
  }
  auto record = QV_TRY(storage::load_session_metadata(root, requests.front().session_id));
  if (storage::is_busy_session_state(record.state)) return std::unexpected(memory_code_error(kMeetingBusy));
  if (lacks_confirming_draft(root, requests)) return std::unexpected(invalid());
  return {};
}

// A stamp that can no longer be computed counts as a change, so a file that became unreadable
// gives the stale code, not a storage error.
bool stamps_changed(const storage::StorageRoot& root, const std::vector<TermCorrectionRequest>& requests,
                    const std::vector<std::string>& stamps) {
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto again = correction_stamp(root, requests[i]);
    if (!again || *again != stamps[i]) return true;
  }
  return false;
}

}  // namespace

bool holds_older_summary(const speaker_evidence::SpeakerState& state) {
  // An empty notes list does not count as a summary, but a present summary text does, even when it
  // is empty.
  return state.summary_text || (state.notes && !state.notes->empty());
}

const FileReplacement* find_vocabulary_edits_replacement(const std::vector<FileReplacement>& replacements,
                                                         const std::filesystem::path& meeting_folder) {
  for (const auto& replacement : replacements) {
    if (meeting_relative_path(meeting_folder, replacement.target) == meeting_vocabulary::kVocabularyEditsPath) {
      return &replacement;
    }
  }
  return nullptr;
}

storage::StorageResult<TranscriptState> transcript_state_for(const storage::StorageRoot& root, std::string_view session_id,
                                                             const speaker_evidence::SpeakerState& state) {
  auto source = QV_TRY(storage::read_session_transcript_source(root, session_id));
  TranscriptState out;
  out.speaker_revision = state.names.revision;
  // Final gives 1, Realtime gives 2 and any other source gives 0.
  out.transcript_source = source.file == storage::TranscriptFile::Final      ? 1
                          : source.file == storage::TranscriptFile::Realtime ? 2
                                                                             : 0;
  out.raw_transcript = core::sha256_hex(source.text);
  return out;
}

storage::StorageResult<std::vector<FileReplacement>> run_term_correction(
    const storage::StorageRoot& root, const std::vector<TermCorrectionRequest>& requests,
    const MeetingSnapshot& snapshot, const CorrectionHooks& hooks) {
  std::vector<std::string> stamps;
  QV_TRY(check_requests(root, requests, stamps));
  const std::string& session_id = requests.front().session_id;
  const auto folder = QV_TRY(meeting_folder(root, session_id));

  auto edits = QV_TRY(meeting_vocabulary::load_vocabulary_edits(root, session_id));
  CorrectionWork work;
  work.user_notes = QV_TRY(vocabulary::load_user_correction_notes(root, session_id));
  work.model_notes = QV_TRY(vocabulary::load_correction_notes(root, session_id));
  work.terms = QV_TRY(memory::build_session_correction_vocabulary(root, session_id, work.model_notes));
  // settled_kind reads the drafts through this pointer, so `edits` must outlive the loop that
  // applies the requests.
  work.edits = &edits;
  // Order matters: a later request resolves its spellings against the notes and terms the earlier
  // ones left behind.
  for (const auto& request : requests) apply_request_to_notes(request, work);
  // Checked once on the final notes, so the batch as a whole must fit: 200 notes pass and 201 are
  // refused. The self-reference check also catches notes that were stored before this batch.
  if (work.user_notes.size() > kUserNoteLimit || has_self_referencing_note(work.user_notes)) {
    return std::unexpected(invalid());
  }
  const auto merged = vocabulary::merge_correction_notes(work.model_notes, work.user_notes);
  const auto confirmed = vocabulary::merge_user_confirmed_correction_notes(work.model_notes, work.user_notes);

  std::vector<FileReplacement> out;
  QV_TRY(add_corrected_summary(root, session_id, snapshot.state, work.retargeting, confirmed, out));
  if (auto preview = QV_TRY(complete_summary_preview(root, session_id))) {
    out.push_back({folder / std::filesystem::path(kSummaryPreviewPath), std::move(*preview)});
  }
  edits = QV_TRY(meeting_vocabulary::load_vocabulary_edits(root, session_id));
  bool refreshed = false;
  // Only a batch with at least one variant drops drafts for the replaced spellings. A purely
  // confirming batch keeps its drafts, and `refreshed` stays false.
  if (std::ranges::any_of(requests, [](const auto& r) { return !r.variants.empty(); })) {
    auto dropped = meeting_vocabulary::drop_vocabulary_drafts(edits, {work.corrected.begin(), work.corrected.end()});
    if (!dropped) return std::unexpected(storage::SessionStorageError::json(dropped.error().message));
    refreshed = *dropped;
  }
  out.push_back({folder / "data" / "vocabulary.json", vocabulary::session_vocabulary_json(work.terms)});
  out.push_back({folder / "data" / "user_correction_notes.json", QV_TRY(vocabulary::serialize_correction_notes(work.user_notes))});
  // The transcript is rendered anew from the snapshot's lines, so it takes the merged model and
  // user notes and not the retargeting ones.
  out.push_back({folder / "transcript.md", todos::render_transcript_markdown(snapshot.state.lines, merged)});
  const NoteLists notes{work.retargeting, merged};
  // Both flags pass through the to-do and action item steps before record_spelling_projection
  // takes them, so those steps must run first.
  bool todos_unchanged = true;
  bool action_items_unchanged = true;
  QV_TRY(add_corrected_todos(root, session_id, folder, notes, out, todos_unchanged));
  QV_TRY(add_corrected_action_items(folder, notes, out, action_items_unchanged));

  if (hooks.before_stale_check) hooks.before_stale_check();
  // Compared only after the contents are computed, so a stamped file that changed during the work
  // refuses the result instead of being replaced with text built from its old state.
  if (stamps_changed(root, requests, stamps)) return std::unexpected(memory_code_error(kStaleCorrection));
  // Pairs come only from requests with variants, so a confirming batch records no projection.
  if (!work.pairs.empty()) {
    QV_TRY(record_spelling_projection(folder, work.pairs, out, edits, todos_unchanged, action_items_unchanged));
  }
  if (refreshed) QV_TRY(record_projection_undo(folder, session_id, root, snapshot.transcript, out, edits));
  // Serializing any earlier would leave the projection and the undo out of the written record.
  auto written = meeting_vocabulary::write_vocabulary_edits_json(edits);
  if (!written) return std::unexpected(storage::SessionStorageError::json(written.error().message));
  out.push_back({folder / std::filesystem::path(meeting_vocabulary::kVocabularyEditsPath), std::move(*written)});
  return out;
}

}  // namespace quorvil::vocabulary_commands
