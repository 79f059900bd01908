// The reliability cases of the capture check ("recording-soak", "recording-soak-system",
// "recording-soak-long"). The first process runs the reliability recording in the check's own
// storage, cleans up the owned meeting, puts the capture source back, judges the report,
// writes "reliability-result.json" and, when it passed, "reliability-checkpoint.json". The
// fresh readback process proves that checkpoint another process's of this account and kind,
// reads the playback manifest again and re-verifies every saved meeting. The answer is the
// report or one failure code.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/reliability/reliability_records.h"
#include "selfcheck/reliability/reliability_run.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kOwnedReliabilityPrefix = "Standalone owned recording reliability ";

// What the flow asks of the run; a test scripts them.
struct ReliabilityCaseServices {
  std::function<core::Task<core::Status>(ReliabilityRun, ReliabilityEventCollector&, ReliabilityReport&,
                                         ReliabilityRunSlots&)>
      run;
  std::function<core::Task<bool>(std::optional<std::string> meeting_id, host::AppHandle app)> clean_up;
  // The run's inputs the flow does not choose (speaker, clock, limits).
  ReliabilityRun defaults;
};

ReliabilityCaseServices reliability_case_services();

// The first-run report before the run: all zero, `captureSource` system only for the system
// soak, `untouchedDefault` for every other kind.
ReliabilityReport initial_reliability_report(ReliabilityKind kind);

core::Task<core::Result<ReliabilityReport>> run_reliability_case(host::AppHandle app, std::filesystem::path root,
                                                                 bool readback, ReliabilityKind kind,
                                                                 ReliabilityCaseServices services);

}  // namespace quorvil::selfcheck
