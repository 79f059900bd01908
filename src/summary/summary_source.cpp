/*
 * Writes summary pieces back in their tagged source form, either from a given list or from the
 * body of a meeting's loaded document. No speaker names are looked up: identities go out as tags.
 */
#include "summary/summary_source.h"

#include "summary/reference_tags.h"
#include "summary/summary_document_loader.h"

namespace quorvil::summary {

std::string summary_pieces_source(const std::vector<Piece>& pieces) {
  std::string out;
  for (const auto& piece : pieces) {
    if (const auto* literal = std::get_if<LiteralPiece>(&piece)) {
      out += literal->text;
    } else if (const auto* speaker = std::get_if<SpeakerPiece>(&piece)) {
      std::string tag = speaker_reference_tag(speaker->identity);
      // The fallback goes in before the tag's last character, its closing bracket: "<@speaker:x>"
      // with fallback "Ann" becomes "<@speaker:x|Ann>".
      if (speaker->fallback) tag.insert(tag.size() - 1, "|" + *speaker->fallback);
      out += tag;
    } else {
      out += participants_reference_tag(std::get<ParticipantsPiece>(piece).list);
    }
  }
  return out;
}

storage::StorageResult<std::optional<std::string>> summary_document_source(const storage::StorageRoot& root,
                                                                            std::string_view session_id) {
  auto document = load_summary_document(root, session_id);
  if (!document) return std::unexpected(document.error());
  // A meeting without a document is a success holding none, distinct from a failed load.
  if (!*document) return std::optional<std::string>{};
  return std::optional<std::string>{summary_pieces_source((*document)->body)};
}

}  // namespace quorvil::summary
