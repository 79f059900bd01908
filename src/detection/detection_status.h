// The snapshot of meeting detection that the front end sees: sent as "meeting:detection" and
// answered by `get_meeting_detection_status`.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/json.h"
#include "detection/meeting_detection.h"

namespace quorvil::detection {

struct MeetingDetectionStatus {
  // The sound server tells which process uses which stream.
  bool supported = false;
  bool available = false;
  std::optional<SuggestionPrompt> prompt;
  // The prompt's recording is being started.
  bool starting = false;
  bool start_failed = false;
};

struct StatusContext {
  bool supported = false;
  bool enabled = false;
  std::optional<AccountScope> account_scope;
  Instant now;
};

// Reads each lock of `detection` for its own step: the microphone prompt of the current
// account, else a calendar prompt of it that has not expired, and the start over either.
MeetingDetectionStatus meeting_detection_status(MeetingDetection& detection, const StatusContext& context);

core::Json to_json(const MeetingDetectionStatus& status);
// One line, the keys in the order the front end reads them.
std::string serialize_meeting_detection_status(const MeetingDetectionStatus& status);

}  // namespace quorvil::detection
