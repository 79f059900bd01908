// What a passing first run of a whole-monitor case leaves for its fresh readback process,
// "whole-monitor-checkpoint.json" (compact, keys in declared order, created once and never
// replaced), and the cancel request an outer harness may place beside it,
// "whole-monitor-cancel.json". Both are read strictly: every key once and no other, nothing
// after the value, and also the values as an array in key order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/record.h"
#include "sealed_case/whole_monitor_proof.h"
#include "selfcheck/reliability/reliability_records.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kWholeMonitorCheckpointFile = "whole-monitor-checkpoint.json";
inline constexpr std::string_view kWholeMonitorCancelFile = "whole-monitor-cancel.json";
inline constexpr std::size_t kWholeMonitorCheckpointLimit = 32768;
inline constexpr std::size_t kWholeMonitorCancelLimit = 1024;
inline constexpr std::uint32_t kWholeMonitorCheckpointVersion = 4;

struct WholeMonitorCheckpoint {
  std::uint32_t version = kWholeMonitorCheckpointVersion;
  std::uint32_t pid = 0;
  std::int64_t account = 0;
  // None for "whole-monitor", "system" for "whole-monitor-system"; none is left out when written.
  std::optional<CheckCaptureSource> capture_source;
  // Sorted ascending when written by write_whole_monitor_checkpoint.
  std::vector<std::string> approved_rasters;
  sealed_case::Proof proof;

  bool operator==(const WholeMonitorCheckpoint&) const = default;
  static constexpr auto fields() {
    using R = WholeMonitorCheckpoint;
    return core::record<R>("Checkpoint", core::field("version", &R::version), core::field("pid", &R::pid),
                           core::field("account", &R::account),
                           core::field("capture_source", &R::capture_source).omit_when_none(),
                           core::field("approved_rasters", &R::approved_rasters), core::field("proof", &R::proof))
        .deny_unknown_fields()
        .or_sequence();
  }
};

struct WholeMonitorCancelRequest {
  bool cancel = false;

  static constexpr auto fields() {
    using R = WholeMonitorCancelRequest;
    return core::record<R>("Request", core::field("cancel", &R::cancel)).deny_unknown_fields().or_sequence();
  }
};

// The compact bytes, the ledger sorted ascending whatever its order in `checkpoint`; a text
// that is not UTF-8 gives "whole_monitor_checkpoint_invalid".
core::Result<std::string> write_whole_monitor_checkpoint(WholeMonitorCheckpoint checkpoint);
// The strict reader; its errors are the JSON reader's messages.
core::Result<WholeMonitorCheckpoint> parse_whole_monitor_checkpoint(std::string_view bytes);
// 1 to 128 distinct entries of 64 lowercase hexadecimal digits, else "whole_monitor_ledger_invalid".
core::Result<std::set<std::string>> parse_approved_rasters(const std::vector<std::string>& list);

// Creates `<root>/whole-monitor-checkpoint.json` exclusively (mode 0600), writes it whole and
// flushes it to disk. Codes: "whole_monitor_checkpoint_fresh_required" (something is there),
// "whole_monitor_checkpoint_invalid", "whole_monitor_checkpoint_write_failed" (a created file
// that failed stays and blocks a second attempt).
core::Status store_whole_monitor_checkpoint(const std::filesystem::path& root, WholeMonitorCheckpoint checkpoint);
// Codes: "whole_monitor_private_file_invalid", "whole_monitor_checkpoint_invalid".
core::Result<WholeMonitorCheckpoint> load_whole_monitor_checkpoint(const std::filesystem::path& root);

// Nothing when no request is there or it does not ask to cancel; else "whole_monitor_cancelled",
// "whole_monitor_private_file_invalid" (a link, a file of 0 or more than 1,024 bytes, ...) or
// "whole_monitor_cancel_invalid".
core::Status read_whole_monitor_cancel_request(const std::filesystem::path& root);

}  // namespace quorvil::selfcheck
