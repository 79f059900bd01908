#include "visual_commands/screen_context_runtime.h"

#include <cmath>
#include <utility>

namespace quorvil::visual_commands {

DecisionInputs decision_inputs(const visual::PreparedDecision& request, const std::filesystem::path& visual_dir) {
  DecisionInputs inputs;
  inputs.transcript_id = request.transcript_id;
  inputs.preceding_dialogue = request.preceding_dialogue;
  inputs.segment = request.segment;
  inputs.last_successful_capture = request.last_successful_capture;
  inputs.screen_changed = request.screen_changed;
  inputs.visual_dir = visual_dir;
  if (request.visual_mode) inputs.frames = request.frames;
  return inputs;
}

ScreenContextRuntime::ScreenContextRuntime(std::string id, std::filesystem::path dir,
                                           std::shared_ptr<visual::LockedVisualSession> shared)
    : session_id(std::move(id)), visual_dir(std::move(dir)), session(std::move(shared)) {}

ScreenContextRuntime::~ScreenContextRuntime() { teardown_visual_context_runtime(*this); }

std::uint64_t screenshot_byte_cap(const commands::DecisionOptions& options) {
  return static_cast<std::uint64_t>(std::floor(options.max_screenshot_mib * 1'048'576.0));
}

void teardown_visual_context_runtime(ScreenContextRuntime& runtime) {
  if (runtime.capture_task) runtime.capture_task.abort();
  if (runtime.preview_task) runtime.preview_task.abort();
  for (const auto& task : runtime.worker_tasks) task.abort();
  if (runtime.drained) return;
  {
    core::PoisonableMutex::Guard guard(runtime.session->lock);
    if (!guard.poisoned()) visual::stop_visual_session(runtime.session->session);
  }
  (void)abort_pending_decision_tasks(*runtime.decision_tasks);
}

}  // namespace quorvil::visual_commands
