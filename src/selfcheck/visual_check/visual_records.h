// The screen-context check's records beyond its report (session_case_reports.h): the checkpoint
// the first run leaves in the check root for the fresh process that reads it back, its one
// reference in the stored form, the rule for the check meeting's id, and the reader of the
// stored screenshot that both runs use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/record.h"
#include "core/runtime.h"
#include "selfcheck/capture/session_case_reports.h"
#include "visual/visual_references.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kVisualCheckpointFile = "visual-checkpoint.json";
inline constexpr std::uint64_t kVisualCheckpointLimit = 32'768;
inline constexpr std::string_view kVisualMeetingSuffix = "_Standalone_synthetic_visual_QA";
inline constexpr std::uint64_t kVisualImageLimit = 4'194'304;

// A reference as the meeting's references file writes it: placementStartUtf16 only when present.
struct CheckpointReference {
  std::optional<std::uint64_t> placement_start_utf16;
  std::string transcript_id;
  std::string transcript_text;
  std::uint64_t speech_timestamp_ms = 0;
  std::uint64_t captured_at_ms = 0;
  std::uint64_t observed_until_ms = 0;
  std::string image_file;

  bool operator==(const CheckpointReference&) const = default;
  static constexpr auto fields() {
    using R = CheckpointReference;
    return core::record<R>("CheckpointReference",
                           core::field("placementStartUtf16", &R::placement_start_utf16).omit_when_none(),
                           core::field("transcriptId", &R::transcript_id),
                           core::field("transcriptText", &R::transcript_text),
                           core::field("speechTimestampMs", &R::speech_timestamp_ms),
                           core::field("capturedAtMs", &R::captured_at_ms),
                           core::field("observedUntilMs", &R::observed_until_ms),
                           core::field("imageFile", &R::image_file))
        .deny_unknown_fields();
  }
};

CheckpointReference checkpoint_reference(const visual::VisualReference& reference);
visual::VisualReference visual_reference_of(const CheckpointReference& reference);

struct VisualCheckpoint {
  std::int64_t account = 0;
  std::uint32_t pid = 0;
  std::string session_id;
  std::string image_sha256;
  CheckpointReference reference;
  VisualCheckReport report;

  bool operator==(const VisualCheckpoint&) const = default;
  static constexpr auto fields() {
    using R = VisualCheckpoint;
    return core::record<R>("VisualCheckpoint", core::field("account", &R::account), core::field("pid", &R::pid),
                           core::field("sessionId", &R::session_id), core::field("imageSha256", &R::image_sha256),
                           core::field("reference", &R::reference), core::field("report", &R::report))
        .deny_unknown_fields();
  }
};

// The report's rule without its own verdict: the members a passing run of its kind shows.
bool visual_report_contract_holds(const VisualCheckReport& report, bool readback);
// Passed, phase exactly "complete", and the contract.
bool visual_report_passes(const VisualCheckReport& report, bool readback);
// "%Y-%m-%d_%H%M%S" of a real date and time, then "_Standalone_synthetic_visual_QA".
bool is_visual_meeting_id(std::string_view id);

// Under the read side of the account-switch lock, for `account` still signed in: compact JSON
// of at most 32,768 bytes put in the root as a new file (mode 0600, flushed), with this
// process's id, the PNG's SHA-256 and the first reference. Any failure, an existing file
// included, is "visual_account_scoped_write_failed".
core::Task<core::Status> write_visual_checkpoint(std::int64_t account, std::filesystem::path root,
                                                 std::string session_id, std::span<const std::uint8_t> png,
                                                 std::vector<visual::VisualReference> references,
                                                 VisualCheckReport report);

// The root's checkpoint read without following a link and parsed strictly. Codes:
// "visual_checkpoint_unavailable", "visual_checkpoint_invalid", "visual_checkpoint_bound".
core::Result<VisualCheckpoint> read_visual_checkpoint(const std::filesystem::path& root);

// The meeting's stored screenshot through the application's own reader. Codes:
// "visual_reader_failed", "visual_image_format_changed", "visual_image_bound",
// "visual_decode_failed".
core::Result<std::vector<std::uint8_t>> read_visual_check_image(std::string session_id, std::string image_file);

}  // namespace quorvil::selfcheck
