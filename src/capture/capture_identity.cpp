/*
 * Writes a capture run's identity as a JSON object, keeping accountId as null rather than leaving
 * it out when there is no account.
 */
#include "capture/capture_identity.h"

#include <nlohmann/json.hpp>

namespace quorvil::capture {

core::Json to_json(const CaptureIdentity& identity) {
  core::Json out = core::Json::object();
  out["accountId"] = identity.account_id ? core::Json(*identity.account_id) : core::Json(nullptr);
  out["sessionId"] = identity.session_id;
  out["recordingGeneration"] = identity.recording_generation;
  out["captureRunId"] = identity.capture_run_id;
  return out;
}

}  // namespace quorvil::capture
