/*
 * Turns a raw frame into a small PNG on a blocking worker, with a permit limiting how many run
 * from one pool. The permit travels inside the job from the start request to the end of the work,
 * so each way out returns it, early exits included. The task's handle is kept in the caller's
 * list, and the outcome goes to the diagnostics log whether or not the copy was stored.
 */
#include "visual_commands/compact_copy.h"

#include <chrono>
#include <utility>

#include "core/screenshot_images.h"
#include "diagnostics/diagnostics_log.h"
#include "visual_commands/raw_capture_history.h"

namespace quorvil::visual_commands {
namespace {

core::Task<void> run_compact_copy(std::shared_ptr<CompactCopyJob> job) {
  // The closure shares ownership of the job, so the worker does not depend on this coroutine's
  // frame for it. Moving the job out makes this a one-time call.
  auto work = [job] { compact_history_task(std::move(*job)); };
  co_await core::Runtime::global().run_blocking(std::move(work));
}

}  // namespace

void compact_history_task(CompactCopyJob job) {
  const auto started = std::chrono::steady_clock::now();
  auto png = core::encode_rgb_png_within_budget(compact_rgb(*job.frame), kMaxCompactPngBytes);
  bool stored = false;
  std::uint64_t bytes = 0;
  core::Json error = nullptr;
  if (png) {
    bytes = png->size();
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*png));
    // Encoding is finished before the history is locked, so captures are not held up by it. A size
    // above zero with stored false in the event means the PNG was made but not kept.
    core::PoisonableMutex::Guard guard(job.history->lock);
    if (!guard.poisoned()) stored = store_compact_copy(*job.history, job.generation, job.captured_at_ms, shared);
  } else {
    error = png.error().message;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  diagnostics::append_diagnostics_event(job.visual_dir, "compact_history_completed",
                                        {{"capturedAtMs", job.captured_at_ms},
                                         {"durationMs", took.count()},
                                         {"stored", stored},
                                         {"bytes", bytes},
                                         {"error", std::move(error)},
                                         {"longEdge", kCompactLongEdge}});
  job.permit.release();
}

void start_compact_copy(BlockingTaskList& list, AdmissionGate& pool, CompactCopyJob job) {
  auto permit = pool.try_acquire();
  // Only the small copy is given up here: the capture loop adds the raw frame to the history
  // before asking for one.
  if (!permit) {
    diagnostics::append_diagnostics_event(job.visual_dir, "compact_history_skipped",
                                          {{"capturedAtMs", job.captured_at_ms}, {"reason", "worker_busy"}});
    return;
  }
  job.permit = std::move(*permit);
  core::PoisonableMutex::Guard guard(list.lock);
  if (guard.poisoned() || list.closed) return;  // the permit goes back with the job
  // Finished handles are dropped on each start, so the list does not grow with every capture. The
  // closed check and the insertion share one lock, so the list cannot close between them.
  std::erase_if(list.handles, [](const core::JoinHandle<void>& handle) { return handle.is_finished(); });
  list.handles.push_back(core::JoinHandle<void>::spawn(run_compact_copy(std::make_shared<CompactCopyJob>(std::move(job)))));
}

}  // namespace quorvil::visual_commands
