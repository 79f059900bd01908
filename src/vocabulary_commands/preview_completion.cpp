/*
 * Turns a meeting's stored preview into its replacement text: read, parsed, edited, serialized and
 * handed back to the caller.
 */
#include "vocabulary_commands/preview_completion.h"

#include "speakers/summary_preview.h"
#include "speakers/summary_preview_publication.h"
#include "vocabulary_commands/meeting_files.h"

namespace quorvil::vocabulary_commands {

storage::StorageResult<std::optional<std::string>> complete_summary_preview(const storage::StorageRoot& root,
                                                                           std::string_view session_id) {
  auto folder = QV_TRY(meeting_folder(root, session_id));
  auto text = QV_TRY(read_meeting_file(folder, kSummaryPreviewPath));
  if (!text) return std::optional<std::string>();
  auto persisted = speakers::parse_persisted_preview(*text);
  if (!persisted) return std::unexpected(storage::SessionStorageError::json(persisted.error().message));
  // The whole record is moved out and edited in place, so fields not set below keep the values the
  // parse gave them.
  auto preview = std::move(persisted->preview);
  preview.state = "complete";
  preview.content.clear();
  return std::optional<std::string>(speakers::serialize_persisted_preview(preview, std::nullopt));
}

}  // namespace quorvil::vocabulary_commands
