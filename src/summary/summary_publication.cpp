/*
 * Turns a summary document, or freshly produced Markdown, into the set of files that make up a
 * published summary. Creation parses the Markdown into pieces, corrects their literals, picks the
 * revision and then joins the path that existing documents take: load the correction notes,
 * render, copy the rendering back into the document, serialize it and collect the file texts.
 * Files are replaced only after the whole set has been prepared, so an earlier error leaves them
 * as they were. The document has to be updated before it is serialized, because the loader later
 * compares it with the other files.
 */
#include "summary/summary_publication.h"

#include <limits>

#include "storage/speaker_names.h"
#include "summary/markdown_pieces.h"
#include "summary/summary_document_loader.h"
#include "summary/summary_rendering.h"
#include "summary/transcript_evidence.h"
#include "vocabulary/correction_text.h"

namespace quorvil::summary {
namespace {

using storage::SessionStorageError;
using storage::StorageResult;

// Shared by the full publication and record_summary_speaker_revision, so that both write the same
// file.
std::filesystem::path speaker_revision_path(const storage::StorageRoot& root, std::string_view session_id) {
  return storage::session_data_dir(root, session_id) / "summary_speaker_revision.json";
}

// Correction notes reach the literal text only, never the inside of a reference.
void correct_literals(std::vector<Piece>& pieces, const std::vector<vocabulary::CorrectionNote>& notes) {
  for (auto& piece : pieces) {
    // Each literal is corrected on its own, so an original whose words are split by a reference is
    // not matched across it.
    if (auto* literal = std::get_if<LiteralPiece>(&piece)) {
      literal->text = vocabulary::apply_correction_notes_to_text(literal->text, notes);
    }
  }
}

StorageResult<std::vector<Piece>> parsed_pieces(std::string_view markdown, const TranscriptSpeakers& speakers) {
  auto pieces = parse_summary_markdown_pieces(markdown, speakers);
  // Callers here deal in storage errors, so the parser's failure is wrapped in one and keeps its
  // message.
  if (!pieces) return std::unexpected(SessionStorageError::invalid_path(pieces.error().message));
  return std::move(*pieces);
}

}  // namespace

StorageResult<SummaryPublication> build_summary_publication(
    const storage::StorageRoot& root, std::string_view session_id, Document& document,
    const storage::SpeakerNames& names, const std::vector<storage::TranscriptLine>& lines,
    const TranscriptEvidence& lines_evidence, const std::vector<vocabulary::CorrectionNote>& correction_notes) {
  MaterializedSummary rendered = materialize_summary_document(document, names, lines, lines_evidence, correction_notes);
  // With the document at speaker revision 3 and the names at 5, an unchanged transcript moves the
  // document to 5; a changed one leaves it at 3. The separate revision file below gets the same
  // number.
  if (!rendered.evidence_changed) document.source_speaker_revision = names.revision;
  document.projected = rendered.summary;
  // Pairs by position and stops at the shorter list. Only the plain note is replaced; the pieces
  // in body stay, as they are what the next rendering starts from.
  for (std::size_t i = 0; i < document.notes.size() && i < rendered.notes.size(); ++i) {
    document.notes[i].note = rendered.notes[i];
  }
  for (std::size_t i = 0; i < document.citations.size() && i < rendered.citations.size(); ++i) {
    document.citations[i].citation = rendered.citations[i];
  }

  auto citations = summary_citations_compact(rendered.citations);
  if (!citations) return std::unexpected(SessionStorageError::json(citations.error().message));
  // Has to follow the updates above: a document serialized earlier would carry the previous
  // projected text, and load_summary_document would reject it against the new summary.md.
  auto document_text = serialize_summary_document(document);
  if (!document_text) return std::unexpected(SessionStorageError::json(document_text.error().message));

  const auto folder = storage::session_dir_path(root, session_id);
  SummaryPublication out;
  // summary.md gets exactly the string stored in projected, since the loader compares the two byte
  // for byte.
  out.entries = {
      {folder / "summary.md", rendered.summary},
      {folder / "data" / "notes.json", meeting_notes_file_text(rendered.notes, rendered.summary)},
      {folder / "data" / "summary_citations.json", std::move(*citations)},
      {speaker_revision_path(root, session_id), std::to_string(document.source_speaker_revision)},
      {folder / "data" / "summary_document.json", std::move(*document_text)},
  };
  // The moves come last because the entries above still read the rendered summary and notes.
  out.rendered = RenderedSummary{std::move(rendered.summary), std::move(rendered.notes), std::move(rendered.citations)};
  return out;
}

StorageResult<SummaryPublication> prepare_summary_publication(const storage::StorageRoot& root,
                                                              std::string_view session_id, Document document,
                                                              const storage::SpeakerNames& names,
                                                              const std::vector<storage::TranscriptLine>& lines,
                                                              const TranscriptEvidence& lines_evidence) {
  // The document was taken by value, so the updates made while building never reach the caller's
  // copy.
  auto correction_notes = vocabulary::load_session_correction_notes(root, session_id);
  if (!correction_notes) return std::unexpected(correction_notes.error());
  auto publication =
      build_summary_publication(root, session_id, document, names, lines, lines_evidence, *correction_notes);
  if (!publication) return std::unexpected(publication.error());
  // Written from the document's own evidence, not from lines_evidence: when the transcript has
  // changed since, the file still names the transcript the summary was made from.
  publication->entries.push_back(
      {summary_transcript_evidence_path(root, session_id), transcript_evidence_text(document.source_evidence)});
  return publication;
}

StorageResult<RenderedSummary> publish_summary_document(const storage::StorageRoot& root, std::string_view session_id,
                                                        Document document, const storage::SpeakerNames& names,
                                                        const std::vector<storage::TranscriptLine>& lines,
                                                        const TranscriptEvidence& lines_evidence) {
  auto publication = prepare_summary_publication(root, session_id, std::move(document), names, lines, lines_evidence);
  if (!publication) return std::unexpected(publication.error());
  const auto folder = storage::session_dir_path(root, session_id);
  // The rendering is handed back only once the files are published; a failure here returns the
  // error alone.
  if (auto published = storage::publish_session_files(publication->entries, folder); !published) {
    return std::unexpected(published.error());
  }
  return std::move(publication->rendered);
}

StorageResult<SummaryPublication> stage_created_summary_document(const storage::StorageRoot& root,
                                                                std::string_view session_id,
                                                                std::string_view summary_markdown,
                                                                const std::vector<SummaryCitationItem>& citation_items,
                                                                const storage::SpeakerNames& names,
                                                                const std::vector<storage::TranscriptLine>& lines) {
  const TranscriptSpeakers speakers(lines);
  auto body = parsed_pieces(summary_markdown, speakers);
  if (!body) return std::unexpected(body.error());
  auto correction_notes = vocabulary::load_session_correction_notes(root, session_id);
  if (!correction_notes) return std::unexpected(correction_notes.error());
  correct_literals(*body, *correction_notes);
  // Read before anything is replaced, and only for its revision. A previous document that no
  // longer matches its files comes back as none, so counting restarts at 1, while a read error
  // stops the creation.
  auto previous = load_summary_document(root, session_id);
  if (!previous) return std::unexpected(previous.error());

  Document document;
  document.revision = 1;
  if (*previous) {
    const std::uint64_t last = (*previous)->revision;
    // The largest value is kept because adding one to it would wrap to 0. Otherwise 7 becomes 8.
    document.revision = last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1;
  }
  // The content is empty for now; build_summary_publication replaces this note with the rendered
  // one. Its id is already needed to tie the citations to it.
  const MeetingNote note = summary_note(session_id, "");
  for (const auto& item : citation_items) {
    auto pieces = parsed_pieces(item.bullet_text, speakers);
    if (!pieces) return std::unexpected(pieces.error());
    // The corrections go into the pieces, while the item keeps its bullet text as given until the
    // rendered citation replaces it.
    correct_literals(*pieces, *correction_notes);
    document.citations.push_back(BoundCitation{note.id, item, std::move(*pieces)});
  }
  // One digest serves both as the document's evidence and as that of the lines it is rendered
  // with, so the two agree for a new document.
  const TranscriptEvidence evidence = transcript_evidence_digest(lines);
  document.source_evidence = evidence;
  document.source_speaker_revision = names.revision;
  // The note takes a copy of the body and has to come before the next line, which moves the body
  // away.
  document.notes.push_back(BoundNote{note, *body});
  document.body = std::move(*body);

  return prepare_summary_publication(root, session_id, std::move(document), names, lines, evidence);
}

storage::StorageStatus create_summary_document(const storage::StorageRoot& root, std::string_view session_id,
                                                std::string_view summary_markdown,
                                                const std::vector<SummaryCitationItem>& citation_items,
                                                const storage::SpeakerNames& names,
                                                const std::vector<storage::TranscriptLine>& lines) {
  auto staged = stage_created_summary_document(root, session_id, summary_markdown, citation_items, names, lines);
  if (!staged) return std::unexpected(staged.error());
  // The staged rendering is dropped here; the caller learns only whether publishing succeeded.
  return storage::publish_session_files(staged->entries, storage::session_dir_path(root, session_id));
}

storage::StorageStatus record_summary_speaker_revision(const storage::StorageRoot& root,
                                                        std::string_view session_id) {
  auto names = storage::load_speaker_names(root, session_id);
  if (!names) return std::unexpected(names.error());
  // Replaces this one file and leaves the document alone, so the sourceSpeakerRevision stored
  // there keeps its value. The text is the plain decimal number, as in a full publication.
  return storage::write_file_atomic(speaker_revision_path(root, session_id), std::to_string(names->revision));
}

}  // namespace quorvil::summary
