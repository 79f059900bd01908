/*
 * Carries new correction notes into a meeting's stored files and the texts derived from its
 * transcript. The first correction and a later re-correction share one locked flow, which works on
 * a speaker-state snapshot and a pinned storage root, then hands both to the caller's callback.
 * New notes are matched to the term list, stored, and read back merged before the summary is
 * touched, so the order of steps matters. An error from a step ends the flow, and files written by
 * earlier steps stay written.
 */
#include "meeting_vocabulary/context_correction.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>

#include "core/log.h"
#include "core/text.h"
#include "memory/session_correction_vocabulary.h"
#include "storage/file_replace.h"
#include "storage/storage_root.h"
#include "summary/citations_rewrite.h"
#include "summary/summary_citations.h"
#include "summary/summary_document_loader.h"
#include "summary/summary_publication.h"
#include "summary/summary_rendering.h"
#include "todos/meeting_markdown.h"
#include "todos/todo_store.h"
#include "vocabulary/context_correction_state.h"
#include "vocabulary/corrected_summary.h"
#include "vocabulary/correction_text.h"
#include "vocabulary/session_vocabulary.h"

namespace quorvil::meeting_vocabulary {
namespace {

using vocabulary::CorrectionNote;
using vocabulary::SessionTerm;

constexpr std::string_view kFlowTarget = "context_correction";

bool same_ascii(std::string_view a, std::string_view b) { return core::to_lower_ascii(a) == core::to_lower_ascii(b); }

// Each new note takes the spelling of the term list's entry it matches.
std::vector<CorrectionNote> aligned_notes(const std::vector<CorrectionNote>& incoming,
                                          const std::vector<CorrectionNote>& stored,
                                          const std::vector<SessionTerm>& terms) {
  // Keeps the size and order of `incoming`, since summary_notes pairs the two lists by index.
  std::vector<CorrectionNote> aligned = incoming;
  for (auto& note : aligned) {
    std::optional<std::string> previous;
    for (const auto& old : stored) {
      // A note may correct an earlier correction. With "Kwill" to "Quill" stored and a new note
      // "Quill" to "Quorvil", the original "Kwill" is remembered here, so the term entry for
      // "Kwill" can still be found below.
      if (same_ascii(old.corrected, note.original)) {
        previous = old.original;
        break;
      }
    }
    for (const auto& entry : terms) {
      // The first matching entry wins, so the order of the term list decides when several fit.
      if (same_ascii(entry.original, note.original) || same_ascii(entry.term, note.original) ||
          same_ascii(entry.term, note.corrected) || (previous && same_ascii(entry.original, *previous))) {
        note.original = entry.original;
        // For an entry from a user edit the note keeps its own replacement and takes just the
        // original spelling; for other sources it takes both.
        if (entry.source != vocabulary::SessionTermSource::UserEdit) note.corrected = entry.term;
        break;
      }
    }
  }
  return aligned;
}

// The merged notes, extended by each new note whose spelling none of them carries.
std::vector<CorrectionNote> summary_notes(std::vector<CorrectionNote> merged, const std::vector<CorrectionNote>& incoming,
                                          const std::vector<CorrectionNote>& aligned) {
  // A copy, so that an extra note added for one item does not affect the tests and replacements of
  // the next.
  const auto base = merged;
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    bool kept_unchanged = false;
    bool covered = false;
    for (const auto& note : base) {
      // A merged note that maps a spelling to itself says the word is to stay, so a new note
      // aligned to that word is dropped.
      kept_unchanged = kept_unchanged || (note.original == note.corrected && note.original == aligned[i].original);
      covered = covered || note.original == incoming[i].original;
    }
    if (kept_unchanged || covered) continue;
    CorrectionNote extra = incoming[i];
    // The extra note keeps the spelling as it came in, which the summary may contain from an
    // earlier correction. With "Kwill" to "Quorvil" merged and an incoming "Quill" aligned to
    // "Kwill", it becomes "Quill" to "Quorvil"; without it, a summary that says "Quill" would keep
    // that word.
    extra.corrected = vocabulary::apply_correction_notes_to_text(aligned[i].corrected, base);
    merged.push_back(std::move(extra));
  }
  return merged;
}

void correct_pieces(std::vector<summary::Piece>& pieces, const std::vector<CorrectionNote>& notes) {
  for (auto& piece : pieces) {
    if (auto* literal = std::get_if<summary::LiteralPiece>(&piece)) {
      literal->text = vocabulary::apply_correction_notes_to_text(literal->text, notes);
    }
  }
}

summary::TranscriptEvidence evidence_of(const speaker_evidence::SpeakerState& snapshot) {
  return snapshot.transcript_evidence ? *snapshot.transcript_evidence
                                      : summary::transcript_evidence_digest(snapshot.lines);
}

// The static is built once, on first use, even with several threads calling. One mutex serves all
// meetings, so corrections of different meetings wait for each other. It is not recursive: code
// running under it must not enter locked_flow again.
std::mutex& context_correction_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

storage::StorageResult<bool> republish_summary_document_with_notes(const storage::StorageRoot& root,
                                                                   std::string_view session_id,
                                                                   const std::vector<CorrectionNote>& notes,
                                                                   const speaker_evidence::SpeakerState& snapshot) {
  auto loaded = summary::load_summary_document(root, session_id);
  if (!loaded) return std::unexpected(loaded.error());
  // Having no document is not an error: false tells apply_context_correction to correct the
  // summary text and citations instead.
  if (!*loaded) return false;
  summary::Document document = std::move(**loaded);
  correct_pieces(document.body, notes);
  for (auto& note : document.notes) correct_pieces(note.body, notes);
  for (auto& citation : document.citations) correct_pieces(citation.body, notes);
  // At the largest 64-bit value the revision stays put, since one more step would wrap it to 0.
  if (document.revision < std::numeric_limits<std::uint64_t>::max()) ++document.revision;
  auto published = summary::publish_summary_document(root, session_id, std::move(document), snapshot.names,
                                                     snapshot.lines, evidence_of(snapshot));
  if (!published) return std::unexpected(published.error());
  return true;
}

storage::StorageStatus correct_summary_citations(const storage::StorageRoot& root, std::string_view session_id,
                                                 const speaker_evidence::SpeakerState& snapshot) {
  auto notes = vocabulary::load_merged_correction_notes(root, session_id);
  // Notes that cannot be loaded are treated like an empty list, as success with nothing to
  // correct. A failure to load the citations is returned.
  if (!notes || notes->empty()) return {};
  auto items = summary::load_summary_citations(root, session_id);
  if (!items) return std::unexpected(items.error());
  if (items->empty()) return {};
  for (auto& item : *items) {
    item.bullet_text = vocabulary::apply_correction_notes_to_text(item.bullet_text, *notes);
    for (auto& quote : item.quotes) quote = vocabulary::apply_correction_notes_to_text(quote, *notes);
  }
  return summary::rewrite_summary_citations_file(root, session_id, *items, snapshot.names, snapshot.lines);
}

storage::StorageResult<bool> apply_context_correction(const storage::StorageRoot& root,
                                                      const std::optional<storage::BatchAttemptRef>& attempt,
                                                      std::string_view session_id,
                                                      const std::vector<CorrectionNote>& new_notes,
                                                      const speaker_evidence::SpeakerState& snapshot) {
  // Tested before the first write, so a superseded attempt changes nothing. Without an attempt, as
  // in a re-correction, the test is skipped.
  if (attempt && !storage::batch_attempt_is_current(*attempt, root, session_id)) return false;
  auto terms = memory::build_session_correction_vocabulary(root, session_id, new_notes);
  if (!terms) return std::unexpected(terms.error());
  // Loaded before correction_notes.json is written below, because aligned_notes needs the earlier
  // replacements to follow a chain of corrections.
  auto stored = vocabulary::load_correction_notes(root, session_id);
  if (!stored) return std::unexpected(stored.error());
  auto aligned = aligned_notes(new_notes, *stored, *terms);
  auto notes_text = vocabulary::serialize_correction_notes(aligned);
  if (!notes_text) return std::unexpected(notes_text.error());
  auto data = storage::session_data_dir(root, session_id);
  auto published = storage::publish_session_files(
      {{data / "correction_notes.json", std::move(*notes_text)},
       {data / "vocabulary.json", vocabulary::session_vocabulary_json(*terms)}},
      storage::session_dir_path(root, session_id));
  if (!published) return std::unexpected(published.error());
  if (auto written = todos::write_transcript_markdown(root, session_id, snapshot.lines); !written) {
    return std::unexpected(written.error());
  }
  auto todo_items = todos::read_session_todos(root, session_id);
  if (!todo_items) return std::unexpected(todo_items.error());
  std::error_code ec;
  if (!todo_items->empty() || std::filesystem::exists(storage::todos_json_path(root, session_id), ec)) {
    if (auto written = todos::write_todos_markdown(root, session_id, *todo_items); !written) {
      return std::unexpected(written.error());
    }
  }
  // Read after the publication above, so that the notes just stored can take part in the merge.
  auto merged = vocabulary::load_merged_correction_notes(root, session_id);
  if (!merged) return std::unexpected(merged.error());
  auto for_summary = summary_notes(std::move(*merged), new_notes, aligned);
  auto republished = republish_summary_document_with_notes(root, session_id, for_summary, snapshot);
  if (!republished) return std::unexpected(republished.error());
  // A republished document ends the work; the steps below serve meetings without one.
  if (*republished) return true;
  if (snapshot.summary_text) {
    if (auto written = vocabulary::write_corrected_summary(root, session_id, *snapshot.summary_text); !written) {
      return std::unexpected(written.error());
    }
  }
  if (auto corrected = correct_summary_citations(root, session_id, snapshot); !corrected) {
    return std::unexpected(corrected.error());
  }
  return true;
}

namespace {

// The flow under the process-wide lock on one accepted speaker state; `applied` is the flow's
// answer and `after` runs on the state and the pinned root once it applied. The messages of
// run_context_correction on failure.
core::Status locked_flow(const storage::StorageRoot& root, const std::optional<storage::BatchAttemptRef>& attempt,
                         const std::string& session_id, const std::vector<CorrectionNote>& notes, bool& applied,
                         const std::function<void(const speaker_evidence::SpeakerState&, const storage::StorageRoot&)>& after) {
  // The id becomes part of a path, so it is tested before the lock is taken or a file is touched.
  if (!storage::is_plain_path_component(session_id)) return core::fail(std::string(storage::kInvalidSessionId));
  std::lock_guard lock(context_correction_lock());
  auto flow = [&](const speaker_evidence::SpeakerState& snapshot, const storage::StorageRoot& pinned) {
    auto result = apply_context_correction(pinned, attempt, session_id, notes, snapshot);
    if (!result) return storage::StorageStatus(std::unexpected(result.error()));
    applied = *result;
    // A superseded attempt is reported through `applied`, while the status stays a success. The
    // callback runs inside the lock and on the same snapshot, so no other correction going through
    // this lock can come between.
    if (applied) after(snapshot, pinned);
    return storage::StorageStatus{};
  };
  auto ran = speaker_evidence::with_consistent_speaker_state(root, session_id, flow);
  if (ran) return {};
  const auto& error = ran.error();
  // These two errors keep their own text, so callers can tell them from a failure to save. Others
  // are logged in detail and answered with one general message.
  if (error.kind() == storage::SessionStorageError::Kind::InvalidPath &&
      (error.detail() == speaker_evidence::kSpeakerStateChanged || error.detail() == storage::kInvalidSessionId)) {
    return core::fail(error.detail());
  }
  core::log::warn(kFlowTarget, "the correction notes were not saved", {{"error", ran.error().message()}});
  return core::fail(std::string(kCouldNotSaveCorrectionNotes));
}

}  // namespace

void emit_context_state(const std::optional<host::AppHandle>& app, const std::string& session_id, bool applied) {
  if (!app || !app->shell) return;
  core::Json payload = {{"sessionId", session_id}, {"applied", applied}};
  if (auto sent = app->shell->emit_all(kContextStateEvent, payload); !sent) {
    core::log::warn(kFlowTarget, "the context correction state was not sent", {{"error", sent.error().message}});
  }
}

core::Result<std::vector<CorrectionNote>> publish_meeting_recorrection(const storage::StorageRoot& root,
                                                                       const std::string& session_id,
                                                                       const std::vector<CorrectionNote>& notes) {
  bool applied = false;
  core::Result<std::vector<CorrectionNote>> merged = std::vector<CorrectionNote>{};
  auto after = [&](const speaker_evidence::SpeakerState&, const storage::StorageRoot& pinned) {
    auto loaded = vocabulary::load_merged_correction_notes(pinned, session_id);
    if (loaded) {
      merged = std::move(*loaded);
    } else {
      merged = core::fail(loaded.error().message());
    }
  };
  // With no attempt to supersede, a flow that succeeds has applied, so `applied` needs no test and
  // the callback has set `merged`.
  QV_TRY(locked_flow(root, std::nullopt, session_id, notes, applied, after));
  return merged;
}

core::Result<std::vector<storage::TranscriptLine>> run_context_correction(const storage::StorageRoot& root,
                                                                          const std::optional<host::AppHandle>& app,
                                                                          const ContextCorrectionRequest& request) {
  bool applied = false;
  std::vector<storage::TranscriptLine> corrected;
  auto after = [&](const speaker_evidence::SpeakerState& snapshot, const storage::StorageRoot& pinned) {
    auto notes = vocabulary::load_merged_correction_notes(pinned, request.session_id);
    // The snapshot is const, so its lines are copied first. If the merged notes cannot be read,
    // the copy keeps its text unchanged.
    corrected = snapshot.lines;
    for (auto& line : corrected) {
      if (notes) line.text = vocabulary::apply_correction_notes_to_text(line.text, *notes);
    }
  };
  QV_TRY(locked_flow(root, request.attempt, request.session_id, request.notes, applied, after));
  if (!applied) return core::fail(std::string(kSupersededBeforeCorrection));
  // Tested again because a newer attempt may have taken over during the flow. The corrected texts
  // are already written by now, but the context state and its event are held back.
  if (request.attempt && !storage::batch_attempt_is_current(*request.attempt, root, request.session_id)) {
    return core::fail(std::string(kSupersededBeforeContext));
  }
  if (auto written = vocabulary::write_context_correction_state(root, request.session_id, request.context_files);
      !written) {
    core::log::warn(kFlowTarget, "the context correction state was not written", {{"error", written.error().message()}});
  }
  // Read back from storage instead of assumed, so that after a failed write the windows are told
  // what is actually recorded.
  emit_context_state(app, request.session_id, vocabulary::load_context_correction_state(root, request.session_id));
  return corrected;
}

}  // namespace quorvil::meeting_vocabulary
