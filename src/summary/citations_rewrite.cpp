/*
 * Replaces a meeting's citation items in a fixed order: check that the session record is there,
 * load it, make the data directory, load the summary document, then write. With a document, the
 * items are turned into bound citations of body pieces and a note id, the document is published,
 * and the items the publication returns are what goes into the file. Without one, the items go in
 * as given once the marker scan has passed them. One transcript digest serves both the binding and
 * the publication.
 */
#include "summary/citations_rewrite.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "core/text.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"
#include "summary/markdown_pieces.h"
#include "summary/summary_document_loader.h"
#include "summary/summary_publication.h"
#include "summary/summary_rendering.h"

namespace quorvil::summary {
namespace {

using storage::SessionStorageError;
using storage::StorageResult;

constexpr std::string_view kSpeakerTagStart = "<@speaker:";

// True when the meeting's session.json is there, false when it does not exist; Io when its
// status cannot be read for another reason.
StorageResult<bool> session_record_exists(const storage::StorageRoot& root, std::string_view session_id) {
  const auto path = storage::session_dir_path(root, session_id) / "session.json";
  struct stat status{};
  if (::stat(path.c_str(), &status) == 0) return true;
  // errno is copied before another call can overwrite it. ENOTDIR counts as absent because a path
  // that runs through something other than a directory cannot lead to the record, whereas a
  // permission error, for example, leaves the question open and is returned.
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return false;
  return std::unexpected(SessionStorageError::io(std::error_code(error, std::generic_category())));
}

StorageResult<std::vector<Piece>> bullet_pieces(const std::string& bullet, const TranscriptSpeakers& speakers) {
  auto pieces = parse_summary_markdown_pieces(bullet, speakers);
  if (!pieces) return std::unexpected(SessionStorageError::invalid_path(pieces.error().message));
  return std::move(*pieces);
}

// The items bound into the document: a binding is reused only while the transcript is the
// one the document was made from and its bullet text is unambiguous.
StorageResult<std::vector<BoundCitation>> bind_citation_items(const Document& document,
                                                              const std::vector<SummaryCitationItem>& items,
                                                              const std::vector<storage::TranscriptLine>& lines,
                                                              const TranscriptEvidence& lines_evidence) {
  const bool transcript_unchanged = lines_evidence == document.source_evidence;
  std::vector<BoundCitation> bound;
  bound.reserve(items.size());
  std::optional<TranscriptSpeakers> speakers;  // read at the first bullet with a tag
  for (const auto& item : items) {
    const BoundCitation* match = nullptr;
    std::size_t matches = 0;
    // Keeps the last binding whose text is exactly the same. The pointer is used only when the
    // count is one, so it is then neither null nor a choice among several.
    for (const auto& existing : document.citations) {
      if (existing.citation.bullet_text != item.bullet_text) continue;
      match = &existing;
      ++matches;
    }
    // The item counts itself, so one is the normal result. Example: items "A", "A", "B" over a
    // document holding "A" and "B" once each leave both "A" items ambiguous and "B" reusable,
    // provided the digests agree.
    const auto same_text = std::count_if(items.begin(), items.end(), [&](const SummaryCitationItem& other) {
      return other.bullet_text == item.bullet_text;
    });
    const bool ambiguous = matches >= 2 || same_text >= 2;
    const bool reusable = transcript_unchanged && !ambiguous && matches == 1;
    BoundCitation citation;
    // A bullet with a speaker tag is parsed afresh even when its binding could be reused, so its
    // pieces follow the lines passed in now.
    if (item.bullet_text.find(kSpeakerTagStart) != std::string::npos) {
      if (!speakers) speakers.emplace(lines);
      auto pieces = bullet_pieces(item.bullet_text, *speakers);
      if (!pieces) return std::unexpected(pieces.error());
      citation.body = std::move(*pieces);
    } else if (reusable) {
      citation.body = match->body;
    } else {
      citation.body = {LiteralPiece{item.bullet_text}};
    }
    // After a transcript change the old note id is not carried over, but a document with exactly
    // one note still gives its id to an unambiguous bullet. In the remaining cases the id keeps
    // its default value.
    if (reusable) {
      citation.note_id = match->note_id;
    } else if (!ambiguous && document.notes.size() == 1) {
      citation.note_id = document.notes.front().note.id;
    }
    citation.citation = item;
    bound.push_back(std::move(citation));
  }
  return bound;
}

}  // namespace

bool has_unresolved_reference(std::string_view text) {
  // Matched against lowered text, so an entry with a capital letter would never be found. The
  // match is by substring: "ask @Speakers" counts through "@speaker".
  static constexpr std::array<std::string_view, 6> kMarkers = {"<@",    "@speaker", "@participants:",
                                                               "&lt;@", "&#60;@",   "&#x3c;@"};
  const std::string lowered = core::to_lower_ascii(text);
  return std::any_of(kMarkers.begin(), kMarkers.end(),
                     [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
}

storage::StorageStatus rewrite_summary_citations_file(const storage::StorageRoot& root, std::string_view session_id,
                                                       const std::vector<SummaryCitationItem>& items,
                                                       const storage::SpeakerNames& names,
                                                       const std::vector<storage::TranscriptLine>& lines) {
  // Has to come before create_directories, which would otherwise make the directories of a
  // vanished meeting again.
  auto exists = session_record_exists(root, session_id);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return {};
  // Only the error matters here: a record that exists but does not load stops the rewrite before a
  // directory is made.
  if (auto record = storage::load_session_metadata(root, session_id); !record) return std::unexpected(record.error());
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return std::unexpected(scoped.error());
  const auto target = *scoped / std::string(session_id) / "data" / "summary_citations.json";
  std::error_code created;
  std::filesystem::create_directories(target.parent_path(), created);
  if (created) return std::unexpected(SessionStorageError::io(created));

  auto document = load_summary_document(root, session_id);
  if (!document) return std::unexpected(document.error());
  std::vector<SummaryCitationItem> written;
  // The marker scan belongs to this path alone, and one marked bullet rejects the whole list. With
  // a document, speaker tags are parsed into pieces during the binding instead.
  if (!*document) {
    const bool unresolved = std::any_of(items.begin(), items.end(), [](const SummaryCitationItem& item) {
      return has_unresolved_reference(item.bullet_text);
    });
    if (unresolved) return std::unexpected(SessionStorageError::invalid_path(std::string(kUnresolvedCitationReferences)));
    written = items;
  } else {
    const TranscriptEvidence evidence = transcript_evidence_digest(lines);
    auto bound = bind_citation_items(**document, items, lines, evidence);
    if (!bound) return std::unexpected(bound.error());
    (*document)->citations = std::move(*bound);
    // The document is moved into the publication and must not be read afterwards.
    auto published = publish_summary_document(root, session_id, std::move(**document), names, lines, evidence);
    if (!published) return std::unexpected(published.error());
    written = std::move(published->citations);
  }
  auto text = summary_citations_indented(written);
  if (!text) return std::unexpected(SessionStorageError::json(text.error().message));
  return storage::write_file_atomic(target, *text);
}

}  // namespace quorvil::summary
