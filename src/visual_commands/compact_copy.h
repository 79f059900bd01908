// The small PNG copy of a raw capture, made on a blocking worker beside the capture loop:
// one at a time, skipped rather than queued while the last one still runs, and kept in the
// history only when its capture is still current.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "visual/visual_session.h"
#include "visual_commands/admission_gate.h"
#include "visual_commands/screen_context_runtime.h"
#include "visual_commands/task_lists.h"

namespace quorvil::visual_commands {

inline constexpr std::size_t kCompactCopyPermits = 1;

struct CompactCopyJob {
  std::shared_ptr<const visual::RawImage> frame;
  std::shared_ptr<CaptureHistory> history;
  std::uint64_t generation = 0;  // the history's, read when the capture began
  std::uint64_t captured_at_ms = 0;
  std::filesystem::path visual_dir;
  AdmissionGate::Permit permit;
};

// Encodes the frame at most 1280 pixels on its long edge within 1 MiB, stores it when still
// current, writes "compact_history_completed" and gives the permit back. Runs on a worker.
void compact_history_task(CompactCopyJob job);

// Takes the pool's permit without waiting and starts compact_history_task as blocking work
// of the list; a taken permit writes "compact_history_skipped" {reason "worker_busy"}. A
// closed list starts nothing and the permit goes back.
void start_compact_copy(BlockingTaskList& list, AdmissionGate& pool, CompactCopyJob job);

}  // namespace quorvil::visual_commands
