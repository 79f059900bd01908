/*
 * Builds a shareable package from a stored summary preview that is not yet complete. The ids are
 * checked before anything is read from storage, the preview must still belong to the attempt the
 * caller named, and the package passes the common validation before it is returned. Its content is
 * a single note holding the warning followed by the preview text.
 */
#include "sharing_commands/draft_share_package.h"

#include <fmt/format.h>

#include "sharing/package_validation.h"
#include "sharing/share_links.h"
#include "sharing_commands/session_share_package.h"
#include "speakers/summary_preview.h"
#include "sharing_commands/storage_text.h"
#include "storage/session_record.h"

namespace quorvil::sharing_commands {

std::string draft_title(std::string_view name) {
  std::string title = fmt::format("Draft — {}", name);
  if (title.size() <= kMaxDraftTitleBytes) return title;
  // title[cut] is the first byte to be dropped; while it is a UTF-8 continuation byte (10xxxxxx),
  // the cut moves back. A cut before the last byte of "—" (E2 80 94) moves back two places to E2,
  // so the whole character goes.
  std::size_t cut = kMaxDraftTitleBytes;
  while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
  title.resize(cut);
  return title;
}

core::Result<sharing::SharedSessionPackage> build_summary_preview_package(const storage::StorageRoot& root,
                                                                          std::string_view session_id,
                                                                          std::string_view attempt_id) {
  if (!is_shareable_session_id(session_id) || !sharing::parse_uuid(attempt_id)) {
    return core::fail(std::string(kInvalidDraft));
  }
  auto draft = speakers::load_summary_preview(root, session_id, nullptr);
  if (!draft || draft->attempt_id != attempt_id || draft->state == "complete" || draft->speaker_names_stale) {
    return core::fail(std::string(kDraftGone));
  }
  auto meeting = QV_TRY(stored(storage::load_session_metadata(root, session_id)));

  sharing::SharedSessionPackage package;
  package.title = draft_title(meeting.name);
  package.meeting_date = meeting.created_at;
  package.notes.push_back({fmt::format("preview-{}", attempt_id), std::string(kDraftWarning) + draft->content, false,
                           meeting.created_at, meeting.updated_at});
  QV_TRY(sharing::validate_shared_session_package(package));
  return package;
}

}  // namespace quorvil::sharing_commands
