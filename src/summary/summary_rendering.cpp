/*
 * Renders the stored pieces of a summary into Markdown and hashes a transcript so that a later
 * reader can tell whether it changed. The body renderer joins the text of its pieces: literal text
 * passes through, while speaker and participant pieces are worked out from the assignments and
 * lines in the render context. Materializing a document runs that renderer over the body, the
 * notes and the citations and merely reports a changed digest, whereas a preview compares digests
 * first and gives nothing on a mismatch.
 */
#include "summary/summary_rendering.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/code_points.h"
#include "core/json_string_bytes.h"
#include "core/sha256.h"
#include "core/unicode_case.h"
#include "summary/markdown_prose.h"
#include "summary/reference_tags.h"
#include "summary/speaker_labels.h"
#include "summary/summary_corrections.h"

namespace quorvil::summary {
namespace {

using storage::TranscriptLine;

// Automatic names from this basis on may be a meeting app's connection label.
constexpr int kConnectionLabelBasis = 5;

// Lines without an identity never match. The walk starts anew for each speaker piece that needs it
// and stops at the first hit.
bool speaks_in(const std::vector<TranscriptLine>& lines, const SpeakerIdentity& identity) {
  return std::ranges::any_of(
      lines, [&](const TranscriptLine& line) { return line.speaker_identity && *line.speaker_identity == identity; });
}

std::string render_speaker(const RenderContext& context, const SpeakerPiece& piece) {
  std::string name = speaker_display_name(context.assignments, piece.identity);
  // The label test comes first, so a placeholder name spares the walk over the lines.
  if (!is_placeholder_speaker_label(name) && speaks_in(context.lines, piece.identity)) {
    return escape_markdown_text(name);
  }
  if (piece.fallback) return escape_markdown_text(*piece.fallback);
  return escape_markdown_text("Speaker " + std::to_string(piece.number));
}

// One entry of the participant line while it is gathered. Intervals are collected line by line and
// become the spoken length once all lines are read; an attendee without a matching line keeps an
// empty list and a length of 0.
struct Participant {
  std::string name;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> intervals;
  bool from_transcript = false;
  std::uint64_t spoken = 0;
};

// Names that differ only in case or outer white space get the same key, so " Anna" and "anna"
// become one entry.
std::string participant_key(std::string_view name) {
  return core::to_lower_unicode(core::trim_unicode_whitespace(name));
}

// The name a line of a listed speaker adds to the participant line; none skips the line.
std::optional<std::string> transcript_participant(const RenderContext& context, const ParticipantList& list,
                                                  const TranscriptLine& line) {
  if (!line.speaker_identity || !list.identities.contains(*line.speaker_identity)) return std::nullopt;
  if (core::trim_unicode_whitespace(line.text).empty()) return std::nullopt;
  auto assigned = assigned_speaker_name(context.assignments, *line.speaker_identity);
  if (!assigned) return std::nullopt;
  std::string name(assigned->name);
  // Only a name with provenance goes through the label, roster and cleaning steps; one without is
  // kept as assigned, apart from the placeholder test at the end.
  if (assigned->provenance) {
    if (static_cast<int>(assigned->provenance->assignment.basis) >= kConnectionLabelBasis) {
      if (auto owner = teams_connection_label_owner(name)) name = std::string(*owner);
    }
    auto roster = participant_roster_name(name);
    if (!roster) return std::nullopt;
    name = std::move(*roster);
    // The map is searched by the lowered roster name, so the roster step has to come first. A
    // missing key keeps the name, a key with a value replaces it, and a key holding none drops the
    // line.
    auto cleaned = list.cleaned_labels.find(core::to_lower_unicode(name));
    if (cleaned != list.cleaned_labels.end()) {
      if (!cleaned->second) return std::nullopt;
      name = *cleaned->second;
    }
  }
  if (is_placeholder_speaker_label(name)) return std::nullopt;
  return name;
}

// The length of the union of the intervals.
std::uint64_t union_length(std::vector<std::pair<std::uint64_t, std::uint64_t>>& intervals) {
  // Sorting by start, in the caller's own vector, lets one pass suffice: 0-10, 5-15 and 20-30 add
  // 10, 5 and 10, giving 25 where a plain sum would give 30.
  std::ranges::sort(intervals);
  std::uint64_t total = 0;
  std::uint64_t reached = 0;
  for (const auto& [start, end] : intervals) {
    const std::uint64_t from = std::max(start, reached);
    // An interval inside an earlier one adds nothing: after 0-10, the interval 2-5 has `from` 10
    // and `end` 5, and the test keeps the unsigned subtraction from wrapping.
    if (end > from) total += end - from;
    reached = std::max(reached, end);
  }
  return total;
}

std::string render_participants(const RenderContext& context, const ParticipantList& list) {
  std::map<std::string, Participant> entries;
  for (const auto& attendee : list.attendees) {
    auto name = participant_roster_name(attendee);
    if (!name) continue;
    // The key is taken before the name is moved into the entry. Of two attendees with the same
    // key, the first keeps its spelling.
    std::string key = participant_key(*name);
    entries.try_emplace(std::move(key), Participant{std::move(*name), {}, false, 0});
  }
  if (!list.identities.empty()) {
    for (const auto& line : context.lines) {
      auto name = transcript_participant(context, list, line);
      if (!name) continue;
      auto [entry, added] = entries.try_emplace(participant_key(*name), Participant{*name, {}, false, 0});
      Participant& participant = entry->second;
      // The first transcript line with this key replaces an attendee's spelling; later ones can
      // only add time. Two identities with the same name share one entry, and their overlapping
      // speech counts once.
      if (!participant.from_transcript) {
        participant.name = std::move(*name);
        participant.from_transcript = true;
      }
      // A line without an end, or with one not after its start, adds no time but still lists its
      // speaker.
      if (line.end_timestamp && *line.end_timestamp > line.timestamp) {
        participant.intervals.emplace_back(line.timestamp, *line.end_timestamp);
      }
    }
  }
  std::vector<Participant*> ordered;
  ordered.reserve(entries.size());
  for (auto& [key, participant] : entries) {
    participant.spoken = union_length(participant.intervals);
    // Map nodes stay where they are, so these pointers remain valid while the sort reorders them.
    ordered.push_back(&participant);
  }
  // At equal time, names heard in the transcript precede those merely listed; what is still tied
  // keeps the map's key order because the sort is stable.
  std::ranges::stable_sort(ordered, [](const Participant* a, const Participant* b) {
    if (a->spoken != b->spoken) return a->spoken > b->spoken;
    return a->from_transcript && !b->from_transcript;
  });
  std::string out;
  for (const Participant* participant : ordered) {
    if (!out.empty()) out += ", ";
    out += escape_markdown_text(participant->name);
  }
  return out;
}

}  // namespace

std::string render_summary_piece(const RenderContext& context, const Piece& piece) {
  if (const auto* literal = std::get_if<LiteralPiece>(&piece)) return literal->text;
  if (const auto* speaker = std::get_if<SpeakerPiece>(&piece)) return render_speaker(context, *speaker);
  // Whatever is neither literal nor speaker is taken for a participants piece. std::get throws on
  // a different alternative, so a new kind of piece needs its own branch before this line.
  return render_participants(context, std::get<ParticipantsPiece>(piece).list);
}

std::string render_summary_body(const RenderContext& context, const std::vector<Piece>& pieces) {
  std::string out;
  for (const auto& piece : pieces) out += render_summary_piece(context, piece);
  return out;
}

// Digests kept with documents and previews are compared with this result, so a change to the row
// layout makes their transcripts count as changed.
TranscriptEvidence transcript_evidence_digest(const std::vector<TranscriptLine>& lines) {
  // The digest of the rows' JSON text, hashed in blocks as it is written.
  constexpr std::size_t kBlock = 64 * 1024;
  core::Sha256 digest;
  std::string rows = "[";
  rows.reserve(kBlock + 1024);
  const SpeakerIdentity* last_speaker = nullptr;
  std::string last_speaker_json;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    // Where the blocks are cut has no effect on the digest, since SHA-256 takes its input as a
    // stream. The test runs before a row is added, so a block can pass the limit by one row.
    if (rows.size() >= kBlock) {
      digest.update(rows);
      rows.clear();
    }
    if (i > 0) rows += ',';
    rows += '[';
    core::append_json_string(rows, line.id);
    rows += ',';
    rows += std::to_string(line.timestamp);
    rows += ',';
    core::append_json_string(rows, line.text);
    rows += ',';
    if (line.speaker_identity) {
      // A speaker's lines mostly follow each other: the last speaker's text is reused.
      if (!last_speaker || !(*last_speaker == *line.speaker_identity)) {
        // The pointer leads into `lines`, which stays unchanged during the loop; pointer and
        // cached text must be renewed together.
        last_speaker = &*line.speaker_identity;
        last_speaker_json.clear();
        serialize_speaker_identity(*last_speaker, last_speaker_json);
      }
      rows += last_speaker_json;
    } else {
      rows += "null";
    }
    rows += ']';
  }
  rows += ']';
  // At least the closing bracket is still in the buffer here, so this update is always needed; an
  // empty transcript hashes as "[]".
  digest.update(rows);
  return digest.finish();
}

