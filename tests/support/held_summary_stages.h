// The finish's model stages for window tests that watch a finish: every stage answers at once
// except the summary, which answers "## Summary\n\nHello to the world.\n" once `release` is
// set.
#pragma once

#include <atomic>
#include <memory>

#include "recording/finish_stages.h"

namespace quorvil::testing {

std::shared_ptr<recording::FinishStagesState> held_summary_stages(std::shared_ptr<std::atomic<bool>> release);

}  // namespace quorvil::testing
