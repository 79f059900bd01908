// Ends a test's screen-context runtime as a cancel ends it and waits for its tasks, so that
// none outlives the screen and the state it uses.
#pragma once

#include <vector>

#include "core/join_handle.h"
#include "host/app_handle.h"
#include "support/run_task.h"
#include "visual_commands/capture_tasks.h"
#include "visual_commands/obsolete_decisions.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::visual_commands {

inline void shut_down_screen_context(host::AppHandle app, VisualContextState& state) {
  std::vector<core::JoinHandle<void>> tasks;
  {
    core::PoisonableMutex::Guard slot(state.lock);
    if (!state.runtime) return;
    tasks = state.runtime->worker_tasks;
    for (const auto* task : {&state.runtime->capture_task, &state.runtime->preview_task})
      if (*task) tasks.push_back(*task);
  }
  quorvil::testing::run(cancel_screen_context(app));
  quorvil::testing::run(await_task_handles(tasks));
}

}  // namespace quorvil::visual_commands
