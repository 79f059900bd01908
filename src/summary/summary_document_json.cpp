/*
 * Converts a summary document to JSON and back, strictly on the way in: a reader looks up its
 * record's members by name, receives them as node pointers in the order of its key table, and
 * fills a struct from them. The first failure ends the whole read, so a caller gets a complete
 * value or an error. Body, notes and citations share one piece reader. Writing follows the record
 * field tables of the types, except for pieces, whose members vary and are written by hand. Two
 * further functions rebuild from a document what its companion files should hold, for the loader
 * to compare.
 */
#include "summary/summary_document.h"

#include <nlohmann/json.hpp>

#include "core/json_read.h"
#include "core/json_tree.h"
#include "core/json_write.h"

namespace quorvil::summary {
namespace {

using core::JsonNode;

core::Result<SpeakerIdentity> read_identity(const JsonNode& node) {
  static constexpr std::array<std::string_view, 2> kKeys = {"attemptId", "providerSpeakerId"};
  // found[i] belongs to kKeys[i] and is null when that member is absent, so the indexes below
  // depend on the order of the table. Swapping the two names would exchange the ids without an
  // error, since both are strings.
  auto found = QV_TRY(core::record_members(node, "SpeakerIdentity", kKeys, core::UnknownMembers::Denied));
  QV_TRY(core::require_members(found, kKeys, 2));
  SpeakerIdentity identity;
  identity.attempt_id = QV_TRY(core::node_string(*found[0]));
  identity.provider_speaker_id = QV_TRY(core::node_string(*found[1]));
  return identity;
}

// A missing member (null pointer) and an explicit JSON null both give an empty optional, while ""
// stays a present value. The Result reports failure and the optional inside it reports absence.
core::Result<std::optional<std::string>> read_optional_string(const JsonNode* node) {
  if (!node || node->kind == JsonNode::Kind::Null) return std::optional<std::string>{};
  return std::optional<std::string>(QV_TRY(core::node_string(*node)));
}

core::Result<Piece> read_piece(const JsonNode& node) {
  static constexpr std::array<std::string_view, 1> kKind = {"kind"};
  static constexpr std::array<std::string_view, 3> kKinds = {"literal", "speaker", "participants"};
  // The node is looked up twice. This pass only finds the kind, so it has to skip the members it
  // cannot judge yet; the branch for that kind then refuses strangers, which is why "kind" is
  // listed again in each branch's keys. {"kind": "literal", "text": "Hi", "number": 2} passes here
  // and fails in the literal branch.
  auto kind_member = QV_TRY(core::record_members(node, "Piece", kKind, core::UnknownMembers::Skipped));
  if (!kind_member[0]) return std::unexpected(core::missing_field("kind"));
  const std::string kind = QV_TRY(core::node_string(*kind_member[0]));
  if (kind == "literal") {
    static constexpr std::array<std::string_view, 2> kKeys = {"kind", "text"};
    auto found = QV_TRY(core::record_members(node, "Literal", kKeys, core::UnknownMembers::Denied));
    QV_TRY(core::require_members(found, kKeys, 2));
    return Piece{LiteralPiece{QV_TRY(core::node_string(*found[1]))}};
  }
  if (kind == "speaker") {
    static constexpr std::array<std::string_view, 4> kKeys = {"kind", "identity", "number", "fallback"};
    auto found = QV_TRY(core::record_members(node, "Speaker", kKeys, core::UnknownMembers::Denied));
    // Only the first three keys are required, so the optional fallback has to stay last in the
    // table. found[3] may be null, which read_optional_string accepts.
    QV_TRY(core::require_members(found, kKeys, 3));
    SpeakerPiece piece;
    piece.identity = QV_TRY(read_identity(*found[1]));
    piece.number = QV_TRY(core::node_u64(*found[2]));
    piece.fallback = QV_TRY(read_optional_string(found[3]));
    return Piece{std::move(piece)};
  }
  if (kind == "participants") {
    static constexpr std::array<std::string_view, 2> kKeys = {"kind", "list"};
    auto found = QV_TRY(core::record_members(node, "Participants", kKeys, core::UnknownMembers::Denied));
    QV_TRY(core::require_members(found, kKeys, 2));
    return Piece{ParticipantsPiece{QV_TRY(read_participant_list(*found[1]))}};
  }
  // Reached when no branch matched. kKinds serves this error alone and has to be kept in step with
  // the branches by hand.
  return std::unexpected(core::unknown_variant(kind, kKinds));
}

core::Result<std::vector<Piece>> read_pieces(const JsonNode& node) {
  std::vector<Piece> pieces;
  for (const auto& element : QV_TRY(core::node_array(node))) pieces.push_back(QV_TRY(read_piece(element)));
  return pieces;
}

// Members the note does not list are ignored, as in data/notes.json.
core::Result<MeetingNote> read_note(const JsonNode& node) {
  static constexpr std::array<std::string_view, 6> kKeys = {"id", "sessionId", "content", "isEdited", "createdAt",
                                                            "updatedAt"};
  auto found = QV_TRY(core::record_members(node, "MeetingNote", kKeys, core::UnknownMembers::Skipped));
  QV_TRY(core::require_members(found, kKeys, 6));
  MeetingNote note;
  note.id = QV_TRY(core::node_string(*found[0]));
  note.session_id = QV_TRY(core::node_string(*found[1]));
  note.content = QV_TRY(core::node_string(*found[2]));
  note.is_edited = QV_TRY(core::node_bool(*found[3]));
  note.created_at = QV_TRY(core::node_string(*found[4]));
  note.updated_at = QV_TRY(core::node_string(*found[5]));
  return note;
}

core::Result<BoundNote> read_bound_note(const JsonNode& node) {
  static constexpr std::array<std::string_view, 2> kKeys = {"note", "body"};
  auto found = QV_TRY(core::record_members(node, "BoundNote", kKeys, core::UnknownMembers::Denied));
  QV_TRY(core::require_members(found, kKeys, 2));
  BoundNote bound;
  bound.note = QV_TRY(read_note(*found[0]));
  bound.body = QV_TRY(read_pieces(*found[1]));
  return bound;
}

core::Result<BoundCitation> read_bound_citation(const JsonNode& node) {
  static constexpr std::array<std::string_view, 3> kKeys = {"noteId", "citation", "body"};
  auto found = QV_TRY(core::record_members(node, "BoundCitation", kKeys, core::UnknownMembers::Denied));
  // require_members covers the leading keys of a table, and here the optional noteId comes first,
  // so the two required members are checked singly before they are dereferenced.
  if (!found[1]) return std::unexpected(core::missing_field("citation"));
  if (!found[2]) return std::unexpected(core::missing_field("body"));
  BoundCitation bound;
  bound.note_id = QV_TRY(read_optional_string(found[0]));
  bound.citation = QV_TRY(read_summary_citation_item(*found[1]));
  bound.body = QV_TRY(read_pieces(*found[2]));
  return bound;
}

core::Result<std::array<std::uint8_t, 32>> read_evidence(const JsonNode& node) {
  auto elements = QV_TRY(core::node_array(node));
  // The loop below relies on this length when it indexes the elements; 31 or 33 of them fail
  // instead of being padded or cut.
  if (elements.size() != 32) return std::unexpected(core::invalid_length(elements.size(), "an array of length 32"));
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 32; ++i) {
    const JsonNode& element = elements[i];
    // The range has to be tested before the cast, which would wrap: 255 is kept, but 256 would
    // turn into 0.
    if (element.kind != JsonNode::Kind::Unsigned || element.unsigned_value > 255) {
      return std::unexpected(core::invalid_node_type(element, "u8"));
    }
    out[i] = static_cast<std::uint8_t>(element.unsigned_value);
  }
  return out;
}

}  // namespace

