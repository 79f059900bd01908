// Turning a summary document into text. Speaker names are never stored in a document's
// speaker and participant pieces: every time a summary is shown, exported or published it is
// rendered again against the meeting's current speaker names, transcript and correction
// notes. Rendering cannot fail.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/speaker_names.h"
#include "storage/transcript_line.h"
#include "summary/summary_document.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::summary {

using TranscriptEvidence = std::array<std::uint8_t, 32>;

// What every piece is rendered against.
struct RenderContext {
  const std::vector<storage::SpeakerAssignment>& assignments;
  const std::vector<storage::TranscriptLine>& lines;
};

// A speaker piece shows the speaker's name while it is a real name and the speaker still
// speaks in the transcript, else its fallback wording, else "Speaker <number>". A
// participants piece lists the attendees and the named speakers, most speaking time first.
// Names are escaped for Markdown; literal text is copied.
std::string render_summary_piece(const RenderContext& context, const Piece& piece);
std::string render_summary_body(const RenderContext& context, const std::vector<Piece>& pieces);

// SHA-256 of the compact JSON array of [id, timestamp, text, speakerIdentity or null] rows,
// one per line in order: it changes whenever a line's id, start, text or speaker changes.
TranscriptEvidence transcript_evidence_digest(const std::vector<storage::TranscriptLine>& lines);
// `taken` when the digest of `lines` was taken already, else the digest taken now.
TranscriptEvidence transcript_evidence_digest(const std::vector<storage::TranscriptLine>& lines,
                                              const std::optional<TranscriptEvidence>& taken);

struct MaterializedSummary {
  std::string summary;  // corrections applied to the participant line
  std::vector<MeetingNote> notes;
  std::vector<SummaryCitationItem> citations;  // bullet texts as plain text
  bool evidence_changed = false;
};

// `lines_evidence` is transcript_evidence_digest(lines), taken once by the caller for all the
// renderings of one operation.
MaterializedSummary materialize_summary_document(const Document& document, const storage::SpeakerNames& names,
                                                 const std::vector<storage::TranscriptLine>& lines,
                                                 const TranscriptEvidence& lines_evidence,
                                                 const std::vector<vocabulary::CorrectionNote>& notes);

// The stored body of a summary preview and the transcript evidence it was made with.
struct PreviewSource {
  std::vector<Piece> body;
  TranscriptEvidence evidence{};
};

// The body rendered and corrected while the transcript is still the one it was made from;
// none once it changed.
std::optional<std::string> render_summary_preview_if_current(const PreviewSource& preview,
                                                             const std::vector<storage::TranscriptLine>& lines,
                                                             const storage::SpeakerNames& names,
                                                             const std::vector<vocabulary::CorrectionNote>& notes);

}  // namespace quorvil::summary
