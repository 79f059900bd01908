// The reliability check's recording: started through the production start command like a
// user's, then proved again and again to be the same healthy recording in the check's own
// storage: the same meeting still recording, the same capture generation, the indicator shown
// and the same pipeline capturing the kind's source in realtime-plus-batch speech.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "capture/kept_pcm.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/reliability/reliability_event_collector.h"
#include "selfcheck/reliability/reliability_records.h"

namespace quorvil::selfcheck {

struct ReliabilityHandle {
  std::string session;
  // The running pipeline's capture record, compared by identity.
  std::shared_ptr<capture::KeptPcm> pcm;
  std::uint64_t generation = 0;
};

struct ReliabilityStart {
  std::filesystem::path root;
  std::string title;
  std::int64_t account = 0;
  host::AppHandle app;
  ReliabilityKind kind = ReliabilityKind::Soak;
  std::chrono::milliseconds limit{65000};
};

// Codes: "reliability_isolation_changed", "reliability_existing_capture_refused",
// "reliability_start_timeout", "reliability_start_failed", "reliability_session_missing",
// "reliability_session_not_isolated", "reliability_pipeline_missing" and the health check's.
// `captureStarts` counts every start tried; `sourceMatches` and `realtimeBatch` are recorded.
core::Task<core::Result<ReliabilityHandle>> start_reliability_recording(ReliabilityStart start,
                                                                        ReliabilityEventCollector& collector,
                                                                        ReliabilityReport& report);

// Codes, the first that applies: "reliability_isolation_changed",
// "reliability_recording_state_changed", "reliability_generation_changed",
// "reliability_indicator_changed", "reliability_pipeline_missing",
// "reliability_pipeline_replaced_or_stopped".
core::Task<core::Status> check_reliability_capture(std::filesystem::path root, std::int64_t account,
                                                   host::AppHandle app, const ReliabilityHandle& handle,
                                                   ReliabilityKind kind);

}  // namespace quorvil::selfcheck
