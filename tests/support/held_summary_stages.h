// The finish's model stages for window tests that watch a finish: every stage answers at once
// except the summary, which answers `summary` ("## Summary\n\nHello to the world.\n" unless
// told) once `release` is set.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "recording/finish_stages.h"

namespace quorvil::testing {

std::shared_ptr<recording::FinishStagesState> held_summary_stages(std::shared_ptr<std::atomic<bool>> release,
                                                                  std::string summary = "## Summary\n\nHello to the world.\n");

}  // namespace quorvil::testing