core::Json summary_pieces_to_json(const std::vector<Piece>& pieces) { return core::to_json_value(pieces); }

core::Result<std::vector<Piece>> read_summary_pieces(const JsonNode& node) { return read_pieces(node); }

core::Result<ParticipantList> read_participant_list(const JsonNode& node) {
  static constexpr std::array<std::string_view, 3> kKeys = {"attendees", "identities", "cleanedLabels"};
  auto found = QV_TRY(core::record_members(node, "ParticipantList", kKeys, core::UnknownMembers::Denied));
  QV_TRY(core::require_members(found, kKeys, 2));
  ParticipantList list;
  list.attendees = QV_TRY(core::node_strings(*found[0]));
  for (const auto& element : QV_TRY(core::node_array(*found[1]))) list.identities.insert(QV_TRY(read_identity(element)));
  // A missing cleanedLabels leaves the map empty. When present it has to be an object, so an
  // explicit null is refused here, unlike for an optional string.
  if (found[2]) {
    if (found[2]->kind != JsonNode::Kind::Object) return std::unexpected(core::invalid_node_type(*found[2], "a map"));
    for (const auto& [label, replacement] : found[2]->members) {
      // emplace would silently keep the first value of a repeated label, so the repeat is refused
      // beforehand. With {"A": null, "A": "B"} the first entry is stored with an empty
      // replacement, which differs from a label that is not listed, and the second one fails.
      if (list.cleaned_labels.contains(label)) return std::unexpected(core::duplicate_field(label));
      list.cleaned_labels.emplace(label, QV_TRY(read_optional_string(&replacement)));
    }
  }
  return list;
}

