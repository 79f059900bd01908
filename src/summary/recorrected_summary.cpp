/*
 * Installs a summary whose text has been corrected again, but only while the stored state still
 * matches what the request expects. A request with an expected source goes through the summary
 * document: its body, its single note and its citations are rebuilt and published together. A
 * request without one rewrites summary.md and the citations file directly. An empty result means
 * the request no longer fits, while an error means a step failed. After an install into the
 * current meeting, the request's current summary and notes are brought up to date as well.
 */
#include "summary/recorrected_summary.h"

#include <algorithm>
#include <limits>

#include "storage/session_record.h"
#include "summary/citations_rewrite.h"
#include "summary/markdown_pieces.h"
#include "summary/summary_document_loader.h"
#include "summary/summary_publication.h"
#include "summary/summary_source.h"
#include "vocabulary/corrected_summary.h"

namespace quorvil::summary {
namespace {

using storage::SessionStorageError;
using storage::StorageResult;
using Installed = std::optional<std::string>;

// Carries a parser refusal over into the storage error type, so the callers can return it
// unchanged.
StorageResult<std::vector<Piece>> recorrection_pieces(std::string_view text, const TranscriptSpeakers& speakers) {
  auto pieces = parse_summary_markdown_pieces(text, speakers);
  if (!pieces) return std::unexpected(SessionStorageError::invalid_path(pieces.error().message));
  return std::move(*pieces);
}

// The transcript's speakers, then every speaker the body names that no line has any more, so
// that the body's tags still parse.
TranscriptSpeakers speakers_keeping_body_speakers(const std::vector<storage::TranscriptLine>& lines,
                                                  const std::vector<Piece>& body) {
  // The transcript's speakers go in first because a speaker's number can depend on its place;
  // those added from the body come after and leave the earlier places as they were.
  TranscriptSpeakers speakers(lines);
  for (const auto& piece : body) {
    if (const auto* speaker = std::get_if<SpeakerPiece>(&piece)) {
      speakers.add(speaker->identity);
    } else if (const auto* participants = std::get_if<ParticipantsPiece>(&piece)) {
      for (const auto& identity : participants->list.identities) speakers.add(identity);
    }
  }
  return speakers;
}

// Without a document: summary.md and the citations file written as they are.
StorageResult<Installed> install_without_document(const RecorrectedSummaryRequest& request,
                                                  const storage::StorageRoot& root, const LoadedSummaryState& state) {
  auto source = summary_document_source(root, request.meeting_id);
  if (!source) return std::unexpected(source.error());
  // A document source exists although the request was made without one, so writing the plain files
  // would bypass the document.
  if (*source) return Installed{};
  // Unchanged text is not written again, but the citations below are rewritten in either case.
  if (request.summary_markdown != request.expected_summary) {
    auto written = vocabulary::write_corrected_summary(root, request.meeting_id, request.summary_markdown);
    if (!written) return std::unexpected(written.error());
  }
  auto rewritten = rewrite_summary_citations_file(root, request.meeting_id, request.citations, state.names, state.lines);
  if (!rewritten) return std::unexpected(rewritten.error());
  // The result is what the file now holds, read back and not taken from the request.
  return storage::read_session_summary(root, request.meeting_id);
}

StorageResult<Installed> install_into_document(const RecorrectedSummaryRequest& request,
                                               const storage::StorageRoot& root, const LoadedSummaryState& state) {
  // The note's body is replaced below, so a note someone has edited stops the install before
  // anything is changed.
  if (state.notes && std::any_of(state.notes->begin(), state.notes->end(), [](const auto& n) { return n.is_edited; })) {
    return Installed{};
  }
  Document document;
  if (state.document) {
    // A copy, because the state is const and the document is altered step by step before it is
    // published.
    document = *state.document;
  } else {
    auto loaded = load_summary_document(root, request.meeting_id);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return Installed{};
    document = std::move(**loaded);
  }
  // The body must still give the source the request was made from. The caller has already checked
  // that `expected_source` is set.
  if (summary_pieces_source(document.body) != *request.expected_source) return Installed{};
  // The new text becomes the body of both the document and its note, which only fits a document
  // with exactly one note; front() below relies on this too.
  if (document.notes.size() != 1) return Installed{};

  // Has to be gathered from the old body, before that body is replaced, or tags of speakers
  // without a line would no longer parse.
  const auto speakers = speakers_keeping_body_speakers(state.lines, document.body);
  auto pieces = recorrection_pieces(request.summary_markdown, speakers);
  if (!pieces) return std::unexpected(pieces.error());
  // The note gets a copy first, since the next step moves the pieces into the document.
  document.notes.front().body = *pieces;
  document.body = std::move(*pieces);
  // Reads the old citations to find reusable bodies, so they are replaced only after the rebuild
  // has succeeded.
  auto citations = rebuild_bound_citations(request.citations, document.citations, speakers, document.notes.front().note.id);
  if (!citations) return std::unexpected(citations.error());
  document.citations = std::move(*citations);
  // Stops at the largest value, where a plain increment would wrap to 0.
  if (document.revision < std::numeric_limits<std::uint64_t>::max()) ++document.revision;
  auto published = publish_summary_document(root, request.meeting_id, std::move(document), state.names, state.lines,
                                            transcript_evidence_digest(state.lines, state.lines_evidence));
  if (!published) return std::unexpected(published.error());
  return Installed{std::move(published->summary)};
}

}  // namespace

StorageResult<std::optional<std::string>> apply_recorrected_summary(const RecorrectedSummaryRequest& request,
                                                                    const storage::StorageRoot& root,
                                                                    const LoadedSummaryState& state) {
  // A summary that is missing or differs from the expected text means it changed in the meantime,
  // so nothing is touched.
  if (!state.summary_text || *state.summary_text != request.expected_summary) return Installed{};
  auto installed = request.expected_source ? install_into_document(request, root, state)
                                           : install_without_document(request, root, state);
  if (!installed) return std::unexpected(installed.error());
  // Another meeting may be current by now, and its summary and notes must not be overwritten with
  // this one's.
  if (request.current_meeting == request.meeting_id && *installed) {
    request.current_summary = **installed;
    auto notes = load_meeting_notes(root, request.meeting_id);
    if (!notes) return std::unexpected(notes.error());
    // Notes that are absent or belong to another summary text load as none and become an empty
    // list here, so no old notes stay beside the new summary.
    request.current_notes = notes->value_or(std::vector<MeetingNote>{});
  }
  return installed;
}

// Gives one bound citation per item, in the items' order and all tied to `note_id`. A single
// bullet text that the parser refuses fails the whole rebuild, so no partial list comes back.
StorageResult<std::vector<BoundCitation>> rebuild_bound_citations(const std::vector<SummaryCitationItem>& items,
                                                                  const std::vector<BoundCitation>& document_citations,
                                                                  const TranscriptSpeakers& speakers,
                                                                  const std::optional<std::string>& note_id) {
  std::vector<BoundCitation> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    const auto same = std::find_if(document_citations.begin(), document_citations.end(),
                                   [&](const BoundCitation& existing) { return existing.citation == item; });
    BoundCitation bound{note_id, item, {}};
    if (same != document_citations.end()) {
      // An unchanged citation keeps the pieces it already had, so its bullet text is not parsed
      // again; when several are equal, the first one's body is used.
      bound.body = same->body;
    } else {
      auto pieces = recorrection_pieces(item.bullet_text, speakers);
      if (!pieces) return std::unexpected(pieces.error());
      bound.body = std::move(*pieces);
    }
    out.push_back(std::move(bound));
  }
  return out;
}

}  // namespace quorvil::summary
