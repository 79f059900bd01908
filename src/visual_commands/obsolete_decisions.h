// Throwing away what waits for a decision when the recording pauses (or its source or switch
// changes): the capture and preview tasks end, the retained captures and queued lines go, the
// session's generation moves on so that answers still in flight are discarded, and the
// decision tasks are aborted. A cancelled recording also closes the runtime's blocking work.
#pragma once

#include "core/runtime.h"
#include "host/app_handle.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::visual_commands {

// Aborts the task and keeps its handle among the runtime's worker tasks, which a finish waits
// for and a teardown aborts.
void park_aborted(ScreenContextRuntime& runtime, core::JoinHandle<void>& task);

// Empties both rings, their byte totals and the spare frame buffer, and moves the history's
// generation on.
void clear_raw_capture_history(CaptureHistory& history);

// Drops every queued line and the dispatch deadline.
void clear_speech_dispatch_queue(ScreenContextRuntime& runtime);

// The caller holds the state's lock that gives it the runtime; waits for nothing.
void cancel_obsolete_decisions(ScreenContextRuntime& runtime);

// cancel_obsolete_decisions on the runtime in the state's slot, whichever recording it is of.
void cancel_visual_context_decisions(const host::AppHandle& app);

// Takes the runtime out of the slot, closes its list of blocking work and waits for what is
// still in it, then tears it down.
core::Task<void> cancel_screen_context(host::AppHandle app);

}  // namespace quorvil::visual_commands