core::Result<Document> read_summary_document(const JsonNode& node) {
  static constexpr std::array<std::string_view, 8> kKeys = {"version", "revision", "sourceEvidence",
                                                            "sourceSpeakerRevision", "body", "notes",
                                                            "citations", "projected"};
  auto found = QV_TRY(core::record_members(node, "Document", kKeys, core::UnknownMembers::Denied));
  QV_TRY(core::require_members(found, kKeys, kKeys.size()));
  Document document;
  // Only the number's range is checked here. A document of version 2 with the same members reads
  // successfully, and load_summary_document then turns it away.
  document.version = QV_TRY(core::node_u32(*found[0]));
  document.revision = QV_TRY(core::node_u64(*found[1]));
  document.source_evidence = QV_TRY(read_evidence(*found[2]));
  document.source_speaker_revision = QV_TRY(core::node_u64(*found[3]));
  document.body = QV_TRY(read_pieces(*found[4]));
  // The array order is kept; build_summary_publication pairs notes and citations with their
  // rendered forms by position.
  for (const auto& element : QV_TRY(core::node_array(*found[5]))) document.notes.push_back(QV_TRY(read_bound_note(element)));
  for (const auto& element : QV_TRY(core::node_array(*found[6]))) {
    document.citations.push_back(QV_TRY(read_bound_citation(element)));
  }
  document.projected = QV_TRY(core::node_string(*found[7]));
  return document;
}

core::Result<Document> parse_summary_document(std::string_view text) {
  return read_summary_document(QV_TRY(core::parse_json_tree(text)));
}

core::Json summary_document_to_json(const Document& document) { return core::to_json_value(document); }

core::Result<std::string> serialize_summary_document(const Document& document) {
  // dump throws when a string is not valid UTF-8. Turning that into an error result lets
  // build_summary_publication stop before any file is written.
  try {
    return summary_document_to_json(document).dump();
  } catch (const core::Json::exception& e) {
    return core::fail(e.what());
  }
}

core::Json expected_notes_file(const Document& document) {
  core::Json out = core::Json::object();
  // This is the text published last, not a new rendering. Of each bound note only the plain note
  // goes in, without its pieces. The result has to stay equal in value to what
  // meeting_notes_file_text writes, or the loader would find a mismatch and hand out no document.
  out["summary"] = document.projected;
  core::Json notes = core::Json::array();
  for (const auto& bound : document.notes) notes.push_back(core::to_json_value(bound.note));
  out["notes"] = std::move(notes);
  return out;
}

core::Json expected_citations_file(const Document& document) {
  std::vector<SummaryCitationItem> items;
  items.reserve(document.citations.size());
  // The note id and the pieces stay behind; they exist in the document alone.
  for (const auto& bound : document.citations) items.push_back(bound.citation);
  core::Json out = core::Json::object();
  out["items"] = summary_citations_to_json(items);
  return out;
}

}  // namespace quorvil::summary

namespace quorvil::core {

// The members of a piece depend on its kind.
Json JsonWrite<summary::Piece>::write(const summary::Piece& piece) {
  Json out = Json::object();
  if (const auto* literal = std::get_if<summary::LiteralPiece>(&piece)) {
    out["kind"] = "literal";
    out["text"] = literal->text;
  } else if (const auto* speaker = std::get_if<summary::SpeakerPiece>(&piece)) {
    out["kind"] = "speaker";
    out["identity"] = to_json_value(speaker->identity);
    out["number"] = speaker->number;
    // An empty fallback leaves the member out instead of writing null; read_piece gives the same
    // piece for either form.
    if (speaker->fallback) out["fallback"] = *speaker->fallback;
  } else {
    // This branch takes whatever is neither literal nor speaker. A fourth alternative in Piece
    // needs its own branch above, or std::get would throw std::bad_variant_access.
    out["kind"] = "participants";
    out["list"] = to_json_value(std::get<summary::ParticipantsPiece>(piece).list);
  }
  return out;
}

}  // namespace quorvil::core
