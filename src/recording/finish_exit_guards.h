// What a finish holds from its start to its end, let go on every path out of it (normal end,
// early return, failure, the finish task cancelled): the meeting's summary-template window,
// open while the finish runs, the screen-context drain, started at the latest when the finish
// ends, and the recording-transition lock, given back last.
#pragma once

#include <optional>
#include <string>

#include "host/app_handle.h"
#include "host/transition_lock.h"

namespace quorvil::recording {

class FinishExitGuards {
 public:
  // Opens the template window of the meeting being finished (none: nothing to open).
  FinishExitGuards(host::AppHandle app, const std::optional<std::string>& session_id,
                   host::TransitionLock::Guard transition);
  // Ends the finish's hold now: clears the window, starts the drain without waiting for it and
  // gives the transition lock back. Only the first call does anything.
  void end();
  ~FinishExitGuards() { end(); }
  FinishExitGuards(const FinishExitGuards&) = delete;
  FinishExitGuards& operator=(const FinishExitGuards&) = delete;

 private:
  host::AppHandle m_app;
  std::optional<host::TransitionLock::Guard> m_transition;
};

}  // namespace quorvil::recording
