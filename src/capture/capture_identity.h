// The identity of one capture run, carried unchanged by the pipeline, the archive clock and
// the live transcript delivery.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"

namespace quorvil::capture {

struct CaptureIdentity {
  std::optional<std::uint64_t> account_id;  // the account scope of the capture
  std::string session_id;
  std::uint64_t recording_generation = 0;
  std::string capture_run_id;
  bool operator==(const CaptureIdentity&) const = default;
};

// {accountId, sessionId, recordingGeneration, captureRunId} in this order.
core::Json to_json(const CaptureIdentity& identity);

// A run's identity with the meeting's data directory, where its archive clock lives.
struct CaptureRun {
  CaptureIdentity identity;
  std::filesystem::path data_dir;
};

}  // namespace quorvil::capture
