// The end of a recording's screen context. A finish drains it: the queued lines are
// dispatched at their pace, the session is finished, every decision task and storage step
// is waited for, and only then is the runtime torn down. A stop (account switch) tears the
// running one down at once.
#pragma once

#include <memory>
#include <vector>

#include "core/join_handle.h"
#include "host/app_handle.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::visual_commands {

// Owns the runtime until it ends; dropped early, it still tears the runtime down (without
// stopping the session, since the drained flag is set).
core::Task<void> run_finish_drain(host::AppHandle app, std::unique_ptr<ScreenContextRuntime> runtime);

// The finish has begun: the capture and preview tasks end and the runtime names no capture
// task any more, so that none pauses the session once the recording reads as stopped. The
// captures kept, the lines queued and the decisions on their way wait for the drain. Called
// before the recording is shown stopped.
void end_screen_capture_for_finish(const host::AppHandle& app);

// Takes the running runtime out of the state, cancels its capture and preview, and starts
// the drain: its handle, or nothing when no screen context runs.
std::vector<core::JoinHandle<void>> start_finish_drain(const host::AppHandle& app);

// Tears the running runtime down while the state's lock is held; nothing when none runs.
void stop_active_screen_context(const host::AppHandle& app);

}  // namespace quorvil::visual_commands