TranscriptEvidence transcript_evidence_digest(const std::vector<TranscriptLine>& lines,
                                              const std::optional<TranscriptEvidence>& taken) {
  return taken ? *taken : transcript_evidence_digest(lines);
}

MaterializedSummary materialize_summary_document(const Document& document, const storage::SpeakerNames& names,
                                                 const std::vector<TranscriptLine>& lines,
                                                 const TranscriptEvidence& lines_evidence,
                                                 const std::vector<vocabulary::CorrectionNote>& notes) {
  const RenderContext context{names.assignments, lines};
  MaterializedSummary out;
  out.summary = apply_correction_notes_to_markdown(render_summary_body(context, document.body), notes).text;
  out.notes.reserve(document.notes.size());
  for (const auto& bound : document.notes) {
    // The pieces are rendered into a copy, so the document stays as it was and can be rendered
    // again with other names.
    MeetingNote note = bound.note;
    note.content = apply_correction_notes_to_markdown(render_summary_body(context, bound.body), notes).text;
    out.notes.push_back(std::move(note));
  }
  out.citations.reserve(document.citations.size());
  for (const auto& bound : document.citations) {
    SummaryCitationItem citation = bound.citation;
    citation.bullet_text = markdown_plain_text(render_summary_body(context, bound.body));
    out.citations.push_back(std::move(citation));
  }
  out.evidence_changed = lines_evidence != document.source_evidence;
  return out;
}

std::optional<std::string> render_summary_preview_if_current(const PreviewSource& preview,
                                                             const std::vector<TranscriptLine>& lines,
                                                             const storage::SpeakerNames& names,
                                                             const std::vector<vocabulary::CorrectionNote>& notes) {
  if (transcript_evidence_digest(lines) != preview.evidence) return std::nullopt;
  const RenderContext context{names.assignments, lines};
  return apply_correction_notes_to_markdown(render_summary_body(context, preview.body), notes).text;
}

}  // namespace quorvil::summary
