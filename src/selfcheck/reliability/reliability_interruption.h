// The interruption case of the reliability check: the running recording's capture is failed on
// purpose through the program's own capture-failure handling, with the reason reserved for
// tests, after its first stage. The case proves the meeting paused with its indicator gone and
// its audio, live transcript and interruption receipt saved; that a repeated and two stale
// failures change nothing; that a fresh read-only process confirms the saved meeting without
// changing it; and that the dead capture refuses to resume and gains no audio.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "capture/capture_failure.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/reliability/recovery_worker.h"
#include "selfcheck/reliability/reliability_event_collector.h"
#include "selfcheck/reliability/reliability_recording.h"
#include "selfcheck/reliability/reliability_records.h"
#include "selfcheck/reliability/reliability_stage.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kStaleCaptureSession = "standalone-stale-capture-never-created";

// A failure of `reason` occurring now, in Unix milliseconds: none before 1970 or past the range.
capture::SourceFailureEvent fault_clock(capture::CaptureFailureKind reason);

// The handling of one failure report, bounded: false when `limit` passed first.
core::Task<bool> bound_capture_fault(core::Task<void> handling,
                                     std::chrono::steady_clock::duration limit = std::chrono::seconds(45));

struct InterruptionCase {
  std::filesystem::path root;
  host::AppHandle app;
  std::int64_t account = 0;
  ReliabilityKind kind = ReliabilityKind::Interruption;
  // The program the readback child runs; empty: this process's own executable.
  std::filesystem::path readback_program;
  RecoveryWorkerLimits worker;
  ReliabilityClock clock;
};

// Answers the prefix captured before the fault. Codes, the first that applies:
// "reliability_fault_forbidden", the health check's, "reliability_unexpected_capture_failure",
// "reliability_prefault_pcm_missing", the phase recorder's, "reliability_fault_timeout",
// "reliability_fault_contract_failed", "reliability_interrupted_prefix_lost",
// "reliability_isolation_changed", "reliability_recovery_path_invalid", the recovery readers',
// "reliability_duplicate_fault_changed_checkpoint", "reliability_stale_fault_wrote_checkpoint",
// "reliability_recovery_probe_invalid", the fresh file writer's,
// "reliability_recovery_worker_missing", the worker's,
// "reliability_recovery_worker_report_invalid", "reliability_recovery_reader_mutated_files",
// "reliability_resume_timeout", "reliability_resume_failed", "reliability_dead_capture_resumed".
core::Task<core::Result<RecordingPrefix>> run_reliability_interruption(InterruptionCase run,
                                                                      const ReliabilityHandle& handle,
                                                                      ReliabilityEventCollector& collector,
                                                                      ReliabilityReport& report);

}  // namespace quorvil::selfcheck
