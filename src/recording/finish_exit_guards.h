// What a finish holds from its start to its end, let go on every path out of it (normal end,
// early return, failure, the finish task cancelled): the meeting's summary-template window,
// open while the finish runs, and the screen-context drain, started at the latest when the
// finish ends.
#pragma once

#include <optional>
#include <string>

#include "host/app_handle.h"

namespace quorvil::recording {

class FinishExitGuards {
 public:
  // Opens the template window of the meeting being finished (none: nothing to open).
  FinishExitGuards(host::AppHandle app, const std::optional<std::string>& session_id);
  // Clears the window and starts the drain without waiting for it.
  ~FinishExitGuards();
  FinishExitGuards(const FinishExitGuards&) = delete;
  FinishExitGuards& operator=(const FinishExitGuards&) = delete;

 private:
  host::AppHandle m_app;
};

}  // namespace quorvil::recording
