/*
 * Turns a meeting's complete note list into its summary files, in one of two ways chosen by
 * whether a summary document exists. Without one, the corrected note contents are joined into the
 * summary text and written together with the notes. With one, the document is first rendered so
 * that its notes can be compared with the incoming ones; unchanged notes keep their structured
 * bodies, and the others become literal text. Both ways load the corrections they need before
 * publishing and return the text and notes that were written.
 */
#include "sessions/session_notes.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include <cctype>
#include "storage/file_replace.h"
#include "summary/summary_corrections.h"
#include "summary/summary_document_loader.h"
#include "summary/summary_publication.h"
#include "summary/summary_rendering.h"
#include "summary/transcript_evidence.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/correction_text.h"

namespace quorvil::sessions {
namespace {

using summary::BoundNote;
using summary::Document;
using summary::LiteralPiece;
using summary::MeetingNote;

// Contents "A" and "B" give "A\n\nB"; an empty list gives an empty text.
std::string joined_contents(const std::vector<MeetingNote>& notes) {
  std::string text;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i != 0) text += "\n\n";
    text += notes[i].content;
  }
  return text;
}

// Whitespace alone counts as no text, so " \n" is treated like an absent summary. The unsigned
// char parameter matters: std::isspace is undefined for negative char values, which bytes of UTF-8
// text can be.
bool has_text(const std::optional<std::string>& text) {
  return text && std::any_of(text->begin(), text->end(), [](unsigned char c) { return !std::isspace(c); });
}

storage::StorageResult<PublishedNotes> publish_plain_notes(const storage::StorageRoot& root, std::string_view session_id,
                                  const std::vector<MeetingNote>& notes, const speaker_evidence::SpeakerState& state) {
  auto corrections = vocabulary::load_merged_correction_notes(root, session_id);
  if (!corrections) return std::unexpected(corrections.error());
  std::vector<MeetingNote> corrected = notes;
  // Corrections go into a copy. The joined text and the notes file are both made from it, so they
  // agree, and the caller's list stays as it was given.
  for (auto& note : corrected) note.content = vocabulary::apply_correction_notes_to_text(note.content, *corrections);
  const std::string text = joined_contents(corrected);

  const auto folder = session_dir_path(root, session_id);
  const auto evidence_path = summary::summary_transcript_evidence_path(root, session_id);
  bool keep_evidence = false;
  // Existing evidence is kept just when the summary already has text and the evidence file is
  // there. With a blank summary the file is written anew even if one exists. A missing file is not
  // an error for exists(); `ec` reports a failed lookup, which stops the publication before
  // anything is written.
  if (has_text(state.summary_text)) {
    std::error_code ec;
    keep_evidence = std::filesystem::exists(evidence_path, ec);
    if (ec) return std::unexpected(storage::SessionStorageError::io(ec));
  }
  std::vector<storage::PublicationItem> items = {
      {folder / "summary.md", text},
      {folder / "data" / "notes.json", summary::meeting_notes_file_text(corrected, text)},
  };
  if (!keep_evidence) {
    const auto evidence = summary::transcript_evidence_digest(state.lines, state.transcript_evidence);
    items.push_back({evidence_path, summary::transcript_evidence_text(evidence)});
  }
  // Summary, notes and any evidence go in one call, so they are published as a unit; writing them
  // separately could leave a summary that doesn't match its notes.
  auto published = storage::publish_session_files(items, folder);
  if (!published) return std::unexpected(published.error());
  return PublishedNotes{text, std::move(corrected)};
}

// Id and content must both match; a note with a known id but edited text gives null. The pointer
// refers into `bound`, so it is valid just until that vector changes.
const BoundNote* same_note(const std::vector<BoundNote>& bound, const MeetingNote& note) {
  auto it = std::find_if(bound.begin(), bound.end(), [&note](const BoundNote& candidate) {
    return candidate.note.id == note.id && candidate.note.content == note.content;
  });
  return it == bound.end() ? nullptr : &*it;
}

