// What a passing first run of the recording UI case leaves for its fresh readback process,
// "recording-ui-checkpoint.json" in the check root (compact, keys in declared order, created once
// and never replaced), the cancel request an outer runner may place beside it,
// "recording-ui-cancel.json", and the bounded reader of the case's private files. Records are
// read strictly: every key once and no other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/record.h"
#include "sealed_case/recording_ui_case.h"
#include "selfcheck/reliability/reliability_records.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kRecordingUiCheckpointFile = "recording-ui-checkpoint.json";
inline constexpr std::string_view kRecordingUiCancelFile = "recording-ui-cancel.json";
inline constexpr std::size_t kRecordingUiCheckpointLimit = 32768;
inline constexpr std::size_t kRecordingUiCancelLimit = 1024;

struct RecordingUiCheckpoint {
  std::uint32_t pid = 0;
  std::uint64_t account = 0;
  // "system" in the system-source case; none, and left out, in the default case.
  std::optional<CheckCaptureSource> capture_source;
  sealed_case::RecordingUiProof proof;

  bool operator==(const RecordingUiCheckpoint&) const = default;
  static constexpr auto fields() {
    using R = RecordingUiCheckpoint;
    return core::record<R>("RecordingUiCheckpoint", core::field("pid", &R::pid), core::field("account", &R::account),
                           core::field("capture_source", &R::capture_source).omit_when_none(),
                           core::field("proof", &R::proof))
        .deny_unknown_fields();
  }
};

struct RecordingUiCancelRequest {
  bool cancel = false;

  static constexpr auto fields() {
    using R = RecordingUiCancelRequest;
    return core::record<R>("RecordingUiCancelRequest", core::field("cancel", &R::cancel)).deny_unknown_fields();
  }
};

// The whole content of a regular file of 1 to `limit` bytes, seen and opened without following
// a link. Codes: "recording_ui_private_file_missing" (nothing can be seen at the path),
// "recording_ui_private_file_invalid" (anything else that is wrong).
core::Result<std::string> read_recording_ui_private_file(const std::filesystem::path& path, std::size_t limit);

// Creates `<root>/recording-ui-checkpoint.json` exclusively (mode 0600), writes it whole and
// flushes it to disk. Codes: "recording_ui_checkpoint_invalid" (over 32,768 bytes, text that is
// not UTF-8, or the write failed; a created file that failed stays and blocks a second attempt),
// "recording_ui_fresh_checkpoint_required" (something is there).
core::Status write_recording_ui_checkpoint(const std::filesystem::path& root, const RecordingUiCheckpoint& checkpoint);
// Codes: the private file reader's, "recording_ui_checkpoint_invalid".
core::Result<RecordingUiCheckpoint> read_recording_ui_checkpoint(const std::filesystem::path& root);

// Nothing when no request is there (a link, even a dangling one, is a request) or it does not
// ask to cancel; else "recording_ui_cancelled" or "recording_ui_cancel_invalid".
core::Status read_recording_ui_cancel_request(const std::filesystem::path& root);

}  // namespace quorvil::selfcheck
