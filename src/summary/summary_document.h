// The structured form of a meeting's summary, "data/summary_document.json": the summary, its
// notes and citations as pieces in which speakers and participant lists are references, and
// the bookkeeping that ties it to the transcript and to what was last published.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_tree.h"
#include "core/json_write.h"
#include "core/record.h"
#include "summary/meeting_notes.h"
#include "summary/participant_list.h"
#include "summary/summary_citations.h"

namespace quorvil::summary {

struct LiteralPiece {
  std::string text;
  friend bool operator==(const LiteralPiece&, const LiteralPiece&) = default;
};

struct SpeakerPiece {
  SpeakerIdentity identity;
  // The generic label's number when the speaker has neither a name nor a fallback.
  std::uint64_t number = 0;
  std::optional<std::string> fallback;
  friend bool operator==(const SpeakerPiece&, const SpeakerPiece&) = default;
};

struct ParticipantsPiece {
  ParticipantList list;
  friend bool operator==(const ParticipantsPiece&, const ParticipantsPiece&) = default;
};

using Piece = std::variant<LiteralPiece, SpeakerPiece, ParticipantsPiece>;

struct BoundNote {
  MeetingNote note;
  std::vector<Piece> body;
  friend bool operator==(const BoundNote&, const BoundNote&) = default;
  static constexpr auto fields() {
    return core::record<BoundNote>("BoundNote", core::field("note", &BoundNote::note),
                                   core::field("body", &BoundNote::body));
  }
};

struct BoundCitation {
  std::optional<std::string> note_id;
  SummaryCitationItem citation;
  std::vector<Piece> body;
  friend bool operator==(const BoundCitation&, const BoundCitation&) = default;
  static constexpr auto fields() {
    return core::record<BoundCitation>("BoundCitation", core::field("noteId", &BoundCitation::note_id),
                                       core::field("citation", &BoundCitation::citation),
                                       core::field("body", &BoundCitation::body));
  }
};

inline constexpr std::uint32_t kSummaryDocumentVersion = 1;

struct Document {
  std::uint32_t version = kSummaryDocumentVersion;
  std::uint64_t revision = 1;
  std::array<std::uint8_t, 32> source_evidence{};
  std::uint64_t source_speaker_revision = 0;
  std::vector<Piece> body;
  std::vector<BoundNote> notes;
  std::vector<BoundCitation> citations;
  // The summary.md text of the last publication, byte for byte.
  std::string projected;
  friend bool operator==(const Document&, const Document&) = default;
  static constexpr auto fields() {
    return core::record<Document>("Document", core::field("version", &Document::version),
                                  core::field("revision", &Document::revision),
                                  core::field("sourceEvidence", &Document::source_evidence),
                                  core::field("sourceSpeakerRevision", &Document::source_speaker_revision),
                                  core::field("body", &Document::body), core::field("notes", &Document::notes),
                                  core::field("citations", &Document::citations),
                                  core::field("projected", &Document::projected));
  }
};

// Every record refuses members it does not list (a note inside ignores them); a member
// given twice, missing or of the wrong type fails, and so does a number out of its range.
core::Result<Document> read_summary_document(const core::JsonNode& node);
core::Result<Document> parse_summary_document(std::string_view text);
core::Result<ParticipantList> read_participant_list(const core::JsonNode& node);
// A list of pieces under the same rules (the body of a stored summary preview, say).
core::Result<std::vector<Piece>> read_summary_pieces(const core::JsonNode& node);

// The file's compact form, members in their declared order.
core::Json summary_document_to_json(const Document& document);
// A list of pieces in the same form (the body of a stored summary preview, say).
core::Json summary_pieces_to_json(const std::vector<Piece>& pieces);
core::Result<std::string> serialize_summary_document(const Document& document);

// What data/notes.json and data/summary_citations.json hold when they are what the
// document's last publication wrote.
core::Json expected_notes_file(const Document& document);
core::Json expected_citations_file(const Document& document);

}  // namespace quorvil::summary

namespace quorvil::core {

// {"kind": "literal" | "speaker" | "participants", ...the members of that kind}: a speaker's
// fallback only when it has one.
template <>
struct JsonWrite<summary::Piece> {
  static Json write(const summary::Piece& piece);
};

}  // namespace quorvil::core