storage::StorageResult<PublishedNotes> publish_document_notes(const storage::StorageRoot& root, std::string_view session_id, Document document,
                                     const std::vector<MeetingNote>& notes, const speaker_evidence::SpeakerState& state) {
  auto session_corrections = vocabulary::load_session_correction_notes(root, session_id);
  if (!session_corrections) return std::unexpected(session_corrections.error());
  const auto evidence = summary::transcript_evidence_digest(state.lines, state.transcript_evidence);
  // The document stores bodies in pieces, while the incoming notes hold plain text. Rendering with
  // the current names, lines and session corrections gives the text to compare them with.
  auto rendered = summary::materialize_summary_document(document, state.names, state.lines, evidence, *session_corrections);
  // Rendered notes pair with the document's by position; the double bound keeps the loop inside
  // the shorter list.
  for (std::size_t i = 0; i < document.notes.size() && i < rendered.notes.size(); ++i) {
    document.notes[i].note = rendered.notes[i];
  }
  for (std::size_t i = 0; i < document.citations.size() && i < rendered.citations.size(); ++i) {
    document.citations[i].citation = rendered.citations[i];
  }

  // A citation of a changed note (or of no note) can no longer point into its rendered body.
  std::set<std::string> changed;
  // A document note counts as changed when no incoming note has both its id and its rendered
  // content, which covers edits and removals. With n1 "A" and n2 "B" in the document and n1 "A"
  // and n2 "C" incoming, `changed` is {n2}. A newly added note does not appear here.
  for (const auto& bound : document.notes) {
    const bool kept = std::any_of(notes.begin(), notes.end(), [&bound](const MeetingNote& note) {
      return note.id == bound.note.id && note.content == bound.note.content;
    });
    if (!kept) changed.insert(bound.note.id);
  }
  if (!changed.empty()) {
    for (auto& citation : document.citations) {
      if (!citation.note_id || changed.contains(*citation.note_id)) {
        // The rendered bullet text is escaped because it becomes a literal piece of Markdown;
        // unescaped, characters such as * would turn into formatting.
        citation.body = {LiteralPiece{summary::escape_markdown_text(citation.citation.bullet_text)}};
      }
    }
  }

  auto merged = vocabulary::load_merged_correction_notes(root, session_id);
  if (!merged) return std::unexpected(merged.error());
  std::vector<BoundNote> bound_notes;
  for (const auto& note : notes) {
    // The incoming note supplies the fields and the matching document note supplies the body, so
    // changes outside the content are taken over without flattening the body to plain text.
    if (const BoundNote* same = same_note(document.notes, note)) {
      bound_notes.push_back(BoundNote{note, same->body});
    } else {
      bound_notes.push_back(
          BoundNote{note, {LiteralPiece{vocabulary::apply_correction_notes_to_text(note.content, *merged)}}});
    }
  }
  // Replaced after the loop, because same_note returned pointers into the old list.
  document.notes = std::move(bound_notes);
  // The document body is rebuilt from the note bodies with the same empty line between them as in
  // the plain form, so the two can't drift apart. Notes with bodies X and Y give X, "\n\n", Y.
  document.body.clear();
  for (std::size_t i = 0; i < document.notes.size(); ++i) {
    if (i != 0) document.body.push_back(LiteralPiece{"\n\n"});
    const auto& body = document.notes[i].body;
    document.body.insert(document.body.end(), body.begin(), body.end());
  }
  // Revision 7 becomes 8; at the largest value it stays there, since an unsigned increment would
  // wrap to 0 and look older.
  if (document.revision != std::numeric_limits<std::uint64_t>::max()) ++document.revision;

  auto published = summary::publish_summary_document(root, session_id, std::move(document), state.names, state.lines, evidence);
  if (!published) return std::unexpected(published.error());
  return PublishedNotes{std::move(published->summary), std::move(published->notes)};
}

}  // namespace

storage::StorageResult<PublishedNotes> publish_meeting_notes(const storage::StorageRoot& root, std::string_view session_id,
                                                             const std::vector<MeetingNote>& notes,
                                                             const speaker_evidence::SpeakerState& state) {
  // The outer result tells whether reading worked, the inner optional whether there is a document.
  // A read error must not fall through to the plain form, which would write a summary beside a
  // document it knows nothing of.
  auto document = summary::load_summary_document(root, session_id);
  if (!document) return std::unexpected(document.error());
  if (!*document) return publish_plain_notes(root, session_id, notes, state);
  return publish_document_notes(root, session_id, std::move(**document), notes, state);
}

storage::StorageStatus publish_session_notes(const storage::StorageRoot& root, std::string_view session_id,
                                             const std::vector<MeetingNote>& notes,
                                             const speaker_evidence::SpeakerState& state) {
  auto published = publish_meeting_notes(root, session_id, notes, state);
  if (!published) return std::unexpected(published.error());
  return {};
}

}  // namespace quorvil::sessions
