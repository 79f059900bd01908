/*
 * Runs the given text through the session's merged notes and hands the result to a single
 * publication. The session record is loaded only as a gate, before anything else is read.
 */
#include "vocabulary/corrected_summary.h"

#include "storage/file_replace.h"
#include "storage/session_record.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/correction_text.h"

namespace quorvil::vocabulary {

storage::StorageStatus write_corrected_summary(const storage::StorageRoot& root, std::string_view session_id,
                                                std::string_view text) {
  if (auto record = storage::load_session_metadata(root, session_id); !record) return std::unexpected(record.error());
  const auto folder = storage::session_dir_path(root, session_id);
  auto notes = load_merged_correction_notes(root, session_id);
  std::string corrected = notes ? apply_correction_notes_to_text(text, *notes) : std::string(text);
  // The entry without content stands for a removal, so the new text and the removal belong to the
  // same publication.
  return storage::publish_session_files({
      {folder / "summary.md", std::move(corrected)},
      {folder / "data" / "summary_document.json", std::nullopt},
  }, folder);
}

}  // namespace quorvil::vocabulary
