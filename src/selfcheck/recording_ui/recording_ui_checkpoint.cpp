/*
 * Stores and reloads the record that links the case's two processes, and polls for a request to
 * stop the run. Writer and reader share one file name and one size limit, so whatever is written
 * whole can be read again. File access goes through the shared check helpers, and strict parsing
 * turns malformed content into the case's own codes.
 */
#include "selfcheck/recording_ui/recording_ui_checkpoint.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "core/json.h"
#include "core/json_read.h"
#include "core/json_strict_record.h"
#include "core/json_write.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_primitives.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

}  // namespace

core::Result<std::string> read_recording_ui_private_file(const fs::path& path, std::size_t limit) {
  return read_check_file(path, limit, "recording_ui_private_file_missing", "recording_ui_private_file_invalid");
}

core::Status write_recording_ui_checkpoint(const fs::path& root, const RecordingUiCheckpoint& checkpoint) {
  std::string bytes;
  try {
    // Serializing throws when a string in the proof is not valid UTF-8; the catch turns that into
    // a code before any file is created.
    bytes = core::to_compact_json(core::to_json_value(checkpoint));
  } catch (const nlohmann::ordered_json::exception&) {
    return check_failure("recording_ui_checkpoint_invalid");
  }
  // Tested before the file exists, so an oversized record leaves nothing behind to block a later
  // attempt: 32,768 bytes pass, 32,769 do not.
  if (bytes.size() > kRecordingUiCheckpointLimit) return check_failure("recording_ui_checkpoint_invalid");
  return write_fresh_file(root / kRecordingUiCheckpointFile, bytes, "recording_ui_fresh_checkpoint_required",
                          "recording_ui_checkpoint_invalid");
}

core::Result<RecordingUiCheckpoint> read_recording_ui_checkpoint(const fs::path& root) {
  const auto bytes =
      QV_TRY(read_recording_ui_private_file(root / kRecordingUiCheckpointFile, kRecordingUiCheckpointLimit));
  auto checkpoint = core::parse_record_strictly<RecordingUiCheckpoint>(bytes);
  if (!checkpoint) return check_failure("recording_ui_checkpoint_invalid");
  return std::move(*checkpoint);
}

core::Status read_recording_ui_cancel_request(const fs::path& root) {
  const auto path = root / kRecordingUiCancelFile;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) return core::ok();
  // Once something is seen at the path, every read error becomes the invalid code: an empty file,
  // one over 1,024 bytes, or one that vanished after the look above.
  auto bytes = read_recording_ui_private_file(path, kRecordingUiCancelLimit);
  if (!bytes) return check_failure("recording_ui_cancel_invalid");
  auto request = core::parse_record_strictly<RecordingUiCancelRequest>(*bytes);
  if (!request) return check_failure("recording_ui_cancel_invalid");
  if (request->cancel) return check_failure("recording_ui_cancelled");
  return core::ok();
}

}  // namespace quorvil::selfcheck
